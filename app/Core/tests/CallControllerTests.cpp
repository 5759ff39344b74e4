/*
 * Runs a real CallController through whole calls, with fakes standing in for the connection,
 * animation, speech player, audio, screen, camera and analytics, and a real mute controller on an
 * audio engine with a null backend. A test starts the call as a task on the main executor, feeds
 * server messages, socket events or speech events through multicasts, runs the executor until it
 * is idle, and compares what the fakes recorded with what it expects. The helpers that read a
 * record mostly empty it too, so an expectation covers what happened since the last read. The
 * call's delays run on a test clock that a test advances by hand. Engine changes arrive from
 * another thread, so tests that depend on them settle the engine first and then run the executor
 * until a condition holds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/Engine.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Multicast.h"
#include "Core/Conversation/CallController.h"
#include "Core/tests/MainThreadTest.h"
#include "FernhollowLogger/testing/CapturingLog.h"

namespace lumora::core {
namespace {

namespace ck = concurrencykit;
using audioenginecore::EngineEvent;
using audioenginecore::EnginePauseReason;
using socket::ClientMessage;
using socket::ServerMessage;
using socket::VisualKind;
using namespace std::chrono_literals;

// The width is a picture's identity in these tests. The fake connection prints it, so picture(5)
// sent as an attached screenshot appears on the wire as "screenshot 5 attach". The bytes stay
// empty because the fakes never look at them.
images::CompressedImage picture(int width) { return images::CompressedImage{{}, "image/jpeg", {static_cast<double>(width), 1}}; }

// The id follows the width too: imageAttachment(2) has id "i2" and holds picture(2).
Attachment imageAttachment(int width) { return Attachment{"i" + std::to_string(width), {}, "", picture(width)}; }
// Holds a file and no picture. Tests mix it in with pictures to show that it puts nothing on the
// wire.
Attachment fileAttachment() { return Attachment{"f", {}, "notes", Attachment::File{"file:///tmp/notes.txt", "text/plain"}}; }

// A conversation connection whose two streams the test feeds and whose every
// outgoing message and picture lands in `wire`, in order: message types, and
// pictures as "<kind> <width> attach|respond".
struct FakeConnection final : socket::Connection {
    // Kept as a shared multicast so that a test can yield into it, finish it, or count its
    // subscribers after the call has let go of its streams.
    std::shared_ptr<ck::Multicast<websocket::WebSocketEvent>> eventSource = ck::Multicast<websocket::WebSocketEvent>::make();
    std::shared_ptr<ck::Multicast<ServerMessage>> messageSource = ck::Multicast<ServerMessage>::make();
    // Unset until a test assigns it. Analytics events then carry the id as it is at the moment of
    // the event, and an empty string while there is none.
    std::optional<std::string> session;
    bool failStart = false;
    // The start waits until its task is cancelled (a server that never says it is ready).
    bool holdStart = false;
    std::set<std::string> failing;  // message types, or "<kind> <width>" of pictures, that fail to go out
    std::vector<std::string> wire;
    // Holds only the messages that went out, with their payloads. A failing message shows up in
    // `wire` but not here.
    std::vector<ClientMessage> sent;
    int starts = 0, stops = 0;

    websocket::AnyAsyncSequence<websocket::WebSocketEvent> events() override {
        return websocket::AnyAsyncSequence<websocket::WebSocketEvent>(eventSource->subscribe());
    }
    websocket::AnyAsyncSequence<ServerMessage> messages() override {
        return websocket::AnyAsyncSequence<ServerMessage>(messageSource->subscribe());
    }
    std::optional<std::string> sessionId() const override { return session; }
    ck::Task<void> start() override {
        // Counted before either outcome, so a refused or held start still counts as one.
        ++starts;
        if (failStart) throw std::runtime_error("refused");
        // An hour is far beyond what a test lets pass, so the wait ends through cancellation,
        // which leaves the coroutine here.
        if (holdStart) co_await ck::sleepFor(std::chrono::hours(1));
    }
    ck::Task<void> stop() override {
        ++stops;
        co_return;
    }
    ck::Task<void> send(ClientMessage message) override {
        // The attempt is recorded before the failure is thrown, so `wire` shows the order of
        // attempts, including the ones that failed. The type must also be read before the message
        // is moved into `sent`.
        wire.push_back(message.type);
        if (failing.contains(message.type)) throw std::runtime_error("send failed");
        sent.push_back(std::move(message));
        co_return;
    }
    ck::Task<void> sendVisual(images::CompressedImage image, VisualKind kind, bool respond) override {
        // The name leaves out the attach or respond suffix, so a `failing` entry such as
        // "screenshot 1" fails that picture either way. The cast turns the floating-point width
        // back into the integer the test gave to picture().
        const auto name = std::string(socket::toString(kind)) + " " + std::to_string(int(image.pixelSize.width));
        wire.push_back(name + (respond ? " respond" : " attach"));
        if (failing.contains(name)) throw std::runtime_error("send failed");
        co_return;
    }
    // Searches backwards for the newest message of a type and returns null if none went out. The
    // pointer refers to an element of `sent`, so it may dangle once another message is sent; read
    // it before going on.
    const ClientMessage* last(const std::string& type) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (it->type == type) return &*it;
        }
        return nullptr;
    }
};

// Lifecycle calls share one list so that their order can be checked, while listening changes,
// commands and effects have lists of their own. The audio callbacks at the end do nothing, since
// the speech comes from the fake player.
struct FakeAnimation final : ConversationAnimationController {
    bool failStart = false;
    std::vector<std::string> calls;
    std::vector<bool> listening;
    std::vector<std::string> commands, effects;

    // The multicast is not kept, so no test can yield into the stream returned here.
    ck::AsyncStream<sdk::AudioEvent> events() override { return ck::Multicast<sdk::AudioEvent>::make()->subscribe(); }
    ck::Task<void> start() override {
        // Recorded before the throw, so a failed start still leaves its trace in `calls`.
        calls.push_back("start");
        if (failStart) throw std::runtime_error("no model bundle");
        co_return;
    }
    ck::Task<void> waitIsReady() override {
        calls.push_back("waitIsReady");
        co_return;
    }
    ck::Task<void> stop() override {
        calls.push_back("stop");
        co_return;
    }
    ck::Task<void> terminate() override {
        calls.push_back("terminate");
        co_return;
    }
    void interrupt() override { calls.push_back("interrupt"); }
    void setListening(bool on) override { listening.push_back(on); }
    void execute(socket::NamedConversationCommand command) override { commands.push_back(command.name); }
    void play(std::string effect) override { effects.push_back(std::move(effect)); }
    void append(const audioutils::RawAudioBuffer&, std::string) override {}
    void markAudioDone(std::string) override {}
};

// A speech player whose events the test emits; `speaking` is what its next
// interrupt() reports (once), as a player with an unreported utterance does.
struct FakeSpeechPlayer final : SpeechPlayer {
    std::shared_ptr<ck::Multicast<SpeechEvent>> source = ck::Multicast<SpeechEvent>::make();
    std::optional<SpeechStop> speaking;
    std::vector<std::string> calls;

    ck::AsyncStream<SpeechEvent> events() override { return source->subscribe(); }
    void start() override { calls.push_back("start"); }
    void stop() override { calls.push_back("stop"); }
    void pause() override { calls.push_back("pause"); }
    void resume() override { calls.push_back("resume"); }
    std::optional<SpeechEvent> interrupt() override {
        calls.push_back("interrupt");
        // The exchange empties `speaking`, so a second interrupt() returns nothing. Tests also use
        // this the other way round: if `speaking` still holds a value, nobody interrupted the
        // player.
        auto stop = std::exchange(speaking, std::nullopt);
        if (!stop) return std::nullopt;
        return SpeechEvent{SpeechEvent::Interrupted{stop->speechID, stop}};
    }
};

struct FakeAudio final : ConversationAudioController {
    bool failStart = false;
    std::vector<std::string> calls;
    ck::Task<void> start() override {
        calls.push_back("start");
        if (failStart) throw std::runtime_error("no microphone");
        co_return;
    }
    void stop() override { calls.push_back("stop"); }
    void pause() override { calls.push_back("pause"); }
    void resume() override { calls.push_back("resume"); }
};

// Preparing and stopping are recorded, but frame requests are not, so checks on `calls` are not
// disturbed by pictures being fetched. An unset `frame` means there is no picture to send.
struct FakeScreen final : ScreenCaptureGating {
    std::optional<images::CompressedImage> frame;
    std::vector<std::string> calls;
    ck::Task<void> prepare() override {
        calls.push_back("prepare");
        co_return;
    }
    ck::Task<void> stopCapture() override {
        calls.push_back("stop");
        co_return;
    }
    ck::Task<std::optional<images::CompressedImage>> latestFrame() override { co_return frame; }
};

// Answers each frame request from `script` first, then with `frame`.
struct FakeCamera final : CameraFrameProviding {
    std::deque<std::optional<images::CompressedImage>> script;
    std::optional<images::CompressedImage> frame;
    int requests = 0, stops = 0;
    ck::Task<std::optional<images::CompressedImage>> latestFrame() override {
        ++requests;
        // An empty entry in `script` is an answer too and means no frame yet, which differs from
        // an empty script. With {none, none, picture(3)} the first two requests get nothing, the
        // third gets picture 3, and later ones get `frame`.
        if (script.empty()) co_return frame;
        auto next = script.front();
        script.pop_front();
        co_return next;
    }
    ck::Task<void> stopCapture() override {
        ++stops;
        co_return;
    }
};

struct FakeAnalytics final : ConversationAnalyticsProtocol {
    std::vector<ConversationAnalytics> events;
    void track(const ConversationAnalytics& event) override { events.push_back(event); }
};

// Everything a stream yields while the main executor runs.
template <class T>
class Collected {
public:
    template <class Stream>
    Collected(const std::shared_ptr<ck::ManualExecutor>& main, Stream stream) {
        // The reader is spawned on the main executor, so it gathers values only while a test runs
        // that executor.
        task_ = ck::spawn(main, collect(std::move(stream), values_));
    }
    ~Collected() { stop(); }
    // The reader's task ends the next time the main executor runs.
    void stop() { task_.cancel(); }
    // Hands over the values and leaves an empty list behind, so the next take() returns only what
    // came later.
    std::vector<T> take() { return std::exchange(*values_, {}); }

private:
    // Static, with the stream and the list passed by value, so the coroutine frame owns all it
    // needs and never touches the Collected object. It ends when the stream does or when the task
    // is cancelled.
    template <class Stream>
    static ck::Task<void> collect(Stream stream, std::shared_ptr<std::vector<T>> values) {
        while (auto value = co_await stream.next()) values->push_back(*value);
    }
    // Shared with the reader task. A cancelled reader ends only when the executor next runs, which
    // may be after this object is gone, and the list has to last until then.
    std::shared_ptr<std::vector<T>> values_ = std::make_shared<std::vector<T>>();
    ck::TaskHandle<void> task_;
};

// Reduces transcript events to strings that are easy to compare: a delta becomes its text and any
// other event becomes "cleared". A delta whose text is "cleared" would look the same, so tests do
// not use that text.
std::vector<std::string> texts(const std::vector<TranscriptEvent>& events) {
    std::vector<std::string> out;
    for (const auto& event : events) {
        const auto* delta = std::get_if<TranscriptEvent::Delta>(&event.value);
        out.push_back(delta ? delta->text : "cleared");
    }
    return out;
}

// Member order matters here. The mute controller takes the engine by reference, the controller
// takes the fakes, and the collectors subscribe to the controller, so each has to be declared
// after what it uses. Destruction then runs in the opposite order.
class CallControllerTest : public testing::MainThreadTest {
protected:
    void SetUp() override {
        MainThreadTest::SetUp();
        // Blocks until the engine has opened, so the mute controller starts on an open engine.
        ck::runBlocking(engine->open().value());
        mutes->start();  // as the session's composition does: the microphone starts muted
        settle();
    }
    void TearDown() override {
        // Ends a call the test left running before the collectors are cancelled. It does nothing
        // if the test already ended the call or never started one.
        endCall();
        states.stop();
        transcripts.stop();
        botOutput.stop();
        onboarding.stop();
        MainThreadTest::TearDown();
    }

    // Waits for queued engine changes to reach the published state.
    void settle() {
        // Two round trips to the engine in a row, so that work set off while the first is answered
        // is covered by the second. The controller reacts on the main executor, so tests that wait
        // for its reaction go on with runUntil().
        ck::runBlocking(engine->statistics());
        ck::runBlocking(engine->statistics());
    }
    // Runs the main executor until `done` holds (the audio engine answers from its own thread).
    void runUntil(const std::function<bool()>& done) {
        // The deadline is in real time, not on the test clock, because the engine's thread runs in
        // real time. It only bounds a failing test; a condition that comes true ends the loop at
        // once.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done() && std::chrono::steady_clock::now() < deadline) main->runOneWaiting(10ms);
        // Finishes whatever else became ready and then checks the condition again. A condition
        // like `wire.size() == 2` therefore fails if a third message follows at once, and passes
        // only if the count stays at two.
        main->runUntilIdle();
        // A fatal assertion returns only from this helper, so the calling test records the failure
        // and carries on.
        ASSERT_TRUE(done());
    }
    void engineEvent(audioenginecore::EngineEventValue event) {
        // The event is handled on the audio worker. Capturing by reference works because
        // runBlocking() keeps this frame, and `event` with it, alive until the work has finished.
        ck::runBlocking(audioengine::AudioWorker::shared().submit([&] { engine->engine()->handle(event); }).value());
        settle();
    }

    // The newest connection is the one the running call uses. The factory already ran while the
    // controller was constructed, so the list is not empty even before the first call.
    std::shared_ptr<FakeConnection> connection() const { return connections.back(); }
    // Starts the call and lets it reach the wait for the message stream; the wire starts empty.
    void startCall() {
        // The clock goes along with the task, so delays inside the call, such as the listening
        // debounce, pass only when a test advances it.
        callTask = ck::spawn(main, controller->start(), ck::SpawnOptions{.clock = clock});
        main->runUntilIdle();
        connection()->wire.clear();
    }
    // The server ends the message stream; the call finishes.
    void endCall() {
        // Makes repeated use harmless: an unstarted or finished call is left alone, which lets
        // TearDown() call this whatever the test did.
        if (!callTask.valid() || callTask.isDone()) return;
        connection()->messageSource->finish();
        main->runUntilIdle();
        EXPECT_TRUE(callTask.isDone());
    }
    void serverSays(ServerMessage::Value message) {
        connection()->messageSource->yield(ServerMessage{std::move(message)});
        main->runUntilIdle();
    }
    // The call after the server's call-started: the microphone state is on the wire.
    void startConnectedCall() {
        // Call-started makes the controller report the microphone, which is muted here, so
        // "ptt.stop" and "mute.start" are on the wire before it is cleared.
        startCall();
        serverSays(ServerMessage::callStarted{"c1"});
        connection()->wire.clear();
    }
    // Takes the event's inner variant, so a test can pass an alternative such as
    // SpeechEvent::Started directly.
    void speech(decltype(SpeechEvent::value) event) {
        player->source->yield(SpeechEvent{std::move(event)});
        main->runUntilIdle();
    }
    // The synchronous operations belong to the main thread too.
    void onMain(const std::function<void()>& operation) {
        main->enqueue(operation);
        main->runUntilIdle();
    }
    template <class T>
    T perform(ck::Task<T> task) {
        // Expects the task to finish without any time passing, so an operation that waits for a
        // timer fails the check below. Work that the operation leaves to another task may still be
        // pending on return.
        auto handle = ck::spawn(main, std::move(task), ck::SpawnOptions{.clock = clock});
        main->runUntilIdle();
        EXPECT_TRUE(handle.isDone());
        // Rethrows an exception the task ended with. Tests rely on this both ways: EXPECT_THROW
        // sees failures passed to the caller, and a plain perform() shows that a failure was
        // swallowed.
        return handle.result();
    }
    // Reads and empties the record in one step. Conditions for runUntil() read
    // `connection()->wire` instead, as they are evaluated repeatedly and must not consume it.
    std::vector<std::string> wire() { return std::exchange(connection()->wire, {}); }

    std::unique_ptr<audioengine::AudioEngine> engine =
        audioengine::AudioEngineFactory::makeEngine(audioengine::NullBackend::Options{});
    std::shared_ptr<ConversationMuteController> mutes = std::make_shared<ConversationMuteController>(*engine);
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    std::shared_ptr<FakeAnimation> animation = std::make_shared<FakeAnimation>();
    std::shared_ptr<FakeSpeechPlayer> player = std::make_shared<FakeSpeechPlayer>();
    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
    std::shared_ptr<FakeCamera> camera = std::make_shared<FakeCamera>();
    std::shared_ptr<FakeAnalytics> analytics = std::make_shared<FakeAnalytics>();
    // On the test's main executor, so every step of the call runs under the test's control.
    std::shared_ptr<TranscriptionProcessor> transcription = std::make_shared<TranscriptionProcessor>(main);
    // These three must be declared above the controller: the factory already runs during its
    // construction and reads them through `this`. The first entry is the connection made there,
    // and each call that gets a connection adds one.
    std::vector<std::shared_ptr<FakeConnection>> connections;
    // Runs on each new connection before the controller sees it. Set in a test body, it applies to
    // the connections made by start(), not to the one from construction.
    std::function<void(FakeConnection&)> prepareConnection = [](FakeConnection&) {};
    bool makeNoConnection = false;
    std::shared_ptr<CallController> controller = CallController::make(
        audio, ConversationAudioMonitor(*engine, [] { return audioenginecore::MicrophonePermission::granted; }, nullptr),
        mutes, std::make_shared<CharacterSpeechRouter>(animation, player), animation,
        [this]() -> std::shared_ptr<socket::Connection> {
            if (makeNoConnection) return nullptr;
            auto made = std::make_shared<FakeConnection>();
            prepareConnection(*made);
            connections.push_back(made);
            return made;
        },
        transcription, screen, camera, analytics);
    ck::TaskHandle<void> callTask;
    // The collectors subscribe while the fixture is being built, before a test can start a call,
    // so the first state of a call is not missed.
    Collected<CallState> states{main, controller->states()};
    Collected<TranscriptEvent> transcripts{main, controller->transcriptUpdates()};
    Collected<BotOutputEvent> botOutput{main, controller->botOutputUpdates()};
    Collected<OnboardingEvent> onboarding{main, controller->onboardingEvents()};
};

// MARK: lifecycle

TEST_F(CallControllerTest, AStartedCallRunsUntilTheMessageStreamEndsThenCleansUp) {
    // A frame is available, yet the wire below lists only the three announcements: starting a call
    // sends no picture.
    screen->frame = picture(7);
    callTask = ck::spawn(main, controller->start(), ck::SpawnOptions{.clock = clock});
    main->runUntilIdle();
    ASSERT_EQ(connections.size(), 2U) << "the call replaces the connection made at construction";
    EXPECT_EQ(connections[0]->starts, 0);
    EXPECT_EQ(connections[0]->stops, 0) << "the first connection is dropped unstopped";
    EXPECT_EQ(connection()->starts, 1);
    EXPECT_EQ(wire(), (std::vector<std::string>{"session.start", "call.starting", "call.start"}));
    EXPECT_EQ(states.take(), std::vector<CallState>{CallState::connecting});
    EXPECT_EQ(animation->calls, (std::vector<std::string>{"start", "waitIsReady"}));
    EXPECT_EQ(player->calls, std::vector<std::string>{"start"});
    // The resume follows once the connection is up. A call whose connection fails to start shows
    // "start" alone.
    EXPECT_EQ(audio->calls, (std::vector<std::string>{"start", "resume"}));
    EXPECT_EQ(screen->calls, std::vector<std::string>{"prepare"});
    EXPECT_FALSE(callTask.isDone());
    // Drops whatever the start yielded, so the "cleared" checked below comes from the end of the
    // call.
    transcripts.take();

    connection()->messageSource->finish();
    main->runUntilIdle();
    ASSERT_TRUE(callTask.isDone());
    EXPECT_EQ(connection()->stops, 1);
    EXPECT_EQ(texts(transcripts.take()), std::vector<std::string>{"cleared"});
    // The cleanup switches the listening cue off even though no press had switched it on.
    EXPECT_EQ(animation->listening, std::vector<bool>{false});
    EXPECT_EQ(audio->calls.back(), "stop");
    EXPECT_EQ(player->calls.back(), "stop");
    EXPECT_EQ(animation->calls.back(), "stop");
    EXPECT_EQ(screen->calls.back(), "stop");
    EXPECT_EQ(camera->stops, 1);
    EXPECT_TRUE(states.take().empty()) << "the end of the stream yields no state";

    // The same controller runs a second call on a new connection.
    startCall();
    // One connection from construction plus one for each of the two calls.
    EXPECT_EQ(connections.size(), 3U);
    EXPECT_EQ(states.take(), std::vector<CallState>{CallState::connecting});
}

TEST_F(CallControllerTest, AFailedLocalSessionEndsTheStartBeforeAnyConnection) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    animation->failStart = true;
    // The failure is logged and not passed on, as perform() would rethrow it. The one connection
    // counted below is the one from construction, so the factory was not asked again.
    perform(controller->start());
    EXPECT_EQ(log->take("Call", fernhollowlogger::LogLevel::error),
              std::vector<std::string>{"call local session failed error=no model bundle"});
    EXPECT_TRUE(states.take().empty());
    ASSERT_EQ(connections.size(), 1U);
    EXPECT_EQ(connections[0]->starts, 0);
    EXPECT_TRUE(player->calls.empty());
    EXPECT_TRUE(audio->calls.empty());
}

TEST_F(CallControllerTest, AConnectionThatFailsToStartStillAnnouncesAndWaitsForTheStreamToEnd) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    // Two steps fail here on their own: the socket's start, then the first announcement. Each is
    // logged and neither ends the call, which goes on waiting for messages until the stream ends.
    prepareConnection = [](FakeConnection& made) {
        made.failStart = true;
        made.failing = {"session.start"};
    };
    startCall();
    EXPECT_EQ(log->take("Call", fernhollowlogger::LogLevel::error),
              (std::vector<std::string>{"call socket failed error=refused", "call session failed error=send failed"}));
    EXPECT_EQ(audio->calls, std::vector<std::string>{"start"}) << "no resume without a connection";
    EXPECT_TRUE(screen->calls.empty());
    EXPECT_FALSE(callTask.isDone());
    endCall();
}

TEST_F(CallControllerTest, AFactoryThatMakesNoConnectionEndsTheCallWithAnError) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    // The connection from construction exists already. start() asks the factory again, gets null,
    // and ends the call instead of falling back to the old one.
    makeNoConnection = true;
    perform(controller->start());
    EXPECT_EQ(log->take("Call", fernhollowlogger::LogLevel::error),
              std::vector<std::string>{"call socket failed error=no connection was made"});
    EXPECT_EQ(player->calls, std::vector<std::string>{"stop"}) << "cleaned up without starting";
    // Without a connection a typed message must tell its sender that it failed. Staging and
    // pausing return normally, which is itself the check, since perform() would rethrow.
    EXPECT_THROW(perform(controller->send(std::string("hi"))), std::runtime_error);
    perform(controller->stageAttachments({imageAttachment(1)}));
    perform(controller->pause());
}

TEST_F(CallControllerTest, CancellingTheCallsTaskEndsTheCall) {
    startCall();
    // The message stream is never finished here, so cancellation alone has to end the wait. The
    // zero subscriber counts show that the call released both of its streams.
    callTask.cancel();
    main->runUntilIdle();
    ASSERT_TRUE(callTask.isDone());
    EXPECT_EQ(connection()->stops, 1);
    EXPECT_EQ(player->calls.back(), "stop");
    EXPECT_EQ(connection()->messageSource->subscriberCount(), 0U);
    EXPECT_EQ(connection()->eventSource->subscriberCount(), 0U);
}

// Ending a call while its socket still connects is no failure: nothing is
// logged as an error and nothing is sent on the socket that never got ready.
TEST_F(CallControllerTest, CancellingTheCallWhileItsSocketConnectsLogsNoErrorAndAnnouncesNothing) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    prepareConnection = [](FakeConnection& made) { made.holdStart = true; };
    startCall();
    EXPECT_FALSE(callTask.isDone()) << "the socket is still connecting";
    // Differs from a refused start, after which the call still announces itself. A start that ends
    // through cancellation must skip the announcements, so the wire stays empty.
    callTask.cancel();
    main->runUntilIdle();
    ASSERT_TRUE(callTask.isDone());
    EXPECT_EQ(log->take("Call", fernhollowlogger::LogLevel::error), std::vector<std::string>{});
    EXPECT_EQ(wire(), std::vector<std::string>{});
    EXPECT_EQ(connection()->stops, 1);
    EXPECT_EQ(player->calls.back(), "stop");
}

TEST_F(CallControllerTest, CancelEndsTheLocalSideOnceAndSilencesTheUsersInput) {
    startConnectedCall();
    transcripts.take();
    perform(controller->cancel());
    // The second cancel changes nothing: "terminate" is counted once, and one "cleared" and one
    // listening change were recorded.
    perform(controller->cancel());
    EXPECT_EQ(std::count(animation->calls.begin(), animation->calls.end(), "terminate"), 1);
    EXPECT_EQ(texts(transcripts.take()), std::vector<std::string>{"cleared"});
    EXPECT_EQ(animation->listening, std::vector<bool>{false});
    EXPECT_EQ(screen->calls.back(), "stop");
    EXPECT_EQ(camera->stops, 1);
    EXPECT_EQ(connection()->stops, 0) << "the connection ends with the call's task";
    // Cancelling leaves audio and connection alone; both are stopped when the call's task ends.
    EXPECT_EQ(audio->calls.back(), "resume");

    // Would make an attempt visible twice over: the typing, message and bio operations would throw
    // out of perform(), and the attempt would be on the wire. Silence therefore means that nothing
    // was tried after the cancel.
    connection()->failing = {"typing.start", "conversation_item.create", "onboarding.bio_confirm"};
    perform(controller->setUserTyping(true));
    perform(controller->send(std::string("hello")));
    perform(controller->send(OutboundMessage{"hi", {imageAttachment(1)}}));
    perform(controller->stageAttachments({imageAttachment(2)}));
    perform(controller->perform(CallAction::confirmBio("s", std::nullopt)));
    perform(controller->perform(CallAction::attachCameraContext()));
    EXPECT_TRUE(wire().empty());
    // Recording a turn is independent of the connection and still works after the cancel.
    onMain([&] { controller->recordTurnSubmit(AnalyticsInputMethod::text, 5); });
    ASSERT_EQ(analytics->events.size(), 1U);
}

TEST_F(CallControllerTest, PauseAndResumeHappenOnceEach) {
    startConnectedCall();
    // The first pause consumes this, so the stop is reported once and ahead of "session.pause".
    // The second pause finds the call already paused and sends nothing.
    player->speaking = SpeechStop{"a", 40};
    perform(controller->resume());  // not paused: nothing
    EXPECT_TRUE(wire().empty());
    perform(controller->pause());
    perform(controller->pause());
    EXPECT_EQ(wire(), (std::vector<std::string>{"character.speech.stop", "session.pause"}));
    EXPECT_EQ(player->calls.back(), "pause");
    EXPECT_EQ(audio->calls.back(), "pause");
    perform(controller->resume());
    perform(controller->resume());
    EXPECT_EQ(wire(), std::vector<std::string>{"session.resume"});
    EXPECT_EQ(audio->calls.back(), "resume");
    EXPECT_EQ(player->calls.back(), "resume");
}

TEST_F(CallControllerTest, APauseWhileTheCallStartsKeepsTheCallSuspended) {
    callTask = ck::spawn(main, controller->start(), ck::SpawnOptions{.clock = clock});
    // Both tasks are queued before the executor runs, so the pause lands while the start is still
    // under way. The start notices it afterwards: it pauses the audio again once that is up and
    // does not prepare the screen.
    auto pausing = ck::spawn(main, controller->pause());
    main->runUntilIdle();
    ASSERT_TRUE(pausing.isDone());
    EXPECT_EQ(audio->calls, (std::vector<std::string>{"pause", "start", "pause"}))
        << "audio that comes up during the pause is paused at once, and not resumed";
    EXPECT_TRUE(screen->calls.empty());
    const auto sent = wire();
    ASSERT_GE(sent.size(), 4U);
    // Only the last four entries are compared, which allows others ahead of them. What matters is
    // that "session.pause" follows the announcements, not that the wire holds nothing else.
    EXPECT_EQ(std::vector<std::string>(sent.end() - 4, sent.end()),
              (std::vector<std::string>{"session.start", "call.starting", "call.start", "session.pause"}));
}

TEST_F(CallControllerTest, AFailedPauseStillSuspendsTheCallAndTheServersResumeIsPausedAgain) {
    startConnectedCall();
    connection()->failing = {"session.pause"};
    perform(controller->pause());
    EXPECT_EQ(wire(), std::vector<std::string>{"session.pause"});
    EXPECT_EQ(audio->calls.back(), "pause");
    // Lets the next pause go out. The call stayed suspended locally although the server never got
    // the first one, so when the server says it resumed, the controller reports the microphone and
    // then sends the pause again.
    connection()->failing.clear();
    states.take();
    serverSays(ServerMessage::sessionResumed{});
    EXPECT_EQ(states.take(), std::vector<CallState>{CallState::connected});
    EXPECT_EQ(wire(), (std::vector<std::string>{"ptt.stop", "mute.start", "session.pause"}));
}

TEST_F(CallControllerTest, ConnectionEventsMoveTheStateAndClearTheTexts) {
    struct Case {
        const char* name;
        websocket::WebSocketEvent event;
        std::vector<CallState> states;
        std::vector<std::string> transcripts;
        bool botCleared, interrupted;
    };
    // The rows run in order on one call, so each starts from the state the row before it left. A
    // disconnect with an exception counts as a failed connection and one without as a plain
    // disconnect; the flag of ReconnectEnd decides between connected and failed.
    const std::vector<Case> cases = {
        {"connecting", websocket::Connecting{}, {CallState::connecting}, {"cleared"}, false, false},
        {"connected changes nothing", websocket::Connected{}, {}, {}, false, false},
        {"dropped with an error",
         websocket::Disconnect{std::make_exception_ptr(std::runtime_error("reset")), 1006},
         {CallState::connectionFailed}, {"cleared"}, true, true},
        {"closed", websocket::Disconnect{nullptr, 1000}, {CallState::disconnected}, {"cleared"}, true, true},
        {"reconnecting", websocket::ReconnectStart{}, {CallState::reconnecting}, {"cleared"}, false, false},
        {"reconnected", websocket::ReconnectEnd{true}, {CallState::connected}, {}, false, false},
        {"reconnect given up", websocket::ReconnectEnd{false}, {CallState::connectionFailed}, {}, false, false},
        {"a text frame", websocket::TextMessage{"{}"}, {}, {}, false, false},
    };
    startCall();
    states.take();
    transcripts.take();
    for (const auto& c : cases) {
        // Set again for each row, so that an interrupt would have something to report. After a
        // lost link the player is interrupted, but the resulting stop must not be sent.
        player->speaking = SpeechStop{"a", 300};
        player->calls.clear();
        connection()->eventSource->yield(c.event);
        main->runUntilIdle();
        EXPECT_EQ(states.take(), c.states) << c.name;
        EXPECT_EQ(texts(transcripts.take()), c.transcripts) << c.name;
        EXPECT_EQ(botOutput.take(), c.botCleared ? std::vector<BotOutputEvent>{BotOutputEvent::cleared()}
                                                 : std::vector<BotOutputEvent>{})
            << c.name;
        EXPECT_EQ(player->calls, c.interrupted ? std::vector<std::string>{"interrupt"} : std::vector<std::string>{})
            << c.name;
        EXPECT_TRUE(wire().empty()) << c.name << ": a cut by a lost link is not reported";
    }
}

// MARK: the microphone

TEST_F(CallControllerTest, MicrophoneChangesReachTheServerOnlyOnceTheCallHasStarted) {
    startCall();
    EXPECT_TRUE(animation->listening.empty()) << "the state at subscription is no change";
    onMain([&] { controller->toggleMute(); });  // unmuted before the server is ready: not sent
    settle();
    // The pending timer shows that the controller has seen the unmute. Without this wait the empty
    // wire below could just mean that the change had not arrived yet.
    runUntil([&] { return clock->pendingTimers() == 1; });  // the listening cue is on its way
    EXPECT_TRUE(wire().empty());
    serverSays(ServerMessage::callStarted{"c1"});
    EXPECT_EQ(wire(), (std::vector<std::string>{"ptt.start", "mute.stop"}));

    onMain([&] { controller->toggleMute(); });
    settle();
    // Each toggle puts two messages on the wire. It is not emptied between the toggles, so the
    // second wait is for four.
    runUntil([&] { return connection()->wire.size() == 2; });
    onMain([&] { controller->toggleMute(); });
    settle();
    runUntil([&] { return connection()->wire.size() == 4; });
    EXPECT_EQ(wire(), (std::vector<std::string>{"ptt.stop", "mute.start", "ptt.start", "mute.stop"}));
}

TEST_F(CallControllerTest, CallStartedReportsTheMicrophoneAsItIs) {
    startCall();
    serverSays(ServerMessage::callStarted{"c1"});
    EXPECT_EQ(wire(), (std::vector<std::string>{"ptt.stop", "mute.start"}));
    onMain([&] { controller->toggleMute(); });
    settle();
    runUntil([&] { return connection()->wire.size() == 2; });
    wire();
    // A second call-started within the same call makes the controller report again, this time with
    // the microphone open, so the report reads the current state and is not a fixed greeting.
    serverSays(ServerMessage::callStarted{"c2"});
    EXPECT_EQ(wire(), (std::vector<std::string>{"ptt.start", "mute.stop"}));
}

TEST_F(CallControllerTest, ThePressShowsListeningAfterTheDebounceAndTheReleaseSendsTheContext) {
    screen->frame = picture(5);
    camera->frame = picture(6);
    startConnectedCall();
    player->speaking = SpeechStop{"a", 900};
    onMain([&] { controller->toggleMute(); });
    settle();
    runUntil([&] { return connection()->wire.size() == 2; });
    // The server hears of the press at once. Only the listening cue and the cut of the character's
    // speech wait for the debounce.
    EXPECT_EQ(wire(), (std::vector<std::string>{"ptt.start", "mute.stop"}));
    EXPECT_TRUE(animation->listening.empty());
    // The debounce is 50 ms: nothing happens at 49 ms, and one more millisecond brings both the
    // listening cue and the speech stop.
    clock->advance(49ms);
    main->runUntilIdle();
    EXPECT_TRUE(animation->listening.empty());
    clock->advance(1ms);
    main->runUntilIdle();
    EXPECT_EQ(animation->listening, std::vector<bool>{true});
    EXPECT_EQ(wire(), std::vector<std::string>{"character.speech.stop"});

    onMain([&] { controller->toggleMute(); });
    settle();
    // Four entries: two microphone reports and one picture each from screen and camera. Waiting
    // for all of them covers the separate task that sends the pictures.
    runUntil([&] { return connection()->wire.size() == 4; });
    EXPECT_EQ(animation->listening, (std::vector<bool>{true, false}));
    // The context goes out from a task of its own, after the handler's reports.
    EXPECT_EQ(wire(), (std::vector<std::string>{"ptt.stop", "mute.start", "screenshot 5 attach", "camera 6 attach"}));
}

TEST_F(CallControllerTest, AReleaseWithinTheDebounceShowsNoListeningAndKeepsTheSpeech) {
    startConnectedCall();
    player->speaking = SpeechStop{"a", 900};
    onMain([&] { controller->toggleMute(); });
    settle();
    runUntil([&] { return connection()->wire.size() == 2; });
    // The release comes 20 ms into the 50 ms debounce. The later 100 ms go well past the point
    // where the cue would have fired, so a timer that was not cancelled would add a true to the
    // list and stop the speech.
    clock->advance(20ms);
    onMain([&] { controller->toggleMute(); });
    settle();
    runUntil([&] { return connection()->wire.size() == 4; });
    clock->advance(100ms);
    main->runUntilIdle();
    EXPECT_EQ(animation->listening, std::vector<bool>{false});
    EXPECT_TRUE(player->speaking) << "the speech was not interrupted";
    EXPECT_EQ(wire(), (std::vector<std::string>{"ptt.start", "mute.stop", "ptt.stop", "mute.start"}));
}

TEST_F(CallControllerTest, AnAudioInterruptionStopsTheSpeechAndASpeechStartingDuringOneIsStoppedAtOnce) {
    startConnectedCall();
    player->speaking = SpeechStop{"a", 250};
    engineEvent({EngineEvent::paused, EnginePauseReason::interruption});
    runUntil([&] { return !connection()->wire.empty(); });
    EXPECT_EQ(wire(), std::vector<std::string>{"character.speech.stop"});

    // The interruption is still in force when "b" starts, so its start is reported and its stop
    // follows at once with nothing played.
    player->speaking = SpeechStop{"b", 0};
    speech(SpeechEvent::Started{"b"});
    EXPECT_EQ(wire(), (std::vector<std::string>{"character.speech.start", "character.speech.stop"}));
    EXPECT_EQ(connection()->last("character.speech.stop")->payload["speechId"], "b");
    EXPECT_EQ(analytics->events.size(), 2U) << "each stop is a barge-in";
}

// MARK: server messages

TEST_F(CallControllerTest, RoutesEachServerMessage) {
    socket::OnboardingCard card;
    card.stepId = "bio";
    card.facts = {"likes tea"};
    socket::OnboardingHighlight highlight;
    highlight.target = socket::OnboardingHighlight::Target::microphone;
    // Fields left out of a row default to empty and are still compared, so each row also states
    // what its message must not cause.
    struct Case {
        const char* name;
        ServerMessage::Value message;
        std::vector<CallState> states = {};
        std::vector<std::string> transcripts = {};
        std::vector<BotOutputEvent> bot = {};
        std::vector<OnboardingEvent> onboarding = {};
        std::vector<std::string> wire = {};
        std::vector<std::string> effects = {};
        std::vector<std::string> commands = {};
    };
    // The effects "typing" and "stop_phone" reach neither the animation nor the wire, while
    // "confetti" is played. The rows after "bot output" with only a name and a message stand for
    // messages that change nothing visible here.
    const std::vector<Case> cases = {
        {"call started", ServerMessage::callStarted{"c"}, {CallState::connected}, {"cleared"}, {}, {}, {"ptt.stop", "mute.start"}},
        {"the agent's own effect", ServerMessage::effectStart{"typing"}},
        {"the agent's own stop", ServerMessage::effectStart{"stop_phone"}},
        {"another effect", ServerMessage::effectStart{"confetti"}, {}, {}, {}, {}, {}, {"confetti"}},
        {"card", ServerMessage::onboardingCard{card}, {}, {}, {}, {OnboardingEvent{card}}},
        {"highlight", ServerMessage::onboardingHighlight{highlight}, {}, {}, {}, {OnboardingEvent{highlight}}},
        {"animation", ServerMessage::startAnimation{{"wave", {socket::ConversationCommand::Heartbeat{1}}}},
         {}, {}, {}, {}, {"animation.started"}, {}, {"wave"}},
        {"partial transcript", ServerMessage::inputAudioDelta{{"e", "i", 0, "hel"}}, {}, {"hel"}},
        {"completed transcript", ServerMessage::inputAudioCompleted{{"e", "i", 0, "hello"}}, {}, {"cleared"}},
        {"bot output", ServerMessage::botOutput{"Hi!", "r1"}, {}, {}, {BotOutputEvent::delta("Hi!", "r1")}},
        {"session resumed", ServerMessage::sessionResumed{}, {CallState::connected}, {"cleared"}, {}, {}, {"ptt.stop", "mute.start"}},
        {"new message", ServerMessage::messageNew{}},
        {"session started", ServerMessage::sessionStarted{"s"}},
        {"response start", ServerMessage::responseStart{"r", std::nullopt}},
        {"response end", ServerMessage::responseEnd{"r"}},
        {"unknown", ServerMessage::unknown{"weird.type"}},
        {"typing start", ServerMessage::characterTypingStart{}},
        {"typing stop", ServerMessage::characterTypingStop{}},
        {"listening started", ServerMessage::listeningStarted{}},
        {"listening stopped", ServerMessage::listeningStopped{}},
        {"session paused", ServerMessage::sessionPaused{}},
        {"session migrate", ServerMessage::sessionMigrate{}},
        {"bot started speaking", ServerMessage::botStartedSpeaking{}},
        {"bot stopped speaking", ServerMessage::botStoppedSpeaking{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a call of its own, so state left by one message cannot affect the next.
        // What the start yielded is dropped before the message is fed in.
        startCall();
        states.take();
        transcripts.take();
        animation->effects.clear();
        animation->commands.clear();
        player->calls.clear();
        serverSays(c.message);
        EXPECT_EQ(states.take(), c.states);
        EXPECT_EQ(texts(transcripts.take()), c.transcripts);
        EXPECT_EQ(botOutput.take(), c.bot);
        EXPECT_EQ(onboarding.take(), c.onboarding);
        EXPECT_EQ(wire(), c.wire);
        EXPECT_EQ(animation->effects, c.effects);
        EXPECT_EQ(animation->commands, c.commands);
        EXPECT_TRUE(player->calls.empty()) << "the character's speech is left alone";
        endCall();
        // Ending the call may yield bot output as well; it is dropped here so that the next row
        // starts with an empty list.
        botOutput.take();
    }
}

TEST_F(CallControllerTest, TranscriptMessagesFeedTheDisplayedText) {
    startCall();
    Collected<std::string> shown(main, controller->userMessageStream());
    serverSays(ServerMessage::inputAudioDelta{{"e", "i", 0, "hel"}});
    // A delta carries the whole text so far, not an addition: "hel" is replaced by "hello wor".
    serverSays(ServerMessage::inputAudioDelta{{"e", "i", 0, "hello wor"}});
    EXPECT_EQ(texts(transcripts.take()), (std::vector<std::string>{"hel", "hello wor"})) << "each delta as sent";
    serverSays(ServerMessage::inputAudioCompleted{{"e", "i", 0, "hello world"}});
    // The character starting to speak ends the user's text, so the following delta shows as "next"
    // alone and is not joined to "hello world".
    speech(SpeechEvent::Started{"a"});
    serverSays(ServerMessage::inputAudioDelta{{"e", "i", 1, "next"}});
    // The condition holds from the start, so this just drains the executor.
    runUntil([&] { return true; });
    const auto values = shown.take();
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), "next") << "the character's answer starts a fresh text";
    EXPECT_NE(std::find(values.begin(), values.end(), "hello world"), values.end());
}

TEST_F(CallControllerTest, TheUserStartingToSpeakCutsTheCharacterOffBeforeCancellingTheResponse) {
    struct Case {
        const char* name;
        std::optional<SpeechStop> speaking;
        std::vector<std::string> wire;
    };
    const std::vector<Case> cases = {
        {"while speaking", SpeechStop{"a", 1200},
         {"character.speech.stop", "response.cancel", "screenshot 5 attach", "camera 6 attach"}},
        {"while silent", std::nullopt, {"response.cancel", "screenshot 5 attach", "camera 6 attach"}},
    };
    screen->frame = picture(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startConnectedCall();
        // Keeps the camera without a frame, so the activation makes its first attempt inside
        // perform() and is left waiting for its next one.
        camera->script = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        camera->frame = picture(6);
        perform(controller->perform(CallAction::attachCameraContext()));  // no frame yet: waits
        // From here on any further attempt would find picture 6 and send "camera 6 respond". That
        // this never appears proves that the user's speech cancelled the activation.
        camera->script.clear();
        transcripts.take();
        player->speaking = c.speaking;
        serverSays(ServerMessage::speechStarted{{"ev", 10}});
        // Long enough for every retry the activation could still make: 30 attempts at 100 ms
        // intervals take about 3 s.
        clock->advance(5s);
        main->runUntilIdle();
        EXPECT_EQ(onboarding.take(), std::vector<OnboardingEvent>{OnboardingEvent{OnboardingEvent::UserStartedSpeaking{}}});
        EXPECT_EQ(texts(transcripts.take()), std::vector<std::string>{"cleared"});
        EXPECT_EQ(wire(), c.wire) << "the camera activation was cancelled";
        if (c.speaking) {
            EXPECT_EQ(connection()->last("character.speech.stop")->payload["playedMs"], 1200);
        }
        endCall();
    }
}

// MARK: speech reports

TEST_F(CallControllerTest, ReportsTheCharactersSpeech) {
    struct Case {
        const char* name;
        decltype(SpeechEvent::value) event;
        std::vector<std::string> wire;
        std::vector<BotOutputEvent> bot;
        std::size_t bargeIns;
    };
    // An interrupted utterance without a stop record leaves nothing to report, so it gives neither
    // a message nor a barge-in. Only a completed one marks the bot's output as completed.
    const std::vector<Case> cases = {
        {"started", SpeechEvent::Started{"a"}, {"character.speech.start"}, {}, 0},
        {"stopped", SpeechEvent::Interrupted{"a", SpeechStop{"a", 320}}, {"character.speech.stop"}, {}, 1},
        {"stopped without a record", SpeechEvent::Interrupted{"a", std::nullopt}, {}, {}, 0},
        {"completed", SpeechEvent::Completed{"a"}, {"character.speech.done"}, {BotOutputEvent::completed()}, 0},
    };
    startConnectedCall();
    // Set after the call has started, so the barge-in below shows that the id is read when the
    // event is tracked.
    connection()->session = "sess-1";
    for (const auto& c : cases) {
        analytics->events.clear();
        speech(c.event);
        EXPECT_EQ(wire(), c.wire) << c.name;
        EXPECT_EQ(botOutput.take(), c.bot) << c.name;
        ASSERT_EQ(analytics->events.size(), c.bargeIns) << c.name;
        if (c.bargeIns) {
            EXPECT_EQ(analytics->events[0], ConversationAnalytics(ConversationAnalytics::BargeIn{"sess-1"}));
        }
    }
    // Points into the fake's list of sent messages, so it is read before more speech events add to
    // that list.
    const auto* stop = connection()->last("character.speech.stop");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->payload["speechId"], "a");
    EXPECT_EQ(stop->payload["playedMs"], 320);
    EXPECT_EQ(connection()->last("character.speech.done")->payload["speechId"], "a");

    connection()->failing = {"character.speech.start"};
    speech(SpeechEvent::Started{"b"});  // a failed report changes nothing
    // The failed start report must not stop the reader of speech events: the completion of the
    // same utterance is still reported.
    speech(SpeechEvent::Completed{"b"});
    EXPECT_EQ(wire(), (std::vector<std::string>{"character.speech.start", "character.speech.done"}));
}

// MARK: the user's messages

TEST_F(CallControllerTest, TypedMessagesGoOutAfterTheSpeechIsCutAndTheContextIsAttached) {
    startConnectedCall();
    screen->frame = picture(5);
    // The cut comes first, then the screen picture as context, and the text last, since the text
    // is what asks for the answer.
    player->speaking = SpeechStop{"a", 10};
    // A plain string goes out exactly as given, even when empty. An OutboundMessage is trimmed,
    // and its text is dropped if it is blank.
    perform(controller->send(std::string("")));
    EXPECT_EQ(wire(), (std::vector<std::string>{"character.speech.stop", "screenshot 5 attach", "conversation_item.create"}));
    EXPECT_EQ(connection()->last("conversation_item.create")->payload["text"], "") << "an empty text is still sent";

    perform(controller->send(std::string("  hi  ")));
    EXPECT_EQ(connection()->last("conversation_item.create")->payload["text"], "  hi  ") << "not trimmed";
    screen->frame.reset();
    wire();

    connection()->failing = {"conversation_item.create"};
    // The failure reaches the caller, who would otherwise take the text as delivered.
    EXPECT_THROW(perform(controller->send(std::string("lost"))), std::runtime_error);
}

TEST_F(CallControllerTest, MessagesWithPicturesAskForOneAnswer) {
    struct Case {
        const char* name;
        OutboundMessage message;
        std::set<std::string> failing;
        std::vector<std::string> wire;
        bool throws;
    };
    // Exactly one item asks for the answer. With text, all pictures are attached and the text
    // asks; with blank text the last picture does, so pictures 1 and 2 become "screenshot 1
    // attach" and "screenshot 2 respond". Files send nothing. After a failure the rest of the
    // message is not sent.
    const std::vector<Case> cases = {
        {"blank text, two pictures", {" \n\t", {imageAttachment(1), imageAttachment(2)}}, {},
         {"screenshot 1 attach", "screenshot 2 respond"}, false},
        {"text and two pictures", {"  look\n", {imageAttachment(1), fileAttachment(), imageAttachment(2)}}, {},
         {"screenshot 1 attach", "screenshot 2 attach", "conversation_item.create"}, false},
        {"files only, blank text", {" ", {fileAttachment()}}, {}, {}, false},
        {"first picture fails", {"look", {imageAttachment(1), imageAttachment(2)}}, {"screenshot 1"},
         {"screenshot 1 attach"}, true},
        {"text fails", {"look", {}}, {"conversation_item.create"}, {"conversation_item.create"}, true},
    };
    startConnectedCall();
    for (const auto& c : cases) {
        connection()->failing = c.failing;
        // Spawned directly rather than through perform(), because whether the task throws differs
        // by row and is compared as a value.
        auto handle = ck::spawn(main, controller->send(c.message));
        main->runUntilIdle();
        ASSERT_TRUE(handle.isDone()) << c.name;
        bool threw = false;
        try {
            handle.result();
        } catch (const std::runtime_error&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws) << c.name;
        EXPECT_EQ(wire(), c.wire) << c.name;
    }
    connection()->failing.clear();
    // The text loses its surrounding white space on the way out: "  look\n" is sent as "look".
    perform(controller->send(OutboundMessage{"  look\n", {}}));
    EXPECT_EQ(connection()->last("conversation_item.create")->payload["text"], "look");
}

TEST_F(CallControllerTest, StagedPicturesJoinTheContextWithoutATurn) {
    startConnectedCall();
    player->speaking = SpeechStop{"a", 10};
    // The first picture fails, yet the second still goes out and nothing is thrown, unlike in a
    // message, where the first failure ends the sending.
    connection()->failing = {"screenshot 1"};
    perform(controller->stageAttachments({imageAttachment(1), fileAttachment(), imageAttachment(2)}));
    EXPECT_EQ(wire(), (std::vector<std::string>{"screenshot 1 attach", "screenshot 2 attach"}));
    EXPECT_TRUE(player->speaking) << "staging does not cut the character off";
}

TEST_F(CallControllerTest, TypingNoticesBioConfirmationsAndTurnRecords) {
    startCall();
    // No session id is set yet, so this turn is recorded with an empty one. The next turn carries
    // "sess-2".
    onMain([&] { controller->recordTurnSubmit(AnalyticsInputMethod::voiceHold, std::nullopt); });
    connection()->session = "sess-2";
    onMain([&] { controller->recordTurnSubmit(AnalyticsInputMethod::text, 12); });
    EXPECT_EQ(analytics->events,
              (std::vector<ConversationAnalytics>{
                  ConversationAnalytics::TurnSubmit{"", AnalyticsInputMethod::voiceHold, std::nullopt},
                  ConversationAnalytics::TurnSubmit{"sess-2", AnalyticsInputMethod::text, 12}}));

    perform(controller->setUserTyping(true));
    perform(controller->setUserTyping(false));
    EXPECT_EQ(wire(), (std::vector<std::string>{"typing.start", "typing.stop"}));

    // Without a text the bio is confirmed as it stands: not edited, with an empty facts array. A
    // given text marks it as edited and becomes the single fact.
    perform(controller->perform(CallAction::confirmBio("step-1", std::nullopt)));
    EXPECT_EQ(connection()->last("onboarding.bio_confirm")->payload,
              (nlohmann::json{{"stepId", "step-1"}, {"edited", false}, {"facts", nlohmann::json::array()}}));
    perform(controller->perform(CallAction::confirmBio("step-1", "I like tea")));
    EXPECT_EQ(connection()->last("onboarding.bio_confirm")->payload,
              (nlohmann::json{{"stepId", "step-1"}, {"edited", true}, {"facts", {"I like tea"}}}));

    // Unlike failed speech reports, failures of these user actions are passed on to the caller.
    connection()->failing = {"typing.stop", "onboarding.bio_confirm"};
    EXPECT_THROW(perform(controller->setUserTyping(false)), std::runtime_error);
    EXPECT_THROW(perform(controller->perform(CallAction::confirmBio("s", std::nullopt))), std::runtime_error);
}

TEST_F(CallControllerTest, TheCameraActivationSendsTheFirstPictureWithinThirtyAttempts) {
    startConnectedCall();
    // The attempts fall at 0, 100 and 200 ms, and the third finds picture 3. The first runs within
    // perform(), which is why one request is counted before any time passes.
    camera->script = {std::nullopt, std::nullopt, picture(3)};
    camera->frame = picture(4);
    perform(controller->perform(CallAction::attachCameraContext()));
    EXPECT_EQ(camera->requests, 1);
    clock->advance(100ms);
    main->runUntilIdle();
    EXPECT_TRUE(wire().empty());
    clock->advance(100ms);
    main->runUntilIdle();
    EXPECT_EQ(wire(), std::vector<std::string>{"camera 3 respond"});
    // `frame` holds picture 4, so an activation that kept going would put a second picture on the
    // wire.
    clock->advance(1s);
    main->runUntilIdle();
    EXPECT_EQ(camera->requests, 3) << "sent once, then done";
    EXPECT_TRUE(wire().empty());

    camera->requests = 0;
    camera->frame.reset();
    perform(controller->perform(CallAction::attachCameraContext()));
    // Steps 100 ms at a time so that each retry can run and set its next timer. Forty steps go
    // past the limit, so a count of exactly 30 shows that the activation gave up.
    for (int i = 0; i < 40; ++i) {
        clock->advance(100ms);
        main->runUntilIdle();
    }
    EXPECT_EQ(camera->requests, 30);
    // No timer is left, so the activation has ended and is not merely waiting for another try.
    EXPECT_EQ(clock->pendingTimers(), 0U);
    EXPECT_TRUE(wire().empty());

    // A second request replaces the first.
    camera->requests = 0;
    perform(controller->perform(CallAction::attachCameraContext()));
    // Makes its own first attempt and cancels the retries of the activation before it, so two
    // requests have been made before the clock moves.
    perform(controller->perform(CallAction::attachCameraContext()));
    camera->frame = picture(8);
    clock->advance(100ms);
    main->runUntilIdle();
    // A second step gives the replaced activation another chance to show up. If it were alive,
    // there would be a second picture on the wire or more than three requests.
    clock->advance(100ms);
    main->runUntilIdle();
    EXPECT_EQ(wire(), std::vector<std::string>{"camera 8 respond"});
    EXPECT_EQ(camera->requests, 3) << "two first attempts, one after the sleep of the second activation";
}

}  // namespace
}  // namespace lumora::core
