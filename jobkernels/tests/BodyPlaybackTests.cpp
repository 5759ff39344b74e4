// Baked body motion onto the rig: the per-bone driver, sampling by normalized time, and the
// frame queue played against the clock.
#include "tests/KernelHarness.h"
#include "jobkernels/BodyPlayback.h"

#include <gtest/gtest.h>

#include <cmath>

namespace jobkernels::testing {
namespace {

constexpr float kEps = 1e-4f;

// Frame f of a motion: hips at (f, 0, 0), every bone turned f·10° about X (X is kept by the basis change).
Vector3 hipsAt(int frame) { return {float(frame), 0, 0}; }
Quaternion turnAt(float frame) { return engine::angleAxis(frame * 10, {1, 0, 0}); }

// Signed angle in degrees for a rotation about the X axis. Axis and angle can describe a turn of
// -30° as 30° about -X, so the sign is taken from the axis. For other axes the result has no
// meaning.
float turnOfX(Quaternion q) {
    Vector3 axis;
    float angle;
    engine::toAxisAngleRad(q, axis, angle);
    return angle * 180.0f / 3.14159265f * (axis.x < 0 ? -1 : 1);
}

// --- TransformHandleDriverJob -----------------------------------------------------------

struct SampledMotion {
    // Builds a motion of whole frames in the layout the job reads: three floats per frame for the
    // hips, and one quaternion per bone per frame, with the bones of a frame side by side. Bone b
    // of frame f is at f * bones + b.
    SampledMotion(Memory& memory, engine::JobEngine& e, int bones, int frames, float normalizedTime) {
        std::vector<TransformHandleDriver> drivers(size_t(bones), identityDriver());
        std::vector<TransformStreamHandle> targets;
        for (int b = 0; b < bones; ++b) targets.push_back(e.bindTransform("bone" + std::to_string(b)));
        std::vector<float> positions;
        std::vector<Quaternion> rotations;
        for (int f = 0; f < frames; ++f) {
            positions.insert(positions.end(), {float(f), 0, 0});
            for (int b = 0; b < bones; ++b) rotations.push_back(turnAt(float(f)));
        }
        job.drivers = memory.array(drivers);
        job.targets = memory.array(targets);
        job.positions = memory.list(positions);
        job.frameRotations = memory.list(rotations);
        job.normalizedTime = memory.cell(normalizedTime);
        // The per-bone work arrays need one entry per driver; ShortArraysAbortNamingTheField shows
        // the abort when toRotations is shorter.
        job.fromRotations = memory.zeros<Quaternion>(size_t(bones));
        job.toRotations = memory.zeros<Quaternion>(size_t(bones));
        job.blendedRotations = memory.zeros<Quaternion>(size_t(bones));
        job.blendedRootPosition = memory.zeros<Vector3>(1);
    }
    TransformHandleDriverJob job{};
};

// The sample position is normalizedTime · (frames - 1): 0.625 · 4 = 2.5 blends frames 2 and 3
// equally. At 1.0 it lands on frame 4, which has no successor, and a single frame serves any time
// in range. Times outside 0 to 1 and an empty motion leave the bones alone.
TEST(TransformHandleDriverJob, SamplesTheFramesAroundTheNormalizedTime) {
    struct Case {
        int frames;
        float normalizedTime;
        float expectedFrame; // fractional: interpolated
        bool writes;
    } cases[] = {
        {5, 1.0f, 4, true},    {5, 0.5f, 2, true},  {5, 0.0f, 0, true},  {5, 0.625f, 2.5f, true},
        {1, 0.7f, 0, true},    {5, 1.01f, 0, false}, {5, -0.1f, 0, false}, {0, 0.5f, 0, false},
    };
    for (const auto& c : cases) {
        Rig rig(2);
        Memory memory;
        SampledMotion motion(memory, rig.engine, 2, c.frames, c.normalizedTime);
        // A value the motion never produces, so an untouched root can be recognised.
        rig.engine.bone(0).localPosition = {9, 9, 9};
        ASSERT_FALSE(engine::evaluate(kernel("TransformHandleDriverJob"), &motion.job, rig.engine.stream()));
        const std::string where = std::to_string(c.frames) + " frames at " + std::to_string(c.normalizedTime);
        if (!c.writes) {
            EXPECT_EQ(rig.engine.bone(0).localPosition.x, 9) << where;
            continue;
        }
        EXPECT_NEAR(motion.job.blendedRootPosition.data[0].x, c.expectedFrame, kEps) << where;
        // The basis change negates X, so the bone shows the opposite of the blended root position,
        // which is stored before that change. Turns about X keep their sign.
        EXPECT_NEAR(rig.engine.bone(0).localPosition.x, -c.expectedFrame, kEps) << where;
        EXPECT_NEAR(turnOfX(rig.engine.bone(1).localRotation), c.expectedFrame * 10, 1e-2f) << where;
        // Every bone but the root takes its driver's default position.
        EXPECT_EQ(rig.engine.bone(1).localPosition.y, 0) << where;
    }
}

// Feeds the position (1, 2, 3) through one driver. The basis change makes it (-1, 2, 3), which is
// then turned, weighted and added to the driver's target position. The target rotation in the
// table is 90° about Z, taking (-1, 2, 3) to (-2, -1, 3).
TEST(TransformHandleDriverJob, DriverMapsPositionAndRotation) {
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* name;
        void (*setUp)(TransformHandleDriver&);
        Vector3 expectedPosition;
    } cases[] = {
        {"identity", [](TransformHandleDriver&) {}, {-1, 2, 3}},
        {"target offset", [](TransformHandleDriver& d) { d.targetPosition = {10, 0, 0}; }, {9, 2, 3}},
        {"weights keep only y",
         [](TransformHandleDriver& d) {
             d.targetPosition = {10, 20, 30};
             // Weights scale the motion but not the target: x = 10 + 0 · (-1) = 10 and y = 20 + 1
             // · 2 = 22.
             d.positionWeights = {0, 1, 0};
         },
         {10, 22, 30}},
        {"downscale scales the whole sum",
         [](TransformHandleDriver& d) {
             d.targetPosition = {100, 0, 0};
             // The factor 0.01 is applied after the target is added: (100 - 1) · 0.01 = 0.99.
             // Scaling the motion alone would give 99.99.
             d.downscalePosition = true;
         },
         {0.99f, 0.02f, 0.03f}},
        {"target rotation turns the position",
         [](TransformHandleDriver& d) { d.targetRotation = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}; },
         {-2, -1, 3}},
        {"source position adds before the basis",
         [](TransformHandleDriver& d) { d.sourcePosition = {0, 0, 1}; }, {-1, 2, 4}},
    };
    (void)h;
    for (const auto& c : cases) {
        Rig rig(1);
        Memory memory;
        // One bone and one frame at time 0, so no blending takes part in the result.
        SampledMotion motion(memory, rig.engine, 1, 1, 0);
        // Three different components, so that a swapped or wrongly negated axis shows up.
        motion.job.positions = memory.list(std::vector<float>{1, 2, 3});
        c.setUp(motion.job.drivers.data[0]);
        ASSERT_FALSE(engine::evaluate(kernel("TransformHandleDriverJob"), &motion.job, rig.engine.stream()));
        const Vector3 p = rig.engine.bone(0).localPosition;
        EXPECT_NEAR(p.x, c.expectedPosition.x, kEps) << c.name;
        EXPECT_NEAR(p.y, c.expectedPosition.y, kEps) << c.name;
        EXPECT_NEAR(p.z, c.expectedPosition.z, kEps) << c.name;
    }
}

// The job must abort and name the field instead of reading beyond it. A null data pointer for
// normalizedTime is reported with the same exception kind as an array that is too short.
TEST(TransformHandleDriverJob, ShortArraysAbortNamingTheField) {
    struct Case {
        const char* field;
        void (*spoil)(TransformHandleDriverJob&);
    } cases[] = {
        {"targets", [](TransformHandleDriverJob& j) { j.targets.length = 1; }},
        {"toRotations", [](TransformHandleDriverJob& j) { j.toRotations.length = 1; }},
        {"frameRotations", [](TransformHandleDriverJob& j) { j.frameRotations.header->length -= 1; }},
        {"blendedRootPosition", [](TransformHandleDriverJob& j) { j.blendedRootPosition.length = 0; }},
        {"normalizedTime", [](TransformHandleDriverJob& j) { j.normalizedTime.data = nullptr; }},
    };
    for (const auto& c : cases) {
        Rig rig(2);
        Memory memory;
        // Two bones and three frames need six rotations, so one less is already too few. The time
        // of 0.5 is in range; outside it the job would write nothing.
        SampledMotion motion(memory, rig.engine, 2, 3, 0.5f);
        c.spoil(motion.job);
        const auto abort = engine::evaluate(kernel("TransformHandleDriverJob"), &motion.job, rig.engine.stream());
        ASSERT_TRUE(abort) << c.field;
        EXPECT_EQ(abort->kind, "System.IndexOutOfRangeException");
        EXPECT_NE(abort->message.find(c.field), std::string::npos) << abort->message;
    }
}

// --- CharacterAnimationJob --------------------------------------------------------------

constexpr int kBones = 3;

// Playback caught between two runs: a pair of frames already taken from the queue, plus the frames
// that follow. Time stays in the caller's hands, so each test chooses how far the clock is ahead
// of the pair.
struct Playback {
    // Queues frames first … first + count − 1; the pair holds frames 0 and 1 at fromTime, toTime.
    Playback(Memory& memory, engine::JobEngine& e, int first, int count, float fromTime, float toTime,
             float nextFrameTime, float clock, int historyFrames = 8) {
        std::vector<TransformHandleDriver> drivers(kBones, identityDriver());
        std::vector<TransformStreamHandle> targets;
        for (int b = 0; b < kBones; ++b) targets.push_back(e.bindTransform("bone" + std::to_string(b)));
        std::vector<float> positions, rotations;
        // The tests pass first = 2, so the queue continues directly after frames 0 and 1 of the
        // pair.
        for (int f = first; f < first + count; ++f) {
            positions.insert(positions.end(), {hipsAt(f).x, 0, 0});
            for (int b = 0; b < kBones; ++b) {
                const Quaternion q = turnAt(float(f));
                // Rotations are stored here as loose floats, four per bone, so one frame takes 4 ·
                // kBones = 12 entries.
                rotations.insert(rotations.end(), {q.x, q.y, q.z, q.w});
            }
        }
        job.drivers = memory.array(drivers);
        job.targets = memory.array(targets);
        job.bakedPositions = memory.list(positions);
        job.bakedRotations = memory.list(rotations);
        // Starts with the same content as bakedRotations. The two lists must lose frames together,
        // which SkippingAheadSetsTheTimesOfThePair checks by their lengths.
        job.correctedRotations = memory.list(rotations);
        job.positionHistory = memory.list<float>();
        job.rotationHistory = memory.list<float>();
        job.framesRead = memory.cell<int32_t>(0);
        job.nextFrameTime = memory.cell(nextFrameTime);
        job.time = memory.cell(clock);
        job.fromPosition = hipsAt(0);
        job.toPosition = hipsAt(1);
        std::vector<float> from, to;
        for (int b = 0; b < kBones; ++b) {
            const Quaternion q0 = turnAt(0), q1 = turnAt(1);
            from.insert(from.end(), {q0.x, q0.y, q0.z, q0.w});
            to.insert(to.end(), {q1.x, q1.y, q1.z, q1.w});
        }
        job.fromRotations = memory.array(from);
        job.toRotations = memory.array(to);
        job.fromTime = fromTime;
        job.toTime = toTime;
        // A quarter second, which floats hold exactly, so the sums of frame times in the tests
        // carry no rounding error.
        job.frameInterval = 0.25f;
        job.historyFrames = historyFrames;
        job.blendedRotations = memory.zeros<Quaternion>(kBones);
        job.blendedRootPosition = memory.zeros<Vector3>(1);
    }
    CharacterAnimationJob job{};
};

// Four queued frames are enough to start reading, three are not. Starting takes frames 2 and 3 as
// the pair, due at 0.0 and 0.25, so the clock at 0.125 shows 2.5. With too few frames the pair
// stays, and the later frame is shown when the pair has no times or the clock has passed it.
TEST(CharacterAnimationJob, PairFollowsTheClock) {
    struct Case {
        const char* name;
        int first, queued;
        float fromTime, toTime, nextFrameTime, clock;
        float expectedFrom, expectedTo; // frame numbers of the pair afterwards
        // For example, the clock at 1.125 between 1.0 and 1.25 gives 0.5, and at 1.75, the time of
        // frame 3, it gives exactly 3.
        float expectedPlayed;           // the frame the bones show
        int expectedRead;
    } cases[] = {
        {"halfway between the pair", 2, 10, 1.0f, 1.25f, 1.5f, 1.125f, 0, 1, 0.5f, 0},
        {"three queued, no frame yet: the record's pair", 2, 3, -1.0f, -1.0f, 0.0f, 0.125f, 0, 1, 1, 0},
        {"four queued start reading", 2, 4, -1.0f, -1.0f, 0.0f, 0.125f, 2, 3, 2.5f, 2},
        {"skips ahead to the clock", 2, 10, 1.0f, 1.25f, 1.5f, 1.75f, 2, 3, 3, 2},
        {"two queued, clock far ahead: holds the later frame", 2, 2, 1.0f, 1.25f, 1.5f, 9.0f, 0, 1, 1, 0},
    };
    for (const auto& c : cases) {
        Rig rig(kBones);
        Memory memory;
        Playback play(memory, rig.engine, c.first, c.queued, c.fromTime, c.toTime, c.nextFrameTime, c.clock);
        const auto abort = engine::evaluate(kernel("CharacterAnimationJob"), &play.job, rig.engine.stream());
        // The message is evaluated only when the assertion fails, which is when abort holds a
        // record to read from.
        ASSERT_FALSE(abort) << c.name << ": " << abort->message;
        EXPECT_EQ(play.job.framesRead.data[0], c.expectedRead) << c.name;
        EXPECT_NEAR(play.job.fromPosition.x, c.expectedFrom, kEps) << c.name;
        EXPECT_NEAR(play.job.toPosition.x, c.expectedTo, kEps) << c.name;
        EXPECT_NEAR(play.job.blendedRootPosition.data[0].x, c.expectedPlayed, kEps) << c.name;
        // Negated by the basis change, unlike the blended root position above.
        EXPECT_NEAR(rig.engine.bone(0).localPosition.x, -c.expectedPlayed, kEps) << c.name;
        for (int b = 0; b < kBones; ++b)
            EXPECT_NEAR(turnOfX(rig.engine.bone(b).localRotation), c.expectedPlayed * 10, 0.05f) << c.name;
    }
}

// Frame 2 is due at 1.5 and frame 3 at 1.75, so they become the pair, and the head time moves on
// to 2.0 for frame 4.
TEST(CharacterAnimationJob, SkippingAheadSetsTheTimesOfThePair) {
    Rig rig(kBones);
    Memory memory;
    Playback play(memory, rig.engine, 2, 10, 1.0f, 1.25f, 1.5f, 1.75f);
    ASSERT_FALSE(engine::evaluate(kernel("CharacterAnimationJob"), &play.job, rig.engine.stream()));
    EXPECT_FLOAT_EQ(play.job.fromTime, 1.5f);
    EXPECT_FLOAT_EQ(play.job.toTime, 1.75f);
    EXPECT_FLOAT_EQ(play.job.nextFrameTime.data[0], 2.0f);
    // Eight of the ten frames remain, at three floats per position and twelve per set of
    // rotations. The three lists must agree on this or later frames would mix.
    EXPECT_EQ(play.job.bakedPositions.header->length, 3 * 8);
    EXPECT_EQ(play.job.correctedRotations.header->length, 4 * kBones * 8);
    EXPECT_EQ(play.job.bakedRotations.header->length, 4 * kBones * 8);
}

// Queued are frames 2 to 8, of which 2 to 6 are read. With a limit of two, the history keeps the
// newest, frames 5 and 6, and drops the oldest from the front.
TEST(CharacterAnimationJob, HistoryKeepsTheLastFrames) {
    Rig rig(kBones);
    Memory memory;
    // Clock far ahead: frames are read until three remain, then the later one: five frames.
    Playback play(memory, rig.engine, 2, 7, 1.0f, 1.25f, 1.5f, 2.5f, 2);
    ASSERT_FALSE(engine::evaluate(kernel("CharacterAnimationJob"), &play.job, rig.engine.stream()));
    EXPECT_EQ(play.job.framesRead.data[0], 5);
    const auto positions = contents(play.job.positionHistory);
    ASSERT_EQ(positions.size(), 6u);
    // Index 0 is the x of the older kept frame, index 3 the x of the newer one.
    EXPECT_FLOAT_EQ(positions[0], 5);
    EXPECT_FLOAT_EQ(positions[3], 6);
    // Two frames · 4 floats · kBones.
    EXPECT_EQ(play.job.rotationHistory.header->length, 8 * kBones);
}

// A clock of 0.9 lies before the pair's start at 1.0, and the job aborts rather than extrapolating
// backwards. A negative clock is different: it ends the run quietly, as
// NothingIsWrittenWithoutAClockOrQueue shows.
TEST(CharacterAnimationJob, ClockBehindTheEarlierFrameAborts) {
    Rig rig(kBones);
    Memory memory;
    Playback play(memory, rig.engine, 2, 10, 1.0f, 1.25f, 1.5f, 0.9f);
    const auto abort = engine::evaluate(kernel("CharacterAnimationJob"), &play.job, rig.engine.stream());
    ASSERT_TRUE(abort);
    EXPECT_EQ(abort->kind, "System.Exception");
    EXPECT_EQ(abort->message, "wft");
}

// Consuming the queue does not depend on there being anything to drive. With no drivers the same
// two frames are read as in the skip-ahead test, so the queue keeps pace with the clock.
TEST(CharacterAnimationJob, WithoutBonesFramesAreStillConsumed) {
    Rig rig(kBones);
    Memory memory;
    Playback play(memory, rig.engine, 2, 10, 1.0f, 1.25f, 1.5f, 1.75f);
    play.job.drivers.length = 0;
    rig.engine.bone(0).localPosition = {7, 7, 7};
    ASSERT_FALSE(engine::evaluate(kernel("CharacterAnimationJob"), &play.job, rig.engine.stream()));
    EXPECT_EQ(play.job.framesRead.data[0], 2);
    EXPECT_EQ(rig.engine.bone(0).localPosition.x, 7);
}

// These states end the run without an abort and without touching the bones. The empty queue does
// so even though the clock at 1.1 lies inside the pair from 1.0 to 1.25, so a pair alone is not
// enough to play.
TEST(CharacterAnimationJob, NothingIsWrittenWithoutAClockOrQueue) {
    struct Case {
        const char* name;
        int queued;
        float nextFrameTime, clock;
    } cases[] = {{"empty queue", 0, 1.5f, 1.1f}, {"negative head time", 10, -1.0f, 1.1f}, {"negative clock", 10, 1.5f, -0.5f}};
    for (const auto& c : cases) {
        Rig rig(kBones);
        Memory memory;
        Playback play(memory, rig.engine, 2, c.queued, 1.0f, 1.25f, c.nextFrameTime, c.clock);
        rig.engine.bone(0).localPosition = {7, 7, 7};
        ASSERT_FALSE(engine::evaluate(kernel("CharacterAnimationJob"), &play.job, rig.engine.stream())) << c.name;
        EXPECT_EQ(rig.engine.bone(0).localPosition.x, 7) << c.name;
    }
}

TEST(CharacterAnimationJob, LastQueuedFrameEmptiesTheHeadTime) {
    Rig rig(kBones);
    Memory memory;
    // From negative with four queued: reads up to the later frame; eight frames leave none behind.
    Playback play(memory, rig.engine, 2, 4, 1.0f, 1.25f, 1.5f, 2.5f);
    ASSERT_FALSE(engine::evaluate(kernel("CharacterAnimationJob"), &play.job, rig.engine.stream()));
    EXPECT_EQ(play.job.framesRead.data[0], 2);
    // Two frames of three floats remain. The head is now frame 4, due at 2.0, one interval after
    // frame 3.
    EXPECT_EQ(play.job.bakedPositions.header->length, 6);
    EXPECT_FLOAT_EQ(play.job.nextFrameTime.data[0], 2.0f);
}

// Lengths must make up whole frames: 11 rotation floats are one short of a single frame, and 13
// position floats are four positions and one left over. The pair needs twelve rotation floats, so
// 4 would cover just one bone.
TEST(CharacterAnimationJob, PartialFramesAbortInsteadOfReadingPastTheQueue) {
    struct Case {
        const char* field;
        void (*spoil)(CharacterAnimationJob&);
    } cases[] = {
        {"correctedRotations", [](CharacterAnimationJob& j) { j.correctedRotations.header->length = 4 * kBones - 1; }},
        {"bakedPositions", [](CharacterAnimationJob& j) { j.bakedPositions.header->length = 13; }},
        {"fromRotations", [](CharacterAnimationJob& j) { j.fromRotations.length = 4; }},
        {"framesRead", [](CharacterAnimationJob& j) { j.framesRead.length = 0; }},
    };
    for (const auto& c : cases) {
        Rig rig(kBones);
        Memory memory;
        Playback play(memory, rig.engine, 2, 10, 1.0f, 1.25f, 1.5f, 1.75f);
        c.spoil(play.job);
        const auto abort = engine::evaluate(kernel("CharacterAnimationJob"), &play.job, rig.engine.stream());
        ASSERT_TRUE(abort) << c.field;
        EXPECT_EQ(abort->kind, "System.IndexOutOfRangeException") << c.field;
        EXPECT_NE(abort->message.find(c.field), std::string::npos) << abort->message;
    }
}

// The label has to be installed before a list uses it, because an unregistered label yields no
// memory.
TEST(CharacterAnimationJob, HistoryGrowsThroughTheSharedAllocatorTable) {
    engine::TrackedAllocations::installTableAllocator(80);
    Rig rig(kBones);
    Memory memory;
    Playback play(memory, rig.engine, 2, 10, 1.0f, 1.25f, 1.5f, 1.75f, 100);
    play.job.positionHistory = memory.list<float>({}, 80);
    // The counters are shared by the whole process, so the test compares against a value taken
    // just before the run.
    const auto before = engine::TrackedAllocations::counts(80);
    ASSERT_FALSE(engine::evaluate(kernel("CharacterAnimationJob"), &play.job, rig.engine.stream()));
    // Both frames read, six floats together, fit in a single growth to 16 entries; the list is not
    // enlarged again for the second frame.
    EXPECT_EQ(engine::TrackedAllocations::counts(80).allocations, before.allocations + 1);
    EXPECT_EQ(play.job.positionHistory.header->capacity, 16);
}

} // namespace
} // namespace jobkernels::testing
