/*
 * Tests the life of a capture session step by step, with scripted grabs in place of real ones and
 * filters handed over by the test. The session and the state watcher share one manual executor
 * that moves only when drained, so a test decides exactly what happens between two steps. A
 * typical test starts the session, drains, hands over a filter, lets the grab run, fail or end,
 * and then compares the published states with the calls the grab recorded.
 */
#include <gtest/gtest.h>

#include "ConcurrencyKit/TaskHandle.h"
#include "DisplayCapture/ScriptedCaptureStream.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "ScreenCapture/ScreenCaptureStreamSession.h"

namespace lumora::screencapture {
namespace {

using namespace concurrencykit;
using displaycapture::CaptureFilter;
using displaycapture::CaptureStreamError;
using displaycapture::CaptureStreamFrame;
using displaycapture::Display;
using displaycapture::ScriptedCaptureStream;
using displaycapture::ScriptedCaptureStreams;

// Filters the test hands over one by one.
class HandedFilters final : public ScreenCaptureContentFilter {
public:
    // Each call makes a new stream and replaces the producer, so a filter handed over later goes
    // to the latest caller. The method is const, which is why producer is mutable.
    AsyncStream<CaptureFilter> contentFilters() const override {
        auto [stream, continuation] = makeStream<CaptureFilter>();
        producer = continuation;
        // The name comes from a structured binding, which a return does not move from by itself,
        // so the move is spelled out.
        return std::move(stream);
    }
    mutable std::optional<StreamContinuation<CaptureFilter>> producer;
};

// Everything but the display is fixed, so two of these filters differ exactly when their displays
// do.
CaptureFilter filterOf(Display display) { return CaptureFilter{display, {4242}, false}; }
// The scales differ on purpose: 800 by 600 at 2.0 is grabbed as 1600 by 1200, while the second
// display at 1.0 keeps its 1024 by 768. A size that ignored the scale would show up on the first.
const Display kWide{11, {0, 0, 800, 600}, 2.0};
const Display kSide{12, {800, 0, 1024, 768}, 1.0};

ScreenCaptureState stopped(StopReason reason) { return {ScreenCaptureState::Stopped{std::move(reason)}}; }
// For grabs that never got running. One that breaks off later is expected with the kind
// streamStopped instead.
ScreenCaptureState startFailed(std::string text) {
    return stopped({StopReason::Failed{{ScreenCaptureError::Kind::captureStartFailed, std::move(text)}}});
}
const ScreenCaptureState kActivating{ScreenCaptureState::Activating{}};
const ScreenCaptureState kRunning{ScreenCaptureState::Running{}};
const ScreenCaptureState kStoppedUser = stopped({StopReason::User{}});
const ScreenCaptureState kStoppedSystem = stopped({StopReason::System{}});

struct SessionFixture : ::testing::Test {
    // Members are built in this order, and the session takes the executor, the filters and the
    // stream factory, so it has to come after them.
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>("session");
    std::shared_ptr<HandedFilters> filters = std::make_shared<HandedFilters>();
    ScriptedCaptureStreams streams;
    std::shared_ptr<ScreenCaptureStreamSession> session = ScreenCaptureStreamSession::make(
        {filters, {ScreenCaptureConfiguration::Video{5, true, std::nullopt, 3, fourCharCode("BGRA")}},
         std::make_shared<NativeSizeCompositor>(), streams.factory(), executor, executor});
    std::vector<ScreenCaptureState> states;
    std::vector<CapturedFrame> frames;

    // The last drain takes the watcher to its first wait, so it is listening before a test calls
    // start().
    SessionFixture() {
        session->addOutput(std::make_shared<ScreenCaptureSessionOutput>([this](const CapturedFrame& f) { frames.push_back(f); }));
        spawn(executor, [this, stream = session->sharedState()]() mutable -> Task<void> {
            while (auto state = co_await stream.next()) states.push_back(*state);
        });
        drain();
    }
    // Runs queued work until none is left. A grab whose start is held queues nothing, so this
    // returns with that start still pending.
    void drain() { executor->runUntilIdle(); }
    // Needs a session that was started and drained, because only then is there a producer. The
    // ASSERT leaves this helper alone, and the calling test goes on.
    void hand(const Display& display) {
        ASSERT_TRUE(filters->producer);
        filters->producer->yield(filterOf(display));
        drain();
    }
    void stop() {
        spawn(executor, session->stop());
        drain();
    }
    // Started and running on the left display.
    std::shared_ptr<ScriptedCaptureStream> running() {
        // The check below compares the whole list, so a test that calls this again must clear
        // states first.
        session->start();
        drain();
        hand(kWide);
        EXPECT_EQ(states, (std::vector{kActivating, kRunning}));
        return streams.last();
    }
};

TEST_F(SessionFixture, StartingTwiceMakesOneGrabSizedForTheDisplay) {
    session->start();
    // Comes before any drain, so the second start meets a session that has not got anywhere yet.
    // It must not add another Activating or another grab.
    session->start();
    drain();
    hand(kWide);
    EXPECT_EQ(states, (std::vector{kActivating, kRunning}));
    ASSERT_EQ(streams.made().size(), 1u);
    const auto record = streams.last()->record();
    EXPECT_EQ(record.filter, filterOf(kWide));
    EXPECT_EQ(record.configuration.width, 1600);
    EXPECT_EQ(record.configuration.height, 1200);
    // The configured rate of 5 frames a second gives 1000 / 5 = 200 ms between frames.
    EXPECT_EQ(record.configuration.minimumFrameInterval, std::chrono::milliseconds(200));
    EXPECT_TRUE(record.configuration.showsCursor);
    EXPECT_EQ(record.outputs, 1u);
    EXPECT_EQ(record.calls, (std::vector<std::string>{"start"}));
}

// No share was under way, so there is none to report as stopped.
TEST_F(SessionFixture, StopOnAnIdleSessionPublishesNothing) {
    stop();
    EXPECT_TRUE(states.empty());
}

TEST_F(SessionFixture, AStopDuringActivationWinsOverAGrabThatStartsLate) {
    // A grab takes its script from next when it is made, so this must be set before the filter is
    // handed over.
    streams.next.holdStart = true;
    session->start();
    drain();
    hand(kWide);
    stop();
    EXPECT_EQ(states, (std::vector{kActivating, kStoppedUser}));
    // The grab's start completes only now, after the user's stop. The session must not publish
    // Running for it, and the grab must end up stopped, or it would run on with no share behind
    // it.
    streams.last()->finishStart();
    drain();
    EXPECT_EQ(states, (std::vector{kActivating, kStoppedUser}));
    EXPECT_EQ(streams.last()->record().calls, (std::vector<std::string>{"start", "stop"}));
    EXPECT_FALSE(streams.last()->record().started);
}

// All rows use the same session, so each one also shows that the failure before it left the
// session able to start again.
TEST_F(SessionFixture, StartFailuresReturnToIdleWithTheirText) {
    struct Case {
        const char* name;
        ScriptedCaptureStream::Script script;
        bool endFilters;
        ScreenCaptureState expected;
    };
    const Case cases[] = {
        {"no filter at all", {}, true, startFailed("no content to capture")},
        {"attach refused", {.failAttach = "attach refused"}, false, startFailed("attach refused")},
        {"start refused", {.failStart = "no monitor"}, false, startFailed("no monitor")},
        {"held start refused", {.holdStart = true}, false, startFailed("late refusal")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        streams.next = c.script;
        session->start();
        drain();
        if (c.endFilters) {
            // Ends the filter stream before it has given a filter, so the start has no display to
            // grab.
            filters->producer->finish();
            drain();
        } else {
            hand(kWide);
            if (c.script.holdStart) {
                streams.last()->finishStart("late refusal");
                drain();
            }
        }
        EXPECT_EQ(states, (std::vector{kActivating, c.expected}));
        // Attaching the output comes before starting the grab, so a refused attach leaves no start
        // on record.
        if (c.script.failAttach) EXPECT_TRUE(streams.last()->record().calls.empty());
    }
    // Idle again: a new start runs.
    states.clear();
    // Clears the last row's script, whose held start would keep the new grab from running.
    streams.next = {};
    session->start();
    drain();
    hand(kSide);
    EXPECT_EQ(states, (std::vector{kActivating, kRunning}));
}

// A desktop whose screen cannot be grabbed (a Wayland session's XWayland):
// the start fails with the grab's reason, as any refused start does.
TEST_F(SessionFixture, AGrabThatCannotStartEndsTheStartWithItsReason) {
    // Uses the fixture's filters and executor. The fixture's own session is never started in this
    // test, so the filter handed over below goes to this one.
    auto refused = ScreenCaptureStreamSession::make(
        {filters, {ScreenCaptureConfiguration::Video{5, true, std::nullopt, 3, fourCharCode("BGRA")}},
         std::make_shared<NativeSizeCompositor>(), displaycapture::makeUnavailableCaptureStreamFactory("no picture here"),
         executor, executor});
    std::vector<ScreenCaptureState> seen;
    spawn(executor, [&seen, stream = refused->sharedState()]() mutable -> Task<void> {
        while (auto state = co_await stream.next()) seen.push_back(*state);
    });
    refused->start();
    drain();
    hand(kWide);
    EXPECT_EQ(seen, (std::vector{kActivating, startFailed("no picture here")}));
}

TEST_F(SessionFixture, GrabsThatEndOnTheirOwnMapToStopReasons) {
    struct Case {
        const char* name;
        std::optional<CaptureStreamError> error;  // none: became inactive
        ScreenCaptureState expected;
        // A grab that reports an error has already ended, so the session does not call stop on it.
        // One that only became inactive is still stopped by the session, hence the extra call in
        // the last row.
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"server lost", CaptureStreamError(CaptureStreamError::Kind::connectionLost, "gone"), kStoppedSystem, {"start"}},
        {"taken down", CaptureStreamError(CaptureStreamError::Kind::systemStopped, "taken"), kStoppedSystem, {"start"}},
        {"other", CaptureStreamError(CaptureStreamError::Kind::other, "bad reply"),
         stopped({StopReason::Failed{{ScreenCaptureError::Kind::streamStopped, "bad reply"}}}),
         {"start"}},
        {"monitor gone", std::nullopt, kStoppedSystem, {"start", "stop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        auto stream = running();
        if (c.error) {
            stream->failWhileRunning(*c.error);
        } else {
            stream->becomeInactive();
        }
        drain();
        EXPECT_EQ(states, (std::vector{kActivating, kRunning, c.expected}));
        EXPECT_EQ(stream->record().calls, c.calls);
        // A second report of the same grab changes nothing.
        stream->becomeInactive();
        drain();
        EXPECT_EQ(states.size(), 3u);
    }
}

TEST_F(SessionFixture, AGrabOfAnEarlierStartCannotStopTheCurrentOne) {
    // Kept so that the old grab can still report after the session has moved on to a new one.
    auto first = running();
    stop();
    states.clear();
    session->start();
    drain();
    hand(kSide);
    // The session has to tell which grab a report comes from. Taken as news of the current grab,
    // this one would add a Failed state.
    first->failWhileRunning(CaptureStreamError(CaptureStreamError::Kind::other, "late"));
    drain();
    EXPECT_EQ(states, (std::vector{kActivating, kRunning}));
}

TEST_F(SessionFixture, ANewFilterRetargetsTheRunningGrab) {
    auto stream = running();
    hand(kSide);
    const auto record = stream->record();
    // The running grab is kept and gets its new target first, then the size to match, here 1024
    // for the second display. No second grab is made and no state is published.
    EXPECT_EQ(record.calls, (std::vector<std::string>{"start", "filter", "configuration"}));
    EXPECT_EQ(record.filter, filterOf(kSide));
    EXPECT_EQ(record.configuration.width, 1024);
    EXPECT_EQ(states, (std::vector{kActivating, kRunning}));
    EXPECT_EQ(streams.made().size(), 1u);
}

TEST_F(SessionFixture, AFailedRetargetIsLoggedAndTheGrabRunsOn) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    // Set before the session runs, since the script is read when the grab is made, long before the
    // update that fails.
    streams.next.failFilterUpdate = "monitor vanished";
    auto stream = running();
    hand(kSide);
    // The configuration call is missing because a failed filter update ends the retarget there.
    // The grab keeps the old filter together with the size that fits it.
    EXPECT_EQ(stream->record().calls, (std::vector<std::string>{"start", "filter"}));
    EXPECT_EQ(stream->record().filter, filterOf(kWide));
    EXPECT_EQ(log->lines(), (std::vector<std::string>{"ScreenCaptureSession: retarget failed: monitor vanished"}));
    EXPECT_EQ(states, (std::vector{kActivating, kRunning}));
}

TEST_F(SessionFixture, OnlyCompleteFramesWithPixelsReachTheOutputs) {
    auto stream = running();
    // Three pixels of 4 bytes make a row of 12 bytes, and two rows make 24, exactly what the
    // complete frame claims.
    const std::vector<std::uint8_t> pixels(4 * 3 * 2, 0x7f);
    CaptureStreamFrame complete{CaptureStreamFrame::Status::complete, pixels, 3, 2, 12};
    complete.presentationTime = 99;
    struct Case {
        const char* name;
        CaptureStreamFrame frame;
        bool delivered;
    };
    // Changes one thing in a copy of the complete frame, so a row that is not delivered can have
    // only that one cause.
    auto with = [&](auto change) {
        auto frame = complete;
        change(frame);
        return frame;
    };
    // With height 3 a frame would need 3 * 12 = 36 bytes but has 24. With 8 bytes per row, three
    // pixels of 4 bytes do not fit, as they need 12.
    const Case cases[] = {
        {"complete", complete, true},
        {"idle", with([](auto& f) { f.status = CaptureStreamFrame::Status::idle; }), false},
        {"blank", with([](auto& f) { f.status = CaptureStreamFrame::Status::blank; }), false},
        {"no status", with([](auto& f) { f.status.reset(); }), false},
        {"short pixels", with([](auto& f) { f.height = 3; }), false},
        {"rows too narrow", with([](auto& f) { f.bytesPerRow = 8; }), false},
        {"no size", with([](auto& f) { f.width = 0; }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frames.clear();
        stream->deliver(c.frame);
        drain();
        ASSERT_EQ(frames.size(), c.delivered ? 1u : 0u);
    }
    frames.clear();
    stream->deliver(complete);
    drain();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].width(), 3);
    EXPECT_EQ(frames[0].height(), 2);
    // The delivered frame set no content rectangle and no scales, so these are the values an
    // output sees when the grab leaves them out.
    EXPECT_EQ(frames[0].contentRect, ScreenRect{});
    EXPECT_EQ(frames[0].contentScale, 1.0);
    EXPECT_EQ(frames[0].scaleFactor, 1.0);
    EXPECT_EQ(frames[0].presentationTime, 99);
    EXPECT_EQ(frames[0].pixelBuffer.data.data(), complete.pixels.data());  // shared, not copied
}

// The other tests compare whole states, so they can tell one failure text from another only if
// equality looks at the text as well as the case.
TEST(ScreenCaptureStates, EqualityComparesCaseAndReason) {
    EXPECT_EQ(startFailed("a"), startFailed("a"));
    EXPECT_NE(startFailed("a"), startFailed("b"));
    EXPECT_NE(kStoppedUser, kStoppedSystem);
    EXPECT_EQ(kActivating, kActivating);
}

}  // namespace
}  // namespace lumora::screencapture
