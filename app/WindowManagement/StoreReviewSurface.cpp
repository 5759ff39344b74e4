/*
 * Turns the bound conversation's events into actions for the review store. Each bind() starts two
 * coroutines, one reading bot output and one reading onboarding events, which send their actions
 * to a store built on first use. The eligibility sent with a completed turn is worked out at that
 * moment from the remote turn count, the application state and the coordinator's phase. The
 * remembered character id decides whether a new bind continues the session or resets it.
 */
#include "WindowManagement/StoreReviewSurface.h"

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/App/AppLifecycleMonitor.h"
#include "Core/Main/MainViewModel.h"
#include "Core/Config/AppConfig.h"
#include "Core/Conversation/CallViewModel.h"
#include "RemoteConfig/FeatureConfigKeys.h"
#include "RemoteConfig/ObservableRemoteConfig.h"
#include "MainSession/ConversationComposition.h"
#include "WindowManagement/WindowCoordinator.h"

namespace lumora::windowmanagement {

namespace ck = concurrencykit;
namespace sr = storereview;

std::shared_ptr<StoreReviewSurface> StoreReviewSurface::makeIfAvailable(const core::AppConfig& config, Options options) {
    // Other channels get a null pointer, so a caller must check the result before adding the
    // surface.
    if (config.macOSDistributionChannel != core::MacOSDistributionChannel::appStore) return nullptr;
    return std::make_shared<StoreReviewSurface>(std::move(options));
}

StoreReviewSurface::StoreReviewSurface(Options options) : options_(std::move(options)) {
    concurrencykit::assertMainThread();
    if (!options_.requiredCharacterTurns) {
        // The observable configuration is made once and lives in the lambda's capture; its value
        // is read again at each eligibility check, so a later remote change counts without a new
        // surface.
        auto config = remoteconfig::ObservableRemoteConfig<std::optional<std::int64_t>>::make(
            remoteconfig::RemoteConfig::storeReviewAfterCharacterTurns);
        options_.requiredCharacterTurns = [config] { return config->value(); };
    }
}

StoreReviewSurface::~StoreReviewSurface() { cancelTasks(); }

// Needs the surface to be owned by a shared_ptr already, because the eligibility callback holds
// weak_from_this(); that rules out building the store in the constructor. The coordinator's clock
// is read once, on this first call.
sr::StoreReviewStore& StoreReviewSurface::store() {
    if (!store_) {
        std::weak_ptr<StoreReviewSurface> weak = weak_from_this();
        const auto held = coordinator();
        store_ = sr::makeStoreReviewStore(
            [weak]() -> ck::Task<sr::StoreReviewEligibility> {
                // Eligibility reads main-thread state, so the coroutine moves to the main executor
                // before it locks the surface. A surface that is gone answers ineligible.
                co_await ck::on(ck::mainExecutor());
                const auto self = weak.lock();
                co_return self ? self->eligibilityNow() : sr::StoreReviewEligibility::ineligible();
            },
            {.main = ck::mainExecutor(), .effects = ck::mainExecutor(),
             .clock = held ? held->appCoordinator()->services().clock : nullptr});
    }
    return *store_;
}

// A disabled configuration gives no turn count, whatever value it carries. Without a coordinator
// the second field is false even when isApplicationActive says true, because the session phase
// cannot be checked.
sr::StoreReviewEligibility StoreReviewSurface::eligibilityNow() {
    const auto turns = options_.requiredCharacterTurns();
    const auto held = coordinator();
    const bool active = options_.isApplicationActive
                            ? options_.isApplicationActive()
                            : held && held->appCoordinator()->appLifecycleMonitor()->state() == core::AppState::foreground;
    return {turns.enabled ? turns.value : std::nullopt,
            active && held && held->phase().kind() == AppPhase::Kind::sessionActive};
}

void StoreReviewSurface::installHostIfNeeded() {
    const auto held = coordinator();
    // Repeated calls are harmless: an existing host is kept. bind() tries again each time, so a
    // character window that did not exist at one bind can get its host at the next.
    if (host_ || !held || !held->characterWindow() || !options_.makeHost) return;
    host_ = options_.makeHost(store().state().shouldRequestReview, held->characterWindow());
}

void StoreReviewSurface::bind(const ui::ConversationComposition& composition,
                              const std::shared_ptr<ui::MainCoordinator>& /*main*/) {
    installHostIfNeeded();
    if (!composition.mainViewModel) return;
    const std::string characterID = composition.mainViewModel->character().id;
    // Only a change of character resets the session. Binding A, unbinding and binding A again
    // sends no SessionReset; binding B after A does.
    if (sessionCharacterID_ != characterID) {
        store().send(sr::StoreReviewFeature::SessionReset{});
        sessionCharacterID_ = characterID;
    }
    // The previous readers go before new ones start, otherwise one completed turn could be sent
    // twice.
    cancelTasks();
    if (!composition.callViewModel) return;
    std::weak_ptr<StoreReviewSurface> weak = weak_from_this();
    // The lambda captures nothing and takes the weak pointer and the stream as parameters, which
    // are copied into the coroutine frame. Captures would die with the temporary lambda at the
    // first suspension.
    characterTurnTask_ = ck::spawn(
        ck::mainExecutor(),
        [](std::weak_ptr<StoreReviewSurface> weak, ck::AsyncStream<core::BotOutputEvent> events) -> ck::Task<void> {
            while (auto event = co_await events.next()) {
                if (!std::holds_alternative<core::BotOutputEvent::Completed>(event->value)) continue;
                // Locked anew for each event, so a reader waiting for the next one does not keep
                // the surface alive.
                const auto self = weak.lock();
                if (!self) co_return;
                self->store().send(sr::StoreReviewFeature::CharacterTurnCompleted{self->eligibilityNow()});
            }
        }(weak, composition.callViewModel->botOutputUpdates()),
        {.name = "StoreReviewSurface.turns"});
    userSpeechTask_ = ck::spawn(
        ck::mainExecutor(),
        [](std::weak_ptr<StoreReviewSurface> weak, ck::AsyncStream<core::OnboardingEvent> events) -> ck::Task<void> {
            while (auto event = co_await events.next()) {
                if (!std::holds_alternative<core::OnboardingEvent::UserStartedSpeaking>(event->value)) continue;
                if (const auto self = weak.lock()) self->store().send(sr::StoreReviewFeature::UserStartedSpeaking{});
            }
        }(weak, composition.callViewModel->onboardingEvents()),
        {.name = "StoreReviewSurface.speech"});
}

// Readers stop before the store hears that the conversation is inactive. The character id stays,
// which lets a later bind to the same character continue.
void StoreReviewSurface::unbind() {
    cancelTasks();
    store().send(sr::StoreReviewFeature::ConversationBecameInactive{});
}

void StoreReviewSurface::cancelTasks() {
    if (characterTurnTask_) characterTurnTask_->cancel();
    if (userSpeechTask_) userSpeechTask_->cancel();
    characterTurnTask_.reset();
    userSpeechTask_.reset();
}

// Forgetting the id makes the next bind send SessionReset even for the same character.
void StoreReviewSurface::resetSession() {
    cancelTasks();
    store().send(sr::StoreReviewFeature::SessionReset{});
    sessionCharacterID_.reset();
}

void StoreReviewSurface::phaseDidChange(const AppPhase& phase) {
    if (phase.kind() == AppPhase::Kind::loggedOut || phase.kind() == AppPhase::Kind::idle) resetSession();
}

void StoreReviewSurface::sessionWillEnd(const std::string& /*userID*/, SessionEndReason /*reason*/) { resetSession(); }

void StoreReviewSurface::stop() {
    resetSession();
    host_.reset();
}

}  // namespace lumora::windowmanagement
