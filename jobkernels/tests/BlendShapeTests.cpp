// Face blend-shape playback: the spring-spliced queue with its idle fallback and remaps, and
// the writer of one stored frame.
#include "tests/KernelHarness.h"
#include "jobkernels/BlendShapes.h"

#include <gtest/gtest.h>

namespace jobkernels::testing {
namespace {

// An engine with one float property per channel ("shape<c>") and handles in channel order.
struct Face {
    // Each property starts at -1, which no expected output in these tests equals, so a channel
    // left alone can be told from one written as 0.
    explicit Face(int channels) {
        for (int c = 0; c < channels; ++c) {
            engine.addProperty("shape" + std::to_string(c), kPropertyBindFloat, -1);
            handles.push_back(engine.bindProperty("shape" + std::to_string(c)));
            // Identity mapping, channel c to handle c; BadSizesAbortNamingTheField later points
            // one entry past the handles.
            indices.push_back(c);
        }
    }
    // Looks the property up by name rather than through a handle, so it still reads the right
    // channel after a test has spoiled the handle.
    float value(int c) const { return engine.propertyValue("shape" + std::to_string(c)); }
    engine::JobEngine engine;
    std::vector<PropertyStreamHandle> handles;
    std::vector<int32_t> indices;
};

// Flattens frame by frame: the value of channel c in frame f lands at f * channels + c, so two
// frames of two channels give f0c0, f0c1, f1c0, f1c1. The callback is a plain function pointer, so
// a lambda passed here cannot capture anything.
std::vector<float> framesOf(int count, int channels, float (*value)(int frame, int channel)) {
    std::vector<float> out;
    for (int f = 0; f < count; ++f)
        for (int c = 0; c < channels; ++c) out.push_back(value(f, c));
    return out;
}

// Sets up a job that is ready to play the queued frames at the given clock. Its arrays, lists and
// cells come from the Memory passed in, which the tests declare first so that it is destroyed
// after the player.
struct Player {
    Player(Memory& memory, Face& face, int channels, std::vector<float> queued, float clock) {
        job.propertyHandles = memory.array(face.handles);
        job.propertyIndices = memory.array(face.indices);
        job.frames = memory.list(queued);
        job.pendingFrames = memory.list<float>();
        job.extraFrames = memory.list<float>();
        job.pendingExtraFrames = memory.list<float>();
        job.playedFrames = memory.list<float>();
        job.playedExtraFrames = memory.list<float>();
        job.playing = true;
        job.frameInterval = 0.5f;
        job.transitionHalflife = 1.0f;
        job.channelCount = channels;
        job.extraCount = 0;
        // Well above the four frames that ClockPastSeveralFramesSkipsToTheRightOne counts in the
        // played list, so that count is not cut by the history limit.
        job.historyFrames = 100;
        job.interruptRequested = memory.cell(false);
        job.autoInterrupted = memory.cell(false);
        job.time = memory.cell(clock);
        job.currentValues = memory.zeros<float>(size_t(channels));
        job.nextValues = memory.zeros<float>(size_t(channels));
        job.transitionOffsets = memory.zeros<float>(size_t(channels));
        job.transitionVelocities = memory.zeros<float>(size_t(channels));
        job.remapEnabled = memory.cell(false);
    }
    // Value-initialised, so fields the constructor does not mention hold no garbage. One of them
    // is initialised, which a test sets itself when it wants to start in the middle of playback.
    BlendShapesAnimationJob job{};
};

// An empty result means the kernel ran to its end; a record means it aborted. That is why success
// reads as ASSERT_FALSE(run(...)).
std::optional<engine::AbortRecord> run(BlendShapesAnimationJob& job, Face& face) {
    return engine::evaluate(kernel("BlendShapesAnimationJob"), &job, face.engine.stream());
}

TEST(BlendShapesAnimationJob, SpringConstantsAreSetOnce) {
    Face face(2);
    Memory memory;
    Player p(memory, face, 2, framesOf(10, 2, [](int, int) { return 0.5f; }), 0);
    ASSERT_FALSE(run(p.job, face));
    // 4 · ln 2 = 2.7725887, for the half-life of 1 that Player sets.
    EXPECT_NEAR(p.job.damping, 2.7725887f, 1e-6f);
    // Damping times the frame interval: 2.7725887 · 0.5.
    EXPECT_NEAR(p.job.dampingStep, 1.3862944f, 1e-6f);
    // A rational approximation of exp(-x) at x = dampingStep. The exact value would be 0.25; the
    // polynomial gives 0.2541, so the expectation has to use the same polynomial.
    EXPECT_NEAR(p.job.decay, 1.0f / (1 + 1.3862944f + 0.48f * 1.3862944f * 1.3862944f +
                                     0.235f * 1.3862944f * 1.3862944f * 1.3862944f), 1e-6f);
    EXPECT_NEAR(p.job.decay, 0.2541f, 1e-4f);
    EXPECT_TRUE(p.job.initialised);
    // A half-life changed after the first run has no effect: the constants are kept once
    // initialised is set. Recomputing would give 2.7725887 / 5, about 0.55.
    p.job.transitionHalflife = 5;
    ASSERT_FALSE(run(p.job, face));
    EXPECT_NEAR(p.job.damping, 2.7725887f, 1e-6f);
}

// With two frames left the job interrupts itself and queues a blend towards the neutral face.
// autoInterrupted reports this, while interruptRequested, the outside request, stays false.
TEST(BlendShapesAnimationJob, TwoFramesLeftSpliceInSixtyNeutralFrames) {
    Face face(2);
    Memory memory;
    Player p(memory, face, 2, framesOf(2, 2, [](int f, int c) { return 0.2f + 0.1f * float(f) + 0.01f * float(c); }), 0);
    ASSERT_FALSE(run(p.job, face));
    EXPECT_TRUE(p.job.autoInterrupted.data[0]);
    EXPECT_FALSE(p.job.interruptRequested.data[0]);
    // Twenty frames entered; the first was played at once, forty wait.
    EXPECT_EQ(p.job.pendingFrames.header->length, 40 * 2);
    // Twenty frames moved into the queue, less the one played in this run.
    EXPECT_EQ(p.job.frames.header->length, 19 * 2);
    // The first spliced frame carries the whole offset: it equals the old queue's frame 1.
    EXPECT_NEAR(p.job.currentValues.data[0], 0.3f, 1e-6f);
    EXPECT_NEAR(p.job.currentValues.data[1], 0.31f, 1e-6f);
    // Weights are stored as fractions and written as percentages: 0.3 becomes 30.
    EXPECT_NEAR(face.value(0), 30.0f, 1e-4f);
    // The offset then decays one spring step per frame.
    const float offset = 0.3f, velocity = 0.1f;
    // The velocity is the plain difference between the old queue's two frames, 0.3 - 0.2, not
    // divided by the interval. So h = 0.1 + 0.3 · 2.7725887 = 0.9318, and the next frame is 0.2541
    // · (0.3 + 0.9318 · 0.5), about 0.195.
    const float h = velocity + offset * p.job.damping;
    // If the list were empty, -1 would stand in, so the test fails instead of reading past the
    // data.
    EXPECT_NEAR(p.job.frames.header->length > 0 ? static_cast<float*>(p.job.frames.header->data)[0] : -1,
                p.job.decay * (offset + h * 0.5f), 1e-5f);
}

// Frame k is due at 1.0 + 0.5k and the clock is at 2.75. Frames 0 to 3 are therefore consumed in
// one run; frame 3 (due 2.5) becomes the current one and frame 4 (due 3.0) the next.
TEST(BlendShapesAnimationJob, ClockPastSeveralFramesSkipsToTheRightOne) {
    Face face(2);
    Memory memory;
    Player p(memory, face, 2, framesOf(10, 2, [](int f, int) { return 0.05f * float(f); }), 1.0f + 3.5f * 0.5f);
    // Marks the first-run setup as done, so the run continues from the two times set below.
    p.job.initialised = true;
    p.job.nextFrameTime = 1.0f;
    p.job.lastFrameTime = 0.5f;
    ASSERT_FALSE(run(p.job, face));
    EXPECT_FLOAT_EQ(p.job.currentValues.data[0], 0.15f);
    EXPECT_EQ(p.job.playedFrames.header->length, 4 * 2);
    EXPECT_FLOAT_EQ(p.job.lastFrameTime, 2.5f);
    EXPECT_FLOAT_EQ(p.job.nextFrameTime, 3.0f);
    EXPECT_FLOAT_EQ(p.job.nextValues.data[0], 0.2f);
    // Halfway from frame 3 to frame 4.
    EXPECT_NEAR(face.value(0), 17.5f, 1e-4f);
}

// Ten frames starting at 1.0 end at 5.5, long before the clock at 100. The job then writes zeros,
// which differs from not playing, where the properties keep their old values.
TEST(BlendShapesAnimationJob, ClockPastTheQueueWritesZeros) {
    Face face(3);
    Memory memory;
    Player p(memory, face, 3, framesOf(10, 3, [](int, int) { return 0.7f; }), 100.0f);
    p.job.initialised = true;
    p.job.nextFrameTime = 1.0f;
    p.job.lastFrameTime = 0.5f;
    ASSERT_FALSE(run(p.job, face));
    EXPECT_EQ(p.job.frames.header->length, 0);
    // A negative time means that no next frame is scheduled.
    EXPECT_EQ(p.job.nextFrameTime, -1.0f);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(face.value(c), 0.0f);
}

TEST(BlendShapesAnimationJob, NotPlayingEmptiesTheListsAndWritesNothing) {
    Face face(2);
    Memory memory;
    Player p(memory, face, 2, framesOf(10, 2, [](int, int) { return 0.7f; }), 0);
    p.job.playing = false;
    // Given some content so that the emptying can be observed.
    p.job.playedFrames = memory.list(std::vector<float>{1, 2});
    ASSERT_FALSE(run(p.job, face));
    EXPECT_EQ(p.job.frames.header->length, 0);
    EXPECT_EQ(p.job.playedFrames.header->length, 0);
    EXPECT_EQ(face.value(0), -1.0f);
}

// The stepped cases map the input into the range and drop to a whole step: (0.5 - 0.2) / 0.6 =
// 0.5, times 3 steps is 1.5, so step 1 of 3 gives 33.3. Inputs outside the range give 0 or 100,
// and a range of zero width gives 100 at its limit without dividing by zero.
TEST(BlendShapesAnimationJob, RemapsShapeTheWrittenValue) {
    struct Case {
        const char* name;
        BlendShapeRemap remap;
        float input; // the weight the frame carries
        float expected;
    } cases[] = {
        {"stepped middle", {1, 0, {}, 0.2f, 0.8f, 3, 0, 0}, 0.5f, 100.0f / 3},
        {"stepped below", {1, 0, {}, 0.2f, 0.8f, 3, 0, 0}, 0.1f, 0},
        {"stepped above", {1, 0, {}, 0.2f, 0.8f, 3, 0, 0}, 0.9f, 100},
        {"stepped without a range", {1, 2, {}, 0.5f, 0.5f, 3, 0, 0}, 0.5f, 100},
        {"curve of four samples", {1, 1, {}, 0, 0, 0, 0, 4}, 0.5f, 62.5f},
        {"curve of one sample", {1, 1, {}, 0, 0, 0, 2, 1}, 0.5f, 75},
        {"curve without samples clamps", {1, 1, {}, 0, 0, 0, 0, 0}, 0.5f, 50},
        {"disabled remap passes through", {0, 1, {}, 0, 0, 0, 0, 4}, 0.5f, 50},
    };
    for (const auto& c : cases) {
        Face face(1);
        Memory memory;
        Player p(memory, face, 1, framesOf(10, 1, [](int, int) { return 0.0f; }), 0);
        // The weight is filled in here because the lambda given to framesOf cannot capture c.
        for (size_t i = 0; i < 10; ++i) static_cast<float*>(p.job.frames.header->data)[i] = c.input;
        // The switch for the whole job. The channel's own flag, first in the remap, must be set
        // too; the disabled case clears only that one.
        p.job.remapEnabled.data[0] = true;
        p.job.channelRemaps = memory.array(std::vector<BlendShapeRemap>{c.remap});
        // The last two remap values are the start and count within this table. Four samples at 0.5
        // give position 0.5 · 3 = 1.5, midway between 0.5 and 0.75, hence 62.5. Start 2 with count
        // 1 gives the constant 0.75.
        p.job.remapCurves = memory.array(std::vector<float>{0, 0.5f, 0.75f, 1});
        ASSERT_FALSE(run(p.job, face)) << c.name;
        EXPECT_NEAR(face.value(0), c.expected, 1e-3f) << c.name;
    }
}

// Each case breaks one size or index, and the message must name the array that would be overrun.
// An index of 7 into two handles is thus reported as propertyHandles, although the bad number sits
// in propertyIndices.
TEST(BlendShapesAnimationJob, BadSizesAbortNamingTheField) {
    struct Case {
        const char* field;
        void (*spoil)(BlendShapesAnimationJob&);
    } cases[] = {
        {"propertyIndices", [](BlendShapesAnimationJob& j) { j.propertyIndices.length = 1; }},
        {"propertyHandles", [](BlendShapesAnimationJob& j) { j.propertyIndices.data[1] = 7; }},
        {"currentValues", [](BlendShapesAnimationJob& j) { j.currentValues.length = 1; }},
        {"channelCount", [](BlendShapesAnimationJob& j) { j.channelCount = -2; }},
        {"remapCurves",
         [](BlendShapesAnimationJob& j) {
             j.remapEnabled.data[0] = true;
             // Start 3 plus count 4 reaches 7, past the four curve samples.
             j.channelRemaps.data[0] = {1, 1, {}, 0, 0, 0, 3, 4};
         }},
    };
    for (const auto& c : cases) {
        Face face(2);
        Memory memory;
        Player p(memory, face, 2, framesOf(10, 2, [](int, int) { return 0.5f; }), 0);
        // Supplied in each case so that the last one has a remap to change; remapEnabled stays
        // false in the others.
        p.job.channelRemaps = memory.array(std::vector<BlendShapeRemap>{{}, {}});
        p.job.remapCurves = memory.array(std::vector<float>{0, 0.5f, 0.75f, 1});
        c.spoil(p.job);
        const auto abort = run(p.job, face);
        ASSERT_TRUE(abort) << c.field;
        EXPECT_EQ(abort->kind, "System.IndexOutOfRangeException") << c.field;
        EXPECT_NE(abort->message.find(c.field), std::string::npos) << abort->message;
    }
}

TEST(BlendShapesAnimationJob, PropertyChecks) {
    struct Case {
        const char* name;
        void (*spoil)(engine::JobEngine&, PropertyStreamHandle&);
        const char* message; // null: written
    } cases[] = {
        {"stale binding version resolves", [](engine::JobEngine& e, PropertyStreamHandle&) { e.rebind(); }, nullptr},
        {"non-float property",
         [](engine::JobEngine& e, PropertyStreamHandle& h) { h = e.bindProperty("flag"); },
         "SetValue type doesn't match PropertyStreamHandle bound type."},
        {"unbound", [](engine::JobEngine&, PropertyStreamHandle& h) { h.bindType = 0; },
         "The PropertyStreamHandle is invalid. Please use proper function to create the handle."},
        {"handle index -1", [](engine::JobEngine&, PropertyStreamHandle& h) { h.handleIndex = -1; },
         "The PropertyStreamHandle is invalid. Please use proper function to create the handle."},
        {"missing from the stream",
         [](engine::JobEngine& e, PropertyStreamHandle& h) {
             h = e.bindProperty("gone");
             // Claims a float binding, so the type mismatch is not what gets reported and the
             // failed lookup is.
             h.bindType = kPropertyBindFloat;
         },
         "The PropertyStreamHandle cannot be resolved."},
    };
    for (const auto& c : cases) {
        Face face(1);
        face.engine.addProperty("flag", 6);
        Memory memory;
        Player p(memory, face, 1, framesOf(10, 1, [](int, int) { return 0.5f; }), 0);
        // Changes the handle in the job's array after the player is built, since that is the one
        // the kernel reads.
        c.spoil(face.engine, p.job.propertyHandles.data[0]);
        const auto abort = run(p.job, face);
        if (c.message == nullptr) {
            EXPECT_FALSE(abort) << c.name;
            EXPECT_NEAR(face.value(0), 50, 1e-4f) << c.name;
        } else {
            ASSERT_TRUE(abort) << c.name;
            EXPECT_EQ(abort->kind, "System.InvalidOperationException") << c.name;
            EXPECT_EQ(abort->message, c.message) << c.name;
        }
    }
}

// The time is scaled by frames - 1 and one whole stored frame is written, without blending: 0.5 ·
// 9 = 4.5 shows frame 4, and 1.0 shows frame 9, the last. A time outside 0 to 1, a disabled job or
// an empty list writes nothing and does not abort.
TEST(BlendShapeWriteJob, WritesTheStoredFrameAtTheNormalizedTime) {
    struct Case {
        float normalizedTime;
        bool enabled;
        int frames;
        int expectedFrame; // −1: nothing written
    } cases[] = {{0.5f, true, 10, 4}, {1.0f, true, 10, 9}, {0.0f, true, 10, 0}, {1.5f, true, 10, -1},
                 {-0.1f, true, 10, -1}, {0.5f, false, 10, -1}, {0.5f, true, 0, -1}};
    for (const auto& c : cases) {
        Face face(kBlendShapesCount);
        Memory memory;
        BlendShapeWriteJob job{};
        job.propertyHandles = memory.array(face.handles);
        job.propertyIndices = memory.array(face.indices);
        job.frames = memory.list(framesOf(c.frames, kBlendShapesCount, [](int f, int ch) { return frameValue(f, ch); }));
        job.normalizedTime = memory.cell(c.normalizedTime);
        job.enabled = c.enabled;
        ASSERT_FALSE(engine::evaluate(kernel("BlendShapeWriteJob"), &job, face.engine.stream()));
        for (int ch : {0, 51}) {
            // -1 is the value Face gave the property, so it proves that the channel was not
            // touched.
            const float expected = c.expectedFrame < 0 ? -1.0f : frameValue(c.expectedFrame, ch) * 100;
            EXPECT_NEAR(face.value(ch), expected, 1e-4f) << c.normalizedTime;
        }
    }
}

} // namespace
} // namespace jobkernels::testing
