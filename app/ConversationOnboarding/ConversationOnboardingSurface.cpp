/*
 * Drives the head pill and the memory card from the bound conversation. Binding counts the launch,
 * starts two tasks that watch for the user's turn and the end of the reply, and begins one
 * observation loop per panel. Each loop subscribes to what its step reads, applies the step, and
 * queues a fresh run on the first change. A generation number, raised by each bind and unbind,
 * makes runs queued under an earlier binding drop out. Tasks and callbacks hold the surface weakly
 * while they wait, so none of them keeps it alive.
 */
#include "ConversationOnboarding/ConversationOnboardingSurface.h"

#include <exception>
#include <utility>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "ConcurrencyKit/Token.h"
#include "Core/Conversation/CallControlling.h"
#include "Core/Conversation/CallViewModel.h"
#include "FernhollowLogger/ExceptionText.h"
#include "FernhollowLogger/Logger.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/HotkeyDisplay.h"
#include "MainSession/CameraViewModels.h"
#include "MainSession/InteractiveOnboardingModel.h"
#include "MainSession/MainCoordinator.h"
#include "UserDefaults/UserDefaults.h"
#include "WebSocket/WebSocketEvent.h"
#include "WindowManagement/WindowCoordinator.h"

namespace lumora::conversationonboarding {

namespace ck = concurrencykit;

namespace conversationonboardingsurface {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("ConversationOnboarding");
    return logger;
}

bool isHoldToTalk(const ui::InteractiveOnboardingModel& model) {
    const auto& presentation = model.presentation();
    return presentation && std::holds_alternative<ui::OnboardingPresentation::HoldToTalk>(presentation->value);
}

}  // namespace conversationonboardingsurface

namespace cosurface = conversationonboardingsurface;

// The subscriptions of one run of a loop: every value its apply step reads.
// The first change schedules one re-run; releasing it ends them all.
struct ConversationOnboardingSurface::Observation {
    std::vector<ck::Token> subscriptions;
    bool scheduled = false;
};

// The surface must be owned by a shared_ptr, since weak_from_this() is used throughout; the
// Private tag keeps other code from constructing it directly.
std::shared_ptr<ConversationOnboardingSurface> ConversationOnboardingSurface::make(Kit kit) {
    return std::make_shared<ConversationOnboardingSurface>(Private{}, std::move(kit));
}

ConversationOnboardingSurface::ConversationOnboardingSurface(Private, Kit kit) : kit_(std::move(kit)) {
    concurrencykit::assertMainThread();
}

// The two tasks can outlive the surface. Cancelling them keeps them from waiting for one more
// event just to find it gone.
ConversationOnboardingSurface::~ConversationOnboardingSurface() { cancelTalkHintTasks(); }

// The kit's store wins; otherwise the process's store is fetched on first use and kept. The result
// can be null, so callers check it.
const std::shared_ptr<hotkeys::HotkeyBindings>& ConversationOnboardingSurface::bindings() const {
    if (kit_.bindings) return kit_.bindings;
    if (!sharedBindings_) sharedBindings_ = hotkeys::HotkeyBindings::shared();
    return sharedBindings_;
}

const std::shared_ptr<platform::UserDefaults>& ConversationOnboardingSurface::defaults() const {
    if (kit_.defaults) return kit_.defaults;
    if (!standardDefaults_) standardDefaults_ = platform::standardUserDefaults();
    return standardDefaults_;
}

// The launch is counted before the tasks start, because they start only while the hint is active
// and the count decides that. Both loops share the new generation, and each applies its step at
// once, so the panels are up to date when this returns.
void ConversationOnboardingSurface::bind(const ui::ConversationComposition& composition,
                                         const std::shared_ptr<ui::MainCoordinator>& main) {
    composition_ = composition;
    installCameraStartHandler();
    if (main) countTalkHintLaunch(main->userId());
    startTalkHintTasks(composition);
    const auto generation = ++observationGeneration_;
    observe(ApplyStep::headPill, generation);
    observe(ApplyStep::memoryCard, generation);
}

// Raising the generation covers a re-run that already sits in the main queue, which dropping the
// observations alone would not stop. The hint's flags and the counted users are kept, so binding
// the same user again carries on where the hint was.
void ConversationOnboardingSurface::unbind() {
    cancelTalkHintTasks();
    ++observationGeneration_;
    headPillObservation_.reset();
    memoryCardObservation_.reset();
    if (kit_.headPill) kit_.headPill->hide();
    if (kit_.memoryCard) kit_.memoryCard->hide();
    if (const auto owner = coordinator(); owner && owner->cameraCaptureViewModel()) {
        owner->cameraCaptureViewModel()->onCameraStarted = nullptr;
    }
    composition_.reset();
}

void ConversationOnboardingSurface::installCameraStartHandler() {
    const auto owner = coordinator();
    if (!owner || !owner->cameraCaptureViewModel()) return;
    // The view model keeps this callback, so it holds the surface weakly and does nothing once the
    // surface is gone.
    owner->cameraCaptureViewModel()->onCameraStarted = [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->cameraDidStart();
    };
}

void ConversationOnboardingSurface::cameraDidStart() {
    if (!composition_ || !composition_->call) return;
    // The call is passed as a parameter, not captured: parameters are copied into the coroutine's
    // frame, while captures live in the lambda object, which is gone once this statement ends.
    ck::spawn(
        ck::mainExecutor(),
        [](std::shared_ptr<core::CallControlling> call) -> ck::Task<void> {
            // Nobody awaits this task, so a failure is logged here and goes no further; a
            // cancellation ends it quietly.
            try {
                co_await call->perform(core::CallAction::attachCameraContext());
            } catch (const ck::CancellationError&) {
            } catch (...) {
                cosurface::log().warning([error = std::current_exception()] {
                    return "Camera picture request failed: " + fernhollowlogger::describeException(error);
                });
            }
        }(composition_->call),
        {.name = "ConversationOnboarding.cameraStarted"});
}

// Counts each user once per surface, however often it is bound; a user already counted leaves the
// flags as they are. The stored count includes this launch: a stored 4 becomes 5, below the limit
// of 6, so the hint is active, while a stored 5 becomes 6 and it is not.
void ConversationOnboardingSurface::countTalkHintLaunch(const std::string& userId) {
    if (!countedTalkHintUserIds_.insert(userId).second) return;
    userHasTakenATurn_ = false;
    const std::string key = std::string(talkHintLaunchCountKeyPrefix) + userId;
    const std::int64_t count = defaults()->integerValue(key) + 1;
    defaults()->set(key, count);
    isTalkHintActive_ = count < talkHintLaunchLimit;
}

void ConversationOnboardingSurface::cancelTalkHintTasks() {
    if (userTurnTask_) userTurnTask_->cancel();
    if (replyDoneTask_) replyDoneTask_->cancel();
    userTurnTask_.reset();
    replyDoneTask_.reset();
}

// Cancels earlier tasks first, so binding twice does not leave two of each. Without a call only
// the reply task runs, and it can end the hint only if an earlier binding already saw the user
// speak.
void ConversationOnboardingSurface::startTalkHintTasks(const ui::ConversationComposition& composition) {
    cancelTalkHintTasks();
    const auto owner = coordinator();
    if (!isTalkHintActive_ || !owner) return;
    const std::weak_ptr<ConversationOnboardingSurface> weak = weak_from_this();
    if (composition.call) {
        userTurnTask_ = ck::spawn(ck::mainExecutor(), watchUserTurn(composition.call, weak),
                                  {.name = "ConversationOnboarding.userTurn"});
    }
    replyDoneTask_ = ck::spawn(ck::mainExecutor(), watchReplyDone(weak, owner), {.name = "ConversationOnboarding.replyDone"});
}

ck::Task<void> ConversationOnboardingSurface::watchUserTurn(std::shared_ptr<core::CallControlling> call,
                                                            std::weak_ptr<ConversationOnboardingSurface> weak) {
    auto events = call->onboardingEvents();
    while (auto event = co_await events.next()) {
        // Locked anew for each event and released before the next wait, so a parked task does not
        // keep the surface alive. Cancellation is checked too, since an event may arrive after the
        // task was cancelled.
        const auto self = weak.lock();
        if (!self || ck::isCancelled()) co_return;
        if (std::holds_alternative<core::OnboardingEvent::UserStartedSpeaking>(event->value)) self->userHasTakenATurn_ = true;
    }
}

ck::Task<void> ConversationOnboardingSurface::watchReplyDone(std::weak_ptr<ConversationOnboardingSurface> weak,
                                                             std::weak_ptr<windowmanagement::WindowCoordinator> coordinator) {
    auto owner = coordinator.lock();
    if (!owner) co_return;
    auto events = owner->renderingEvents();
    // Drops this coroutine's own hold on the coordinator before the first wait; only the event
    // stream is kept.
    owner.reset();
    while (auto event = co_await events.next()) {
        const auto self = weak.lock();
        if (!self || ck::isCancelled()) co_return;
        if (!std::holds_alternative<renderingcontracts::renderingevent::AnimationIsComplete>(*event)) continue;
        // An animation that ends before the user has spoken is not the answer to them, so it is
        // passed over and the hint stays.
        if (!self->userHasTakenATurn_ || !self->isTalkHintActive_) continue;
        // The flag goes down before the refresh, which reads it to choose the pill. The turn task
        // has nothing left to report and is cancelled; this one simply returns.
        self->isTalkHintActive_ = false;
        self->refreshHeadPill();
        if (self->userTurnTask_) self->userTurnTask_->cancel();
        self->userTurnTask_.reset();
        co_return;
    }
}

// One run of a loop: subscribe, swap out the previous run, then apply. Subscribing comes first so
// that a change made while the step is applied still schedules another run.
void ConversationOnboardingSurface::observe(ApplyStep step, std::int64_t generation) {
    auto observation = std::make_unique<Observation>();
    const std::weak_ptr<ConversationOnboardingSurface> weak = weak_from_this();
    // The callbacks reach the flag through this plain pointer, so any new subscription must be
    // kept in this Observation and end with it.
    Observation* raw = observation.get();
    auto onChange = [weak, step, generation, raw] {
        const auto self = weak.lock();
        if (!self || raw->scheduled) return;
        raw->scheduled = true;
        // The re-run is queued rather than called here because it replaces the Observation whose
        // callback is running. Waiting also lets several changes in a row share one run.
        ck::mainExecutor()->enqueue([weak, step, generation] {
            const auto self = weak.lock();
            if (!self || self->observationGeneration_ != generation) return;
            self->observe(step, generation);
        });
    };
    if (composition_) {
        if (const auto& model = composition_->onboarding) {
            const auto token = model->observe(onChange);
            // Held weakly so that the subscription does not keep the model alive; if the model is
            // gone, there is nothing to remove.
            observation->subscriptions.emplace_back([held = std::weak_ptr<ui::InteractiveOnboardingModel>(model), token] {
                if (const auto model = held.lock()) model->removeObserver(token);
            });
        }
        // The call view model (the microphone, the voice's mute) and the screen share.
        if (step == ApplyStep::headPill) observation->subscriptions.push_back(windowmanagement::observeConversationSigns(*composition_, onChange));
    }
    if (step == ApplyStep::headPill && bindings()) observation->subscriptions.push_back(bindings()->observeStored(onChange));
    // The previous run's subscriptions end here: tracking is one-shot.
    (step == ApplyStep::headPill ? headPillObservation_ : memoryCardObservation_) = std::move(observation);
    apply(step);
}

void ConversationOnboardingSurface::apply(ApplyStep step) {
    if (step == ApplyStep::headPill) {
        refreshHeadPill();
    } else {
        refreshMemoryCard();
    }
}

void ConversationOnboardingSurface::refreshHeadPill() {
    // An active microphone means the user already knows how to talk, so the hint ends and the
    // model is told. With the hint already over, the model is told only while it is itself asking
    // the user to hold the key.
    if (composition_ && composition_->callViewModel && composition_->callViewModel->microphone() == core::Microphone::active) {
        const auto& model = composition_->onboarding;
        if (isTalkHintActive_) {
            isTalkHintActive_ = false;
            if (model) model->userDidStartTalking();
        } else if (model && cosurface::isHoldToTalk(*model)) {
            isTalkHintActive_ = false;
            model->userDidStartTalking();
        }
    }
    // Read after the block above, which may just have ended the hint.
    const auto content = headPillContent();
    const auto owner = coordinator();
    if (!kit_.headPill) return;
    // Without a coordinator there is no character window to sit above, so the pill is hidden even
    // when there is content.
    if (content && owner) {
        kit_.headPill->show(*content, owner->characterWindow());
    } else {
        kit_.headPill->hide();
    }
}

// The first match wins: signs, then the model's spotlight, then the model's hold-to-talk step,
// then the launch hint. A user on a third launch with a spotlight open is therefore told to open
// the menu. Nothing to say gives nullopt, which hides the pill.
std::optional<HeadPillContent> ConversationOnboardingSurface::headPillContent() const {
    const auto signs = composition_ ? windowmanagement::conversationSigns(*composition_) : windowmanagement::ConversationSigns{};
    // What is on now (the screen shared, the voice muted) before what to do next.
    if (signs.any()) return HeadPillContent::signsOf(signs);
    if (composition_ && composition_->onboarding) {
        const auto& presentation = composition_->onboarding->presentation();
        if (presentation && presentation->spotlightRequest()) return HeadPillContent::openMenu();
        if (cosurface::isHoldToTalk(*composition_->onboarding)) return HeadPillContent::holdToTalk(talkKeyLabel());
    }
    if (isTalkHintActive_) return HeadPillContent::holdToTalk(talkKeyLabel());
    return std::nullopt;
}

std::string ConversationOnboardingSurface::talkKeyLabel() const {
    const auto& id = hotkeys::HotkeyID::toggleComposer();
    const auto& store = bindings();
    if (store) {
        if (auto trigger = store->desktopTrigger(id)) return *trigger;  // what the desktop bound
    }
    // With no store, or no binding stored for this key, the default is used, so the hint has a key
    // to name.
    const auto binding = store ? store->binding(id).value_or(id.defaultBinding) : id.defaultBinding;
    std::string label;
    // The space goes in before every part but the first: parts "Ctrl" and "Space" give "Ctrl
    // Space".
    for (const auto& part : hotkeys::displayParts(binding, store ? store->keyboardLayout().get() : nullptr)) {
        if (!label.empty()) label += ' ';
        label += part.text();
    }
    return label;
}

// Runs again on each change of the model, so show() is called repeatedly while there is a card,
// and the first run without one hides the panel.
void ConversationOnboardingSurface::refreshMemoryCard() {
    if (!kit_.memoryCard) return;
    const auto owner = coordinator();
    if (composition_ && composition_->onboarding && composition_->onboarding->card() && owner) {
        kit_.memoryCard->show(composition_->onboarding, owner->characterWindow());
    } else {
        kit_.memoryCard->hide();
    }
}

}  // namespace lumora::conversationonboarding
