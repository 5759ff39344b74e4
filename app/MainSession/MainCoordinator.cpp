/*
 * Builds the conversation of the selected character and takes it down again, on the main thread
 * and without locks. conversationComposition either hands the work to an injected factory through
 * build or composes it in compose, which waits for the roster and then makes the main view model,
 * the call and the onboarding model in that order. Results are kept with the character id they
 * were built for, so a changed selection leads to a new build. Work that may outlast the session
 * holds weak pointers and locks them again after waiting. shutdown clears this state but leaves
 * the object usable: the next composition restarts the messenger link.
 */
#include "MainSession/MainCoordinator.h"

#include <type_traits>
#include <variant>

#include "Analytics/Analytics.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Account/CurrentUserStore.h"
#include "Core/Activity/CharacterMusic.h"
#include "Core/Analytics/SettingsAnalytics.h"
#include "Core/Main/MainViewModel.h"
#include "Core/Backend/APIClient.h"
#include "Core/App/LinkOpener.h"
#include "Core/App/RefreshScheduler.h"
#include "Core/Characters/CharacterService.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/Conversation/CallController.h"
#include "Core/Conversation/CallViewModel.h"
#include "Core/Media/CameraService.h"
#include "Core/Media/ScreenRecordingService.h"
#include "Core/Messages/MessageDraftStore.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "Core/Messenger/TelegramLinkOnDiskCache.h"
#include "Core/Messenger/TelegramLinkService.h"
#include "Core/Onboarding/OnboardingDefaults.h"
#include "FernhollowLogger/Logger.h"
#include "SDK/LaunchConfiguration.h"
#include "SDK/SessionManager.h"
#include "MainSession/InteractiveOnboardingModel.h"
#include "Workspace/Workspace.h"

namespace lumora::ui {

namespace ck = concurrencykit;
namespace events = renderingcontracts::renderingevent;

namespace {

// The logger is a function-local static, so it is built on first use and does not depend on the
// initialization order of other globals.
const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("MainCoordinator");
    return logger;
}

// Stands in for a source that is already gone: a consumer looping over next() leaves its loop at
// once instead of waiting for a value.
template <class T>
ck::AsyncStream<T> finishedStream() {
    auto pair = ck::makeStream<T>();
    pair.continuation.finish();
    // The stream is a member of the pair, so returning it by name would copy; the explicit move
    // hands it out.
    return std::move(pair.stream);
}

// Commits or rolls back the store's pending selection as the renderer reports.
ck::Task<void> confirmRenders(std::weak_ptr<core::CharacterStore> weakStore,
                              ck::AsyncStream<renderingcontracts::RenderingEvent> stream) {
    while (auto event = co_await stream.next()) {
        // Locked afresh for each event and released before the next wait, so this loop never keeps
        // the store alive while idle. A store that is gone ends the loop.
        auto store = weakStore.lock();
        if (!store) co_return;
        if (const auto* loaded = std::get_if<events::CharacterLoaded>(&*event)) {
            store->confirmRenderedSelection(loaded->characterId);
        } else if (const auto* failed = std::get_if<events::CharacterLoadingFailed>(&*event)) {
            const auto pending = store->pendingRenderCharacter();
            // A failure counts only for the selection still pending. With asset "b" pending, a
            // late failure for "a" matches nothing and "b" stays pending. The comparison uses the
            // pending character's assetId, not its id.
            if (pending && pending->assetId == failed->characterId) store->rejectPendingSelection(failed->characterId);
        }
    }
}

// The character's messenger states as a plain stream: the service hands its
// stream out asynchronously, so a main-thread task forwards it.
ck::AsyncStream<core::TelegramConnectionState> messengerStates(std::weak_ptr<core::TelegramLinkService> weakService,
                                                               std::string characterId) {
    auto pair = ck::makeStream<core::TelegramConnectionState>();
    auto service = weakService.lock();
    if (!service) {
        // Finishing here gives the reader an empty stream rather than one that never ends.
        pair.continuation.finish();
        return std::move(pair.stream);
    }
    // The coroutine lambda captures nothing and takes all it needs as parameters. Parameters are
    // moved into the coroutine frame, while captures would die with the temporary closure at the
    // end of this statement.
    ck::spawn(
        ck::mainExecutor(),
        [](std::shared_ptr<core::TelegramLinkService> service, std::string characterId,
           ck::StreamContinuation<core::TelegramConnectionState> out) -> ck::Task<void> {
            // The service is held strongly just for this request; once the stream is in hand the
            // reference is dropped.
            auto states = co_await service->stateUpdates(std::move(characterId));
            // Only the stream is kept while forwarding: the service may go with its session.
            service.reset();
            while (auto state = co_await states.next()) {
                // Terminated means that nobody reads the outgoing stream any more, so forwarding
                // stops and the source stream is released with the frame.
                if (out.yield(std::move(*state)).kind == ck::YieldResult<core::TelegramConnectionState>::Kind::terminated) {
                    co_return;
                }
            }
            out.finish();
        }(std::move(service), std::move(characterId), std::move(pair.continuation)),
        {.name = "MainCoordinator.messengerStates"});
    return std::move(pair.stream);
}

// The session has no backend facade (window-layer tests): nothing to ask.
[[noreturn]] void noBackend() { throw std::logic_error("the session has no backend"); }

core::Microphone microphoneOf(const core::ConversationAudioState& state) {
    // Permission is tested before mute, so a microphone that is both denied and muted reads as
    // denied.
    if (state.input.permission == audioenginecore::MicrophonePermission::denied) return core::Microphone::denied;
    return state.input.isMuted ? core::Microphone::muted : core::Microphone::active;
}

// The call's audio states as the onboarding reads them, repeats dropped.
ck::AsyncStream<core::Microphone> microphoneStates(std::weak_ptr<core::CallController> weakCall) {
    auto pair = ck::makeStream<core::Microphone>();
    auto call = weakCall.lock();
    if (!call) {
        pair.continuation.finish();
        return std::move(pair.stream);
    }
    ck::spawn(
        ck::mainExecutor(),
        [](core::ConversationAudioMonitor::States states, ck::StreamContinuation<core::Microphone> out) -> ck::Task<void> {
            // Starts empty, and an empty optional equals no value, so the first state gets
            // through. The input active, active, muted, muted, active comes out as active, muted,
            // active.
            std::optional<core::Microphone> last;
            while (auto state = co_await states.next()) {
                const auto microphone = microphoneOf(*state);
                if (microphone == last) continue;
                last = microphone;
                if (out.yield(microphone).kind == ck::YieldResult<core::Microphone>::Kind::terminated) co_return;
            }
            // Reached when the call's own stream ends. The task was given just that stream, not
            // the call, so it does not prolong the call's life.
            out.finish();
        }(call->audioStates()(), std::move(pair.continuation)),
        {.name = "MainCoordinator.microphoneStates"});
    return std::move(pair.stream);
}

}  // namespace

// The object must be owned by a shared_ptr: shutdown, resetMemory and deleteAccount call
// shared_from_this, which throws without such an owner. The background work starts here, after
// construction has finished.
std::shared_ptr<MainCoordinator> MainCoordinator::make(Dependencies dependencies) {
    auto coordinator = std::make_shared<MainCoordinator>(Private{}, std::move(dependencies));
    coordinator->startTelegramLink();
    coordinator->startRenderConfirmation();
    return coordinator;
}

MainCoordinator::MainCoordinator(Private, Dependencies dependencies) : dependencies_(std::move(dependencies)) {
    concurrencykit::assertMainThread();
    // The roster service needs both the facade and the store. Without either it stays null, and
    // compose goes on with what the store already holds.
    if (dependencies_.api && dependencies_.characterStore) {
        std::weak_ptr<core::AuthorizedAPI> weakAPI = dependencies_.api;
        characterService_ = core::CharacterService::make(
            dependencies_.characterStore,
            [weakAPI, version = dependencies_.buildVersion]() -> ck::Task<std::vector<core::AnimationCharacter>> {
                auto api = weakAPI.lock();
                // A facade that is gone is reported as a cancellation, not as a failed fetch, so
                // it is not logged as an error.
                if (!api) throw ck::CancellationError();
                try {
                    co_return co_await api->characterList(version, std::string(sdk::CharacterConfigVersion));
                } catch (const ck::CancellationError&) {
                    // Caught ahead of std::exception so that a cancellation passes through without
                    // a log entry; other errors are logged and passed on as well.
                    throw;
                } catch (const std::exception& error) {
                    log().error([&] { return std::string("Failed to fetch characters: ") + error.what(); });
                    throw;
                }
            });
    }
    if (dependencies_.api) {
        // One cache file per user; without one the links live only as long as the session.
        auto cache = core::TelegramLinkOnDiskCache::make(userId(), dependencies_.telegramLinksFolder);
        auto workspace = dependencies_.workspace ? dependencies_.workspace : platform::makeDesktopWorkspace();
        // The link service exists exactly when there is a facade. It is created here but not
        // started; startTelegramLink does that, and the other users of the pointer test it for
        // null.
        telegramLinkService_ = core::TelegramLinkService::make({
            .api = dependencies_.api,
            .opener = std::make_shared<core::LinkOpener>(std::move(workspace)),
            .scheduler = core::RefreshScheduler::make(dependencies_.activation),
            .cache = std::move(cache),
            .currentDate = {},
            // Its work is bookkeeping between requests, and its cache works
            // on the main thread anyway: its queue runs there too.
            .target = ck::mainExecutor(),
        });
    }
    std::optional<core::CurrentUser> seed;
    // The seed needs an e-mail address. Without one the store is still made, but starts with no
    // user.
    if (const auto& email = dependencies_.credentials.email) seed = core::CurrentUser{userId(), *email, std::nullopt};
    currentUserStore_ = core::CurrentUserStore::make(dependencies_.api, std::move(seed), dependencies_.emailChanged);
}

// The confirmation loop holds the store weakly and the coordinator not at all, so it would not
// notice the coordinator's end by itself and has to be cancelled.
MainCoordinator::~MainCoordinator() { renderConfirmation_.cancel(); }

// May be called repeatedly: make calls it once and conversationComposition on each request, and
// the flag lets just the first call after construction or a shutdown through. The handle is kept
// so that shutdown can wait for a start still under way.
void MainCoordinator::startTelegramLink() {
    if (!telegramLinkService_ || telegramLinkStarted_) return;
    telegramLinkStarted_ = true;
    telegramLinkStart_ = ck::spawn(ck::mainExecutor(), telegramLinkService_->start(), {.name = "MainCoordinator.telegramStart"});
}

void MainCoordinator::startRenderConfirmation() {
    // Both ends are needed: the session manager supplies the events and the store receives the
    // verdicts. Missing either, no loop runs and the handle stays as it was constructed.
    if (!dependencies_.sessionManager || !dependencies_.characterStore) return;
    // A new loop replaces the handle without cancelling the old one, which ends with its stream.
    renderConfirmation_ = ck::spawn(ck::mainExecutor(),
                                    confirmRenders(dependencies_.characterStore,
                                                   dependencies_.sessionManager->renderingEvents()),
                                    {.name = "MainCoordinator.renderConfirmation"});
}

concurrencykit::Task<void> MainCoordinator::shutdown() {
    // Keeps the coordinator alive across the waits below, even if its last outside owner lets go
    // meanwhile.
    auto self = shared_from_this();
    // The local copy keeps the view model alive while it retires. The call is retired before the
    // pointers are dropped, because dropping them alone would not wait for its end.
    if (auto retiring = callViewModel_) co_await retiring->retireCallAndAwait();
    callViewModel_.reset();
    currentCall_.reset();
    musicPlayer_.reset();
    onboarding_.reset();
    // The ids are cleared together with the objects they describe, so mainViewModel, callViewModel
    // and compose find no match and build anew.
    activeCallCharacterId_.reset();
    activeMainViewModel_.reset();
    activeMainViewModelCharacterId_.reset();
    cached_.reset();
    cachedCharacterId_.reset();
    // Stopped, not reset: the user's links outlive a reload, a lock and a
    // quit; the sign-out resets them after this.
    if (telegramLinkService_ && telegramLinkStarted_) {
        telegramLinkStarted_ = false;
        // Taking the handle out leaves none behind for a second shutdown. The start is awaited
        // first so that stop does not overlap it; a cancelled start is simply ignored.
        if (auto starting = std::exchange(telegramLinkStart_, std::nullopt)) {
            try {
                co_await starting->value();
            } catch (const ck::CancellationError&) {
            }
        }
        co_await telegramLinkService_->stop();
    }
    // A copy: a part added meanwhile waits for the next shutdown.
    const auto parts = parts_;
    // Parts shut down one after another, in the order they were added. Looping over parts_ itself
    // would be unsafe, since addPart could reallocate the vector during a wait. The parts stay
    // registered, so a later shutdown runs them again.
    for (const auto& part : parts) co_await part->shutdown();
}

void MainCoordinator::addPart(std::shared_ptr<SessionPart> part) { parts_.push_back(std::move(part)); }

bool MainCoordinator::isSelectedCharacter(const std::string& characterId) const {
    if (!dependencies_.characterStore) return false;
    const auto& selected = dependencies_.characterStore->selectedCharacter();
    return selected && selected->id == characterId;
}

concurrencykit::Task<void> MainCoordinator::resetMemory(std::string characterId) {
    auto self = shared_from_this();
    // Inside a coroutine this exception reaches whoever awaits the task, in the same way as a
    // failed request.
    if (!dependencies_.api) noBackend();
    // A failure goes to the caller and leaves the call as it was.
    co_await dependencies_.api->resetMemory(characterId);
    // The stop is awaited before the connection is retried, so the new connection begins after the
    // old one has ended and the backend has already cleared the memory.
    if (auto model = callViewModel_) co_await model->stopCallAndAwait();
    // Read again: a shutdown may have taken the call meanwhile.
    if (auto model = callViewModel_) model->retryConnection();
    core::SettingsAnalyticsProvider().trackMemoryReset();
}

std::optional<core::CharacterController> MainCoordinator::makeCharacterController() const {
    // The two branches differ in kind, so the result is a temporary copy whose life the reference
    // extends. It is valid for the whole function, also without a store.
    const auto& selected = dependencies_.characterStore ? dependencies_.characterStore->selectedCharacter()
                                                        : std::optional<core::AnimationCharacter>();
    if (!selected) return std::nullopt;
    // Making a controller changes nothing; its reset acts later, as the
    // session's own action, on the coordinator every session holds mutably.
    std::weak_ptr<const MainCoordinator> weak = weak_from_this();
    return core::CharacterController(*selected, {.resetMemory = [weak](std::string characterId) -> ck::Task<void> {
                                         // The controller may run this from another thread, so it
                                         // moves to the main thread before touching the
                                         // coordinator.
                                         co_await ck::on(ck::mainExecutor());
                                         // This method is const and so yields a pointer to const,
                                         // while resetMemory is not; the cast bridges the two.
                                         auto self = std::const_pointer_cast<MainCoordinator>(weak.lock());
                                         if (!self) co_return;
                                         co_await self->resetMemory(std::move(characterId));
                                     }});
}

void MainCoordinator::signOut(SignOutReason reason) {
    // Nothing is cleared here: the handler decides what follows, and without one the call has no
    // effect.
    if (dependencies_.signOutHandler) dependencies_.signOutHandler(reason);
}

concurrencykit::Task<void> MainCoordinator::deleteAccount() {
    // Keeps the session alive across the request.
    auto self = shared_from_this();
    // The sign-out comes after the awaited request, so a thrown failure skips it. Without a facade
    // there is nothing to ask and the sign-out follows directly.
    if (dependencies_.api) co_await dependencies_.api->deleteAccount();
    signOut(SignOutReason::accountDeleted);
}

// Serves compose, which has already checked that there is a store; this function does not. An
// unset cachedCharacterId_ equals no id, so it never matches.
bool MainCoordinator::cacheMatchesSelection() const {
    const auto& selected = dependencies_.characterStore->selectedCharacter();
    return cached_ && selected && cachedCharacterId_ == selected->id;
}

concurrencykit::Task<std::optional<ConversationComposition>> MainCoordinator::conversationComposition() {
    // The first composition after a shutdown starts the messenger link again.
    startTelegramLink();
    // Without an injected factory the coordinator composes the conversation itself. The choice
    // rests on the dependencies given at construction, so one coordinator stays on one of the two
    // paths.
    if (!dependencies_.makeConversation) co_return co_await compose(weak_from_this());
    // On the factory path the id comes from the cached main view model, not from
    // cachedCharacterId_, which build does not set.
    if (cached_ && isCurrentCharacter(*cached_)) co_return cached_;
    const auto& selected = dependencies_.characterStore->selectedCharacter();
    if (!selected) co_return std::nullopt;
    co_return co_await build(weak_from_this(), *selected);
}

// Static and given a weak pointer, so that a slow roster load does not keep a closed session
// alive.
concurrencykit::Task<std::optional<ConversationComposition>> MainCoordinator::compose(std::weak_ptr<MainCoordinator> weak) {
    std::shared_ptr<core::CharacterService> service;
    {
        // This strong reference ends with the block, before the wait below; just the roster
        // service is carried across it.
        auto self = weak.lock();
        if (!self || !self->dependencies_.characterStore) co_return std::nullopt;
        if (self->cacheMatchesSelection()) co_return self->cached_;
        service = self->characterService_;
    }
    if (service) {
        try {
            co_await service->initialize().value();
        } catch (const ck::CancellationError&) {
            // A cancelled request must not go on to build a call, so this one failure is passed on
            // while others are ignored.
            throw;
        } catch (...) {
            // Built from what the store holds.
        }
    }
    // Everything read before the wait may be stale: the session may have ended or the selection
    // changed, so both are looked up again.
    auto self = weak.lock();
    if (!self) co_return std::nullopt;
    const auto& store = self->dependencies_.characterStore;
    if (!store->selectedCharacter()) store->setSelectedCharacter(std::string(core::OnboardingDefaults::characterId));
    // Checked again because naming the default does not by itself show that the store now has a
    // selection.
    if (!store->selectedCharacter()) co_return std::nullopt;
    // Another request may have composed it while this one waited.
    if (self->cacheMatchesSelection()) co_return self->cached_;

    // A copy, so that the models and the id cached with them belong to the same character even if
    // the store's selection changes during the build.
    const core::AnimationCharacter character = *store->selectedCharacter();
    auto main = self->mainViewModel(character);
    // Must run before onboardingModel: for a new character it replaces currentCall_ and clears
    // onboarding_. In the opposite order the onboarding model would be tied to the replaced call.
    auto callModel = self->callViewModel(character);
    // No call factory means no conversation. The main view model made above stays in its own slot
    // and is reused on the next attempt for the same character.
    if (!callModel || !self->currentCall_) co_return std::nullopt;
    ConversationComposition composition{main, callModel, self->currentCall_, self->dependencies_.screenCapturing,
                                        self->onboardingModel(character)};
    // The composition and its id are set together, since cacheMatchesSelection relies on the pair.
    self->cached_ = composition;
    self->cachedCharacterId_ = character.id;
    co_return composition;
}

std::shared_ptr<core::MainViewModel> MainCoordinator::mainViewModel(const core::AnimationCharacter& character) {
    // One view model is kept, for the latest character. Going from A to B and back to A builds
    // three.
    if (activeMainViewModel_ && activeMainViewModelCharacterId_ == character.id) return activeMainViewModel_;
    std::weak_ptr<sdk::SessionManager> weakManager = dependencies_.sessionManager;
    std::shared_ptr<core::TelegramConnectionViewModel> telegram;
    if (telegramLinkService_) {
        // Held weakly so that the callback does not extend the router's life; once the router is
        // gone it does nothing.
        std::weak_ptr<core::Router<core::AppRoute>> weakRouter = router_;
        telegram = std::make_shared<core::TelegramConnectionViewModel>(
            character, telegramLinkService_,
            core::TelegramConnectionAnalytics(analytics::AnalyticsInteractionSource::conversation), [weakRouter] {
                if (auto router = weakRouter.lock()) router->push(core::AppRoute::telegramConnection);
            });
    }
    activeMainViewModel_ = core::MainViewModel::make(
        character,
        {
            .characterService = characterService_,
            .telegramService = telegramLinkService_,
            .telegramConnectionViewModel = std::move(telegram),
            .waitForEngineToLoad = [weakManager]() -> ck::Task<void> {
                // With the session manager gone this completes at once instead of waiting for an
                // engine that will not load.
                if (auto manager = weakManager.lock()) co_await manager->waitForEngineToLoad();
            },
            .inferenceModels = nullptr,
            .drafts = dependencies_.messageDrafts,
            .dismissKeyboard = [] {},
        });
    activeMainViewModelCharacterId_ = character.id;
    return activeMainViewModel_;
}

std::shared_ptr<core::CallViewModel> MainCoordinator::callViewModel(const core::AnimationCharacter& character) {
    // Asking again for the same character returns the running call untouched, so repeated
    // compositions do not interrupt it.
    if (callViewModel_ && activeCallCharacterId_ == character.id) return callViewModel_;
    // Leaves before anything is changed, so a missing factory neither retires a call nor clears
    // state.
    if (!dependencies_.callFactory) return nullptr;
    analytics::Analytics().set("character_id", character.id);
    // The replaced call is retired, not just dropped: two live calls to the
    // voice agent would otherwise run side by side with their taps attached.
    if (auto replaced = std::exchange(callViewModel_, nullptr)) {
        // The retirement runs in the background because this function cannot wait. The task owns
        // the old view model until it is done, and the new call is made without waiting for it.
        ck::spawn(
            ck::mainExecutor(),
            [](std::shared_ptr<core::CallViewModel> replaced) -> ck::Task<void> { co_await replaced->retireCallAndAwait(); }(
                std::move(replaced)),
            {.name = "MainCoordinator.retireReplacedCall"});
    }
    auto call = dependencies_.callFactory->makeCall(character);
    currentCall_ = std::move(call.controller);
    callViewModel_ = std::move(call.viewModel);
    musicPlayer_ = std::move(call.musicPlayer);
    activeCallCharacterId_ = character.id;
    // The onboarding model holds the previous call weakly, so it would follow a dead call;
    // clearing it makes onboardingModel build one for the new call.
    onboarding_.reset();
    return callViewModel_;
}

std::shared_ptr<InteractiveOnboardingModel> MainCoordinator::onboardingModel(const core::AnimationCharacter& character) {
    // No id is compared here. Reuse is right because callViewModel clears this field whenever it
    // makes a call for another character.
    if (onboarding_) return onboarding_;
    // The closures below outlive this function inside the model, so they hold the call and camera
    // weakly. When one is gone, its stream comes out already finished and perform does nothing.
    std::weak_ptr<core::CallController> weakCall = currentCall_;
    std::weak_ptr<core::CameraService> weakCamera = dependencies_.cameraService;
    InteractiveOnboardingModel::Dependencies dependencies{
        .onboardingEvents = [weakCall]() {
            auto call = weakCall.lock();
            return call ? call->onboardingEvents() : finishedStream<core::OnboardingEvent>();
        },
        .cameraStates = [weakCamera]() {
            auto camera = weakCamera.lock();
            return camera ? camera->stateUpdates() : finishedStream<core::CameraState>();
        },
        .messengerStates = telegramLinkService_
                               ? std::function<ck::AsyncStream<core::TelegramConnectionState>()>(
                                     [weakService = std::weak_ptr(telegramLinkService_), id = character.id] {
                                         // Without a link service the model receives an empty
                                         // function instead of this one. The explicit
                                         // std::function type gives the lambda and nullptr a
                                         // common type for the conditional.
                                         return messengerStates(weakService, id);
                                     })
                               : nullptr,
        .microphones = [weakCall]() { return microphoneStates(weakCall); },
        .perform = [weakCall](core::CallAction action) -> ck::Task<void> {
            auto call = weakCall.lock();
            if (!call) co_return;
            co_await call->perform(std::move(action));
        },
    };
    onboarding_ = std::make_shared<InteractiveOnboardingModel>(
        character, std::move(dependencies), InteractiveOnboardingModel::MicrophoneHintStyle::pushToTalk,
        std::chrono::seconds(15));
    return onboarding_;
}

concurrencykit::Task<std::optional<ConversationComposition>> MainCoordinator::build(std::weak_ptr<MainCoordinator> weak,
                                                                                    core::AnimationCharacter character) {
    ConversationFactory factory;
    // The factory is copied out under a brief lock, so its callable stays alive during the wait
    // even if the coordinator goes.
    if (auto self = weak.lock()) factory = self->dependencies_.makeConversation;
    if (!factory) co_return std::nullopt;
    auto composition = co_await factory(character);
    auto self = weak.lock();
    // A composition without a main view model counts as none, because its character could not be
    // told from it.
    if (!self || !composition || !composition->mainViewModel) co_return std::nullopt;
    // Another character may have been selected meanwhile: the newest build of
    // the selected character is the one kept.
    if (self->isCurrentCharacter(*composition)) self->cached_ = composition;
    co_return composition;
}

bool MainCoordinator::isCurrentCharacter(const ConversationComposition& composition) const {
    const auto& selected = dependencies_.characterStore->selectedCharacter();
    // Compares ids, not objects, so a composition stays current when the store holds a newer copy
    // of the same character.
    return selected && composition.mainViewModel && composition.mainViewModel->character().id == selected->id;
}

}  // namespace lumora::ui
