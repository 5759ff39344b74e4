/*
 * Runs a conversation as a serial queue of coroutine actions, in which a start brings up the
 * engine, then the speech controller, then the character load. Queued work is wrapped in actions
 * that hold the session weakly, and runQueue awaits them one after another on the queue executor,
 * hopping to the main executor for engine calls. isRunning_ is written only by the start, stop and
 * end sequences, which all run inside that queue. Audio events travel the other way, from the
 * controller's callback into events_ and on to subscribers.
 */
#include "SDK/Session.h"

#include <sys/sdt.h>

#include "ConcurrencyKit/Continuation.h"
#include "SDK/ConversationCommandProcessors.h"

namespace lumora::sdk {

namespace ck = concurrencykit;
namespace rc = renderingcontracts;

std::shared_ptr<Session> Session::make(std::string id, Character character,
                                       std::shared_ptr<const rc::LaunchConfig> launchConfig,
                                       std::shared_ptr<RenderingEngineManager> manager, Executors executors) {
    return std::make_shared<Session>(Token{}, std::move(id), std::move(character), std::move(launchConfig),
                                     std::move(manager), std::move(executors));
}

// Members are set up in the order the header declares them, which puts inferenceController_ ahead
// of renderingEngineManager_ and executors_. That matters: it copies manager and reads
// executors.controller before the later members move them away.
Session::Session(Token, std::string id, Character character, std::shared_ptr<const rc::LaunchConfig> launchConfig,
                 std::shared_ptr<RenderingEngineManager> manager, Executors executors)
    : events_(ck::Multicast<AudioEvent>::make()),
      inferenceController_(UnityConversationController::make(manager, fernhollowlogger::Logger("unity.conversation"),
                                                             executors.controller)),
      id_(std::move(id)),
      character_(std::move(character)),
      launchConfig_(std::move(launchConfig)),
      renderingEngineManager_(std::move(manager)),
      executors_(std::move(executors)) {
    if (!executors_.main) executors_.main = ck::mainExecutor();
    if (!executors_.queue) executors_.queue = ck::globalExecutor();
    auto [stream, continuation] = ck::makeStream<Action>();
    publisher_ = std::move(continuation);
    // runQueue gets the stream and not the session, so the waiting task does not keep the session
    // alive and the destructor can be reached.
    queueTask_ = ck::spawn(executors_.queue, runQueue(std::move(stream)), ck::SpawnOptions{.name = "session.queue", .clock = executors_.clock});
}

Session::~Session() {
    // Cancelled before the stream is finished, so the loop drops what is still queued instead of
    // working through it.
    queueTask_.cancel();
    publisher_.finish();
    events_->finish();
}

ck::Task<void> Session::runQueue(ck::AsyncStream<Action> actions) {
    while (auto action = co_await actions.next()) {
        if (ck::isCancelled()) co_return;
        // The local action has to outlive this await: a lambda coroutine reads its captures from
        // the lambda object, not from its own frame.
        co_await (*action)();
    }
}

void Session::enqueue(Action action) { publisher_.yield(std::move(action)); }

// Suspends until the queue has reached the action and run it. Awaiting this from inside a queued
// action would never end, as the queue would be waiting for that same action.
ck::Task<void> Session::enqueueAndWait(Action action) {
    co_await ck::withContinuation<void>([&](ck::Continuation<void> done) {
        enqueue([action = std::move(action), done]() -> ck::Task<void> {
            co_await action();
            done.resume();
        });
    });
}

// The awaiting code goes on where it ran once this ends.
ck::Task<void> Session::onMain(std::function<void()> work) {
    co_await ck::on(executors_.main);
    work();
}

namespace {

ck::Task<void> startEngine(std::shared_ptr<ck::Executor> main, std::shared_ptr<RenderingEngineManager> manager) {
    co_await ck::on(main);
    manager->renderingEngine()->start();
    co_await manager->waitForEngineToLoad();
    // Undoes the pause of an earlier stop(true). That stop leaves a loaded scene active, so the
    // loadCharacter of the next start does nothing and the resume has to come from here.
    manager->renderingEngine()->pause(false);
}

ck::Task<bool> awaitCharacter(std::shared_ptr<ck::Executor> main, std::shared_ptr<RenderingEngineManager> manager,
                              std::string sceneId) {
    co_await ck::on(main);
    co_return co_await manager->waitForCharacterLoad(std::move(sceneId));
}

}  // namespace

bool Session::characterIsShown() const {
    return renderingEngineManager_->characterSceneIdActive().has_value() && !renderingEngineManager_->isLoadingCharacter();
}

ck::AsyncStream<AudioEvent> Session::events() { return events_->subscribe(); }

void Session::start() {
    enqueue([weak = weak_from_this()]() -> ck::Task<void> {
        if (auto self = weak.lock()) co_await startSequence(self);
    });
}

// The three steps of a start are static tracepoints (provider "lumora_session",
// "<step>_begin" and "<step>_end", the session id as the one argument): a
// no-op instruction each until a tracer such as bpftrace or perf attaches.
ck::Task<void> Session::startSequence(std::shared_ptr<Session> self) {
    // Tested inside the queue, so of two quick start() calls the second runs after the first has
    // finished and returns here.
    if (self->isRunning_.load()) co_return;
    const char* const id = self->id_.c_str();
    const auto& manager = self->renderingEngineManager_;
    STAP_PROBE1(lumora_session, rendering_engine_start_begin, id);
    co_await startEngine(self->executors_.main, manager);
    STAP_PROBE1(lumora_session, rendering_engine_start_end, id);
    const rc::GenerationSettings settings = self->character_.generationSettings();
    const std::string sceneId = self->character_.appearance.sceneId();
    STAP_PROBE1(lumora_session, start_inference_controller_begin, id);
    co_await self->inferenceController_->start(sceneId, settings, [weak = std::weak_ptr<Session>(self)](const AudioEvent& event) {
        if (auto session = weak.lock()) session->events_->yield(event);
    });
    STAP_PROBE1(lumora_session, start_inference_controller_end, id);
    STAP_PROBE1(lumora_session, load_character_begin, id);
    auto config = std::make_shared<MetaLaunchConfig>(settings, self->launchConfig_);
    // This only begins the load. The action ends and isRunning_ becomes true while the scene may
    // still be downloading; waitIsReady covers that part.
    co_await self->onMain([manager, sceneId, config] { manager->loadCharacter(sceneId, config); });
    STAP_PROBE1(lumora_session, load_character_end, id);
    self->isRunning_.store(true);
}

// Stays out of the queue, so waiting for the scene does not hold up other actions. The coroutine
// is given everything by value and does not need the session to live on.
ck::Task<bool> Session::waitIsReady() {
    return awaitCharacter(executors_.main, renderingEngineManager_, character_.appearance.sceneId());
}

ck::Task<void> Session::stop(bool pause) {
    co_await enqueueAndWait([weak = weak_from_this(), pause]() -> ck::Task<void> {
        if (auto self = weak.lock()) co_await stopSequence(self, pause);
    });
}

ck::Task<void> Session::stopSequence(std::shared_ptr<Session> self, bool pause) {
    // A stop asked for straight after start() queues behind it and so finds the session running.
    // When it is not running, the pause argument has no effect.
    if (!self->isRunning_.load()) co_return;
    co_await self->inferenceController_->stop();
    co_await self->onMain([self, pause] {
        const auto& engine = self->renderingEngineManager_->renderingEngine();
        engine->interruptInference();
        if (self->characterIsShown()) engine->interrupt();
        self->renderingEngineManager_->setCharacterSwitch(pause, self->character_.appearance.sceneId());
    });
    self->isRunning_.store(false);
}

ck::Task<void> Session::terminate() {
    co_await enqueueAndWait([weak = weak_from_this()]() -> ck::Task<void> {
        if (auto self = weak.lock()) co_await endSequence(self);
    });
}

ck::Task<void> Session::endSequence(std::shared_ptr<Session> self) {
    // No isRunning_ test comes first, unlike in stopSequence: a session already stopped can still
    // have a scene to unload.
    co_await self->inferenceController_->stop();
    co_await self->onMain([self] {
        const std::string sceneId = self->character_.appearance.sceneId();
        // Must come before the unload, which clears the active id and the phase; after that the
        // manager would ignore the pause.
        self->renderingEngineManager_->setCharacterSwitch(true, sceneId);
        self->renderingEngineManager_->unloadCharacter(sceneId);
    });
    self->isRunning_.store(false);
}

void Session::interrupt() {
    enqueue([weak = weak_from_this()]() -> ck::Task<void> {
        if (auto self = weak.lock()) co_await self->inferenceController_->interruptInference();
    });
}

void Session::listen(bool listening) {
    if (characterIsShown()) renderingEngineManager_->renderingEngine()->setListening(listening);
}

void Session::executeAnimationCommand(socket::NamedConversationCommand command) {
    // Fresh processors per command: a move never finds state left by an earlier one.
    auto move = MoveCommandProcessor::make(renderingEngineManager_);
    EmotionCommandProcessor emotion(renderingEngineManager_);
    HeartbeatCommandProcessor heartbeat(fernhollowlogger::Logger("Haptic"));
    enqueue([weak = weak_from_this(), command = std::move(command), move, emotion, heartbeat]() -> ck::Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        using Command = socket::ConversationCommand;
        // Kinds other than these three match no branch, and the action ends without doing
        // anything.
        if (const auto* value = std::get_if<Command::Move>(&command.command.value)) {
            co_await move->process(*value);
        } else if (const auto* feeling = std::get_if<Command::Emotion>(&command.command.value)) {
            const Command::Emotion chosen = *feeling;
            co_await self->onMain([emotion, chosen] { emotion.process(chosen); });
        } else if (const auto* beat = std::get_if<Command::Heartbeat>(&command.command.value)) {
            co_await heartbeat.process(*beat);
        }
    });
}

void Session::playEffect(std::string name) {
    enqueue([weak = weak_from_this(), name = std::move(name)]() -> ck::Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        co_await self->onMain([manager = self->renderingEngineManager_, name] { manager->playEffect(name); });
    });
}

void Session::append(const audioutils::RawAudioBuffer& buffer, std::string speechId) {
    // The samples are copied now, because the action may run after the caller's buffer is gone.
    enqueue([weak = weak_from_this(), samples = buffer.copySamples(), speechId = std::move(speechId)]() -> ck::Task<void> {
        if (auto self = weak.lock()) co_await self->inferenceController_->addAudioDelta(speechId, samples);
    });
}

void Session::markAudioDone(std::string speechId) {
    // Sharing the queue with append puts the end mark behind the audio appended before it.
    enqueue([weak = weak_from_this(), speechId = std::move(speechId)]() -> ck::Task<void> {
        if (auto self = weak.lock()) co_await self->inferenceController_->processAudioDone(speechId);
    });
}

}  // namespace lumora::sdk
