/*
 * Runs each public operation as a coroutine that first hops to the controller's executor, where
 * the speech ids, the handler and the stop counter are read and changed. Audio and completions
 * then wait for the character's view and hop to the main executor for the engine call. In the
 * other direction, a spawned task follows the manager's event stream and passes each event to the
 * handler. An interrupt marks the current speech id so that later input for it is dropped, and a
 * stop clears this state and ends pending waits.
 */
#include "SDK/UnityConversationController.h"

#include <utility>

#include "ConcurrencyKit/Clock.h"
#include "FernhollowLogger/UntrustedText.h"
#include "SDK/FollowEvents.h"

namespace lumora::sdk {

namespace ck = concurrencykit;
namespace rc = renderingcontracts;
namespace ev = renderingcontracts::renderingevent;

namespace {

// Stands in for a missing handler, so events can be delivered without a check; calling an empty
// std::function would throw.
void ignoreEvent(const AudioEvent&) {}

}  // namespace

std::shared_ptr<UnityConversationController> UnityConversationController::make(
    std::shared_ptr<RenderingEngineManager> manager, fernhollowlogger::Logger logger,
    std::shared_ptr<ck::Executor> executor) {
    return std::make_shared<UnityConversationController>(Token{}, std::move(manager), std::move(logger),
                                                         std::move(executor));
}

UnityConversationController::UnityConversationController(Token, std::shared_ptr<RenderingEngineManager> manager,
                                                         fernhollowlogger::Logger logger,
                                                         std::shared_ptr<ck::Executor> executor)
    : executor_(executor ? std::move(executor)
                         : std::shared_ptr<ck::Executor>(ck::SerialExecutor::make("unity.conversation",
                                                                                  ck::globalExecutor()))),
      renderingEngineManager_(std::move(manager)),
      logger_(std::move(logger)),
      eventHandler_(ignoreEvent) {}

// The event task gets only a weak pointer, so it does not keep the controller alive; the cancel
// ends it along with its owner.
UnityConversationController::~UnityConversationController() { stream_.cancel(); }

// The operations are static coroutines that take a shared pointer by value. Their frames own the
// controller across every suspension, even if the caller releases its last reference meanwhile.
ck::Task<void> UnityConversationController::start(std::string sceneIndex, rc::GenerationSettings generationSettings,
                                                  EventHandler eventHandler) {
    return startOn(shared_from_this(), std::move(sceneIndex), std::move(generationSettings), std::move(eventHandler));
}
ck::Task<void> UnityConversationController::stop() { return stopOn(shared_from_this()); }
ck::Task<void> UnityConversationController::addAudioDelta(std::string speechID, std::vector<float> samples) {
    return addAudioDeltaOn(shared_from_this(), std::move(speechID), std::move(samples));
}
ck::Task<void> UnityConversationController::processAudioDone(std::string speechID) {
    return processAudioDoneOn(shared_from_this(), std::move(speechID));
}
ck::Task<void> UnityConversationController::interruptInference() { return interruptOn(shared_from_this()); }

ck::Task<std::optional<std::string>> UnityConversationController::currentSpeechID() {
    // This copy lives in the coroutine's frame and keeps the controller alive during the hop.
    auto self = shared_from_this();
    co_await ck::on(self->executor_);
    co_return self->currentSpeechID_;
}

ck::Task<std::optional<std::string>> UnityConversationController::interruptedSpeechID() {
    auto self = shared_from_this();
    co_await ck::on(self->executor_);
    co_return self->interruptedSpeechID_;
}

ck::Task<void> UnityConversationController::startOn(std::shared_ptr<UnityConversationController> self,
                                                    std::string sceneIndex, rc::GenerationSettings settings,
                                                    EventHandler handler) {
    co_await ck::on(self->executor_);
    self->eventHandler_ = handler ? std::move(handler) : EventHandler(ignoreEvent);
    self->logger_.info([&] { return "start sceneIndex=" + fernhollowlogger::untrusted(sceneIndex); });
    // The earlier subscription ends before the next begins, so that one event is not handled by
    // two tasks. The speech ids are left as they are; only stop() clears them.
    self->stream_.cancel();
    // Subscribed here, so every event from now on reaches the new task.
    self->stream_ = ck::spawn(self->executor_,
                              detail::followEvents(std::weak_ptr<UnityConversationController>(self),
                                                   self->renderingEngineManager_->eventsStream(),
                                                   [](UnityConversationController& controller,
                                                      const rc::RenderingEvent& event) { controller.handle(event); }),
                              {.name = "unity.conversation-events"});
    // The settings go out after the subscription is in place, so events the engine sends in
    // response are not missed.
    co_await ck::on(ck::mainExecutor());
    self->renderingEngineManager_->renderingEngine()->update(settings);
}

void UnityConversationController::handle(const rc::RenderingEvent& event) {
    if (const auto* completed = std::get_if<ev::CharacterSpeechIsCompleted>(&event)) {
        logger_.info([&] { return "[" + fernhollowlogger::untrusted(completed->speechID) + "] characterSpeechIsCompleted"; });
        eventHandler_(audioevent::Completed{completed->speechID});
    } else if (const auto* interrupted = std::get_if<ev::CharacterSpeechInterrupted>(&event)) {
        logger_.info([&] { return "[" + fernhollowlogger::untrusted(interrupted->speechID) + "] characterSpeechInterrupted"; });
        eventHandler_(audioevent::Interrupted{interrupted->speechID});
    } else if (const auto* audio = std::get_if<ev::InferenceAudioReady>(&event)) {
        // Audio events carry no speech id, so a batch is credited to the speech last given to
        // addAudioDelta. Before the first block, or after stop(), there is none and the batch is
        // dropped.
        if (!currentSpeechID_) return;
        const std::string id = *currentSpeechID_;
        // The first batch yields two events in order, Started and then Chunk with the same
        // samples; later batches yield only Chunk.
        if (audio->isFirstBatch) {
            logger_.debug([&] { return "[" + id + "] first output audio batch"; });
            eventHandler_(audioevent::Started{id});
        }
        logger_.debug([&] {
            return "[" + id + "] output audio batch samples=" + std::to_string(audio->audio.size()) +
                   ", first=" + (audio->isFirstBatch ? "true" : "false");
        });
        eventHandler_(audioevent::Chunk{id, audio->audio});
    }
}

ck::Task<bool> UnityConversationController::waitForView(std::shared_ptr<UnityConversationController> self) {
    // Taken on the executor, where the callers already are. A counter also reveals a stop()
    // followed by a new start(): entering with 0 and finding 1 later ends the wait, whereas a flag
    // could have been reset in between.
    const std::uint64_t stops = self->stops_;
    for (;;) {
        // The manager's state is read on the main executor, and the hop back below is needed
        // before stops_ may be read again.
        co_await ck::on(ck::mainExecutor());
        const bool ready = self->renderingEngineManager_->isUnityViewReady();
        const bool loading = self->renderingEngineManager_->isLoadingCharacter();
        co_await ck::on(self->executor_);
        // Nothing loads, so nothing will get ready: the caller decides on what is there.
        if (ready || !loading) co_return true;
        if (ck::isCancelled() || self->stops_ != stops) co_return false;
        try {
            // Cancellation during the sleep arrives as an exception; it is turned into false so
            // that callers have one way of giving up.
            co_await ck::sleepFor(kViewPollInterval);
        } catch (const ck::CancellationError&) {
            co_return false;
        }
        // Checked again before the next look at the manager. Otherwise a load that ended during
        // the sleep would return true and let a stopped conversation's audio through.
        if (self->stops_ != stops) co_return false;
    }
}

ck::Task<void> UnityConversationController::addAudioDeltaOn(std::shared_ptr<UnityConversationController> self,
                                                            std::string speechID, std::vector<float> samples) {
    co_await ck::on(self->executor_);
    // An empty optional never equals a string, so nothing is dropped until an interrupt has
    // recorded an id.
    if (self->interruptedSpeechID_ == speechID) co_return;
    self->logger_.debug([&] { return "[" + fernhollowlogger::untrusted(speechID) + "] addAudioDelta samples=" + std::to_string(samples.size()); });
    // Set before the wait, so an interrupt that comes while this block is held already marks this
    // speech.
    self->currentSpeechID_ = speechID;
    if (!co_await waitForView(self)) {
        self->logger_.debug([&] { return "[" + fernhollowlogger::untrusted(speechID) + "] audio dropped: the wait for the view was given up"; });
        co_return;
    }
    co_await ck::on(ck::mainExecutor());
    const auto& manager = *self->renderingEngineManager_;
    // A true result from the wait can also mean that nothing loads and no character is there, so
    // the state is tested again. Test and engine call share one stretch on the main executor
    // without a suspension between them.
    if (manager.characterSceneIdActive() && !manager.isLoadingCharacter()) {
        manager.renderingEngine()->appendInferenceSpeech(speechID, samples);
    }
}

ck::Task<void> UnityConversationController::processAudioDoneOn(std::shared_ptr<UnityConversationController> self,
                                                               std::string speechID) {
    co_await ck::on(self->executor_);
    // An interrupted speech gets no completion either. Unlike a block of audio, a completion
    // leaves currentSpeechID_ alone.
    if (self->interruptedSpeechID_ == speechID) co_return;
    if (!co_await waitForView(self)) {
        self->logger_.debug([&] { return "[" + fernhollowlogger::untrusted(speechID) + "] completion dropped: the wait for the view was given up"; });
        co_return;
    }
    self->logger_.debug([&] { return "[" + fernhollowlogger::untrusted(speechID) + "] processAudioDone"; });
    co_await ck::on(ck::mainExecutor());
    const auto& manager = *self->renderingEngineManager_;
    if (manager.characterSceneIdActive() && !manager.isLoadingCharacter()) {
        manager.renderingEngine()->completeInferenceSpeech(speechID);
    }
}

ck::Task<void> UnityConversationController::interruptOn(std::shared_ptr<UnityConversationController> self) {
    co_await ck::on(self->executor_);
    // Recorded before the hop, so later blocks are refused while the engine call is still waiting
    // for the main executor. With "a" current, further blocks of "a" return early and those of "b"
    // pass. Without a current speech this clears the earlier mark.
    self->interruptedSpeechID_ = self->currentSpeechID_;
    self->logger_.info([] { return std::string("interruptInference"); });
    co_await ck::on(ck::mainExecutor());
    self->renderingEngineManager_->renderingEngine()->interruptInference();
}

ck::Task<void> UnityConversationController::stopOn(std::shared_ptr<UnityConversationController> self) {
    co_await ck::on(self->executor_);
    self->logger_.info([] { return std::string("stop"); });
    self->stream_.cancel();
    self->stream_ = {};
    // Forgetting both ids lets a later conversation reuse an id that was interrupted in this one.
    self->currentSpeechID_.reset();
    self->interruptedSpeechID_.reset();
    self->eventHandler_ = ignoreEvent;
    // Nothing suspends between the hop and this line, so other operations on the serial executor
    // see either the old state or the cleared one. Held blocks notice the new count after their
    // current sleep.
    ++self->stops_;
}

}  // namespace lumora::sdk
