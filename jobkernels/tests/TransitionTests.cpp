// Hiding pose switches: the inertializer, and the offsets and transition that join baked
// sequences.
#include "tests/KernelHarness.h"
#include "jobkernels/Transitions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace jobkernels::testing {
namespace transitiontests {
namespace {

constexpr float kEps = 1e-5f;
constexpr float kRadians = 3.14159265f / 180.0f;

float decay(float x) { return 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x); }

// Hips and one spine bone; the pose source is whatever the test poses before an evaluation.
struct Inertia {
    // The histories and captured values start at zero with historyCount at 0, so a fresh fixture
    // has no velocity to measure. Per-bone arrays hold two entries, one for the hips and one for
    // the spine, matching the order of job.bones.
    Inertia(Memory& memory, float halflife = 0.2f) {
        e.addBone("hips", -1, {0, 1, 0});
        e.addBone("spine", 0, {0, 0.2f, 0});
        e.setDeltaTime(0.1f);
        job.bones = memory.array(std::vector<TransformStreamHandle>{e.bindTransform("hips"), e.bindTransform("spine")});
        job.captureRequested = memory.cell(false);
        job.correctVelocityPending = memory.cell(false);
        job.positionHalflife = memory.cell(halflife);
        job.rotationHalflife = memory.cell(halflife);
        job.lastRotations = memory.zeros<Quaternion>(2);
        job.previousRotations = memory.zeros<Quaternion>(2);
        job.hipsPositionHistory = memory.zeros<Vector3>(2);
        job.dtHistory = memory.zeros<float>(2);
        job.historyCount = memory.cell<int32_t>(0);
        job.lastRawRotations = memory.zeros<Quaternion>(2);
        job.lastRawHipsPosition = memory.zeros<Vector3>(1);
        job.positionOffset = memory.zeros<Vector3>(1);
        job.positionVelocityOffset = memory.zeros<Vector3>(1);
        // Identity, unlike the zero-filled arrays around it, because a zero quaternion is not a
        // rotation. ADegenerateOffsetBecomesIdentity plants one on purpose.
        job.rotationOffsets = memory.array(std::vector<Quaternion>(2, Quaternion{0, 0, 0, 1}));
        job.rotationVelocityOffsets = memory.zeros<Vector3>(2);
    }
    // Poses the source (hips height, spine turn about X in degrees) and evaluates.
    void evaluate(float hipsY, float spineDegrees, bool capture = false) {
        // The job writes its result back to these same bones, so the source has to be posed again
        // before each run. Otherwise the previous output, offset included, would be read as the
        // new source.
        e.bone(0).localPosition = {0, hipsY, 0};
        e.bone(1).localRotation = engine::angleAxis(spineDegrees, {1, 0, 0});
        job.captureRequested.data[0] = capture;
        // A fatal assertion in a helper returns from the helper, not from the calling test, so the
        // test goes on to its own checks after an abort here.
        ASSERT_FALSE(engine::evaluate(kernel("InertializeAnimatorJob"), &job, e.stream()));
    }
    // Spring damping for the expected values: 0.5 * 2.7725887 / 0.2 = 6.93 at the default
    // half-life. The floor keeps a half-life of zero from dividing by zero. Both half-lives are
    // set to the same value, so the tests use this for rotations too.
    float y() const { return 0.5f * 2.7725887f / std::max(job.positionHalflife.data[0], 0.00001f); }
    engine::JobEngine e;
    InertializeAnimatorJob job{};
};

// With no time elapsed the job must leave the stream alone and record no history. The source jumps
// to 5 and stays there, and the count remains at the 1 left by the first run.
TEST(InertializeAnimatorJob, ZeroDeltaTimeChangesNothing) {
    Memory memory;
    Inertia in(memory);
    in.evaluate(1.0f, 0);
    in.e.setDeltaTime(0);
    in.e.bone(0).localPosition = {0, 5, 0};
    ASSERT_FALSE(engine::evaluate(kernel("InertializeAnimatorJob"), &in.job, in.e.stream()));
    EXPECT_EQ(in.e.bone(0).localPosition.y, 5);
    EXPECT_EQ(in.job.historyCount.data[0], 1);
}

// The hips move 0.1 in 0.1 s before the capture, giving 1 unit/s, and the spine turns 10° in the
// same time. Repeating the last pose with a capture makes the offset itself zero, so what remains
// comes from the velocity.
TEST(InertializeAnimatorJob, CaptureOfTheShownPoseKeepsOnlyTheOldVelocity) {
    Memory memory;
    Inertia in(memory);
    in.evaluate(1.0f, 0);
    in.evaluate(1.1f, 10);
    in.evaluate(1.1f, 10, true); // the new source starts exactly where the output is
    EXPECT_TRUE(in.job.correctVelocityPending.data[0]);
    // The capture gave a zero offset with velocity 1 unit/s; one spring step followed.
    const float y = in.y(), e = decay(y * 0.1f), v = 1.0f;
    // With a zero starting offset the spring step reduces to e * v * dt. Here y * dt = 0.693 and e
    // = 0.4995, so the offset is about 0.050 and the velocity left is 0.4995 * (1 - 0.693) =
    // 0.153.
    EXPECT_NEAR(in.job.positionOffset.data[0].y, e * (v * 0.1f), kEps);
    EXPECT_NEAR(in.job.positionVelocityOffset.data[0].y, e * (v - v * y * 0.1f), 1e-4f);
    // Rotation velocities are in radians per second: 10° in 0.1 s is 1.745, which one step brings
    // down to about 0.268.
    const float omega = 10 * kRadians / 0.1f;
    EXPECT_NEAR(in.job.rotationVelocityOffsets.data[1].x, e * (omega - omega * y * 0.1f), 1e-3f);
    EXPECT_NEAR(in.job.rotationVelocityOffsets.data[0].x, 0, kEps);
    // The output is the source plus the offset after its step, so the hips show 1.1 + 0.05 = 1.15
    // and keep moving on from the pose shown before.
    EXPECT_NEAR(in.e.bone(0).localPosition.y, 1.1f + e * 0.1f, kEps);
}

// A half-life of 1000 makes y * dt about 0.00014, so the captured offset is almost intact after
// one step. The hips jump from 1 to 2, the offset is about -1, and the output stays near 1.
TEST(InertializeAnimatorJob, ACaptureHidesAJumpAndOffsetsActInTheParentSpace) {
    Memory memory;
    Inertia in(memory, 1000); // barely decays
    in.e.bone(1).localRotation = engine::angleAxis(30, {0, 0, 1});
    in.evaluate(1.0f, 0);
    in.evaluate(1.0f, 0);
    in.evaluate(2.0f, 60, true);
    EXPECT_NEAR(in.e.bone(0).localPosition.y, 1.0f, 1e-3f);
    const Quaternion raw = engine::angleAxis(60, {1, 0, 0});
    // The offset multiplies from the left, which applies it in the parent's space after the
    // source's local rotation.
    const Quaternion expected = in.job.rotationOffsets.data[1] * raw;
    const Quaternion out = in.e.bone(1).localRotation;
    // q and -q are the same rotation, so the absolute value of the dot product is compared.
    EXPECT_NEAR(std::fabs(dot(out, expected)), 1, 1e-5f);
    // Close to the pose shown before the jump.
    EXPECT_NEAR(std::fabs(out.w), 1, 1e-3f);
}

// A velocity needs two earlier poses, and the first run has none. The request must still be
// cleared, or it would fire on a later frame, and the source passes through without an offset or a
// pending correction.
TEST(InertializeAnimatorJob, CaptureBeforeTwoEvaluationsIsConsumed) {
    Memory memory;
    Inertia in(memory);
    in.evaluate(1.0f, 0, true);
    EXPECT_FALSE(in.job.captureRequested.data[0]);
    EXPECT_FALSE(in.job.correctVelocityPending.data[0]);
    EXPECT_EQ(in.e.bone(0).localPosition.y, 1.0f);
}

// The floor of 0.00001 gives y * dt of about 13863 and a decay near 1.6e-12. The offset of -2 left
// by the jump from 1 to 3 shrinks to well under the tolerance in a single step, without a division
// by zero.
TEST(InertializeAnimatorJob, HalfLifeZeroLetsTheOffsetVanishAtOnce) {
    Memory memory;
    Inertia in(memory, 0);
    in.evaluate(1.0f, 0);
    in.evaluate(1.0f, 0);
    in.evaluate(3.0f, 40, true);
    EXPECT_NEAR(in.e.bone(0).localPosition.y, 3.0f, 1e-4f);
}

// A zero quaternion has no direction to normalize. The job replaces it with exact identity and
// also drops the velocity stored beside it, here 3 rad/s, which would otherwise turn the bone
// again.
TEST(InertializeAnimatorJob, ADegenerateOffsetBecomesIdentity) {
    Memory memory;
    Inertia in(memory);
    in.job.rotationOffsets.data[1] = {0, 0, 0, 0};
    in.job.rotationVelocityOffsets.data[1] = {3, 0, 0};
    in.evaluate(1.0f, 10);
    const Quaternion q = in.job.rotationOffsets.data[1];
    EXPECT_EQ(q.w, 1);
    EXPECT_EQ(in.job.rotationVelocityOffsets.data[1].x, 0);
}

// The capture takes place at rest, so offset and velocity are both zero at that point. The next
// run is the first to see the new source move, and that measured speed is taken into the offset
// velocity.
TEST(InertializeAnimatorJob, SourceVelocityAtTheCorrectionIsClamped) {
    // Hips speeds of 10 and 30 units/s and spine speeds of 10 and 30 rad/s clamp to 3 and 6.
    auto offsetsAfter = [](float hipsSpeed, float spinSpeed) {
        Memory memory;
        Inertia in(memory);
        in.evaluate(1.0f, 0);
        in.evaluate(1.0f, 0);
        in.evaluate(1.0f, 0, true);
        // The spin is converted from radians to degrees for evaluate(). 10 rad/s over 0.1 s is
        // 57.3°, and 30 rad/s is 171.9°, still below a half turn, so the shortest rotation keeps
        // its direction.
        in.evaluate(1.0f + hipsSpeed * 0.1f, spinSpeed * 0.1f / kRadians);
        return std::pair{in.job.positionOffset.data[0].y, in.job.rotationVelocityOffsets.data[1].x};
    };
    const auto fast = offsetsAfter(10, 10), faster = offsetsAfter(30, 30), slow = offsetsAfter(2, 2);
    EXPECT_NEAR(fast.first, faster.first, kEps);
    EXPECT_NEAR(fast.second, faster.second, 1e-4f);
    // A speed of 2 lies under both limits. Against the clamped 3 the hips offsets differ by about
    // 0.4995 * 0.1 * 1 = 0.05, which shows that the limit is not cutting off slower motion.
    EXPECT_GT(std::fabs(fast.first - slow.first), 1e-3f);
}

TEST(InertializeAnimatorJob, ShortArraysAbort) {
    Memory memory;
    Inertia in(memory);
    // Shortens just the reported length while the storage still has two entries, so the abort must
    // come from comparing lengths with the bone count. The message has to name the array at fault.
    in.job.rotationVelocityOffsets.length = 1;
    const auto abort = engine::evaluate(kernel("InertializeAnimatorJob"), &in.job, in.e.stream());
    ASSERT_TRUE(abort);
    EXPECT_EQ(abort->kind, "System.IndexOutOfRangeException");
    EXPECT_NE(abort->message.find("rotationVelocityOffsets"), std::string::npos);
}

// --- CalculateTransitionOffsetsJob and CalculateTransitionJob ------------------------------

constexpr int kBones = 2;

// Lays rotations out as the jobs read them: frame after frame, bone after bone, four floats per
// quaternion. Bone b turns (b + 1) times the given angle about Y, so {0, 10} gives 16 floats with
// bone 1 at 0° and 20°.
std::vector<float> rotationFrames(std::initializer_list<float> degrees) {
    std::vector<float> out;
    for (float d : degrees)
        for (int b = 0; b < kBones; ++b) {
            const Quaternion q = engine::angleAxis(d * float(b + 1), {0, 1, 0});
            out.insert(out.end(), {q.x, q.y, q.z, q.w});
        }
    return out;
}

// Holds two frames from each side of a join, with three position floats per frame. The offsets job
// fills the offset arrays, and transition() builds a second job on the same arrays. The Memory
// passed in owns the storage and must outlive both.
struct Join {
    Join(Memory& memory, std::vector<float> oldPositions, std::vector<float> oldRotations, std::vector<float> newPositions,
         std::vector<float> newRotations) {
        offsets.positionOffset = memory.zeros<Vector3>(1);
        offsets.rotationOffsets = memory.zeros<Quaternion>(kBones);
        offsets.positionVelocityOffset = memory.zeros<Vector3>(1);
        offsets.rotationVelocityOffsets = memory.zeros<Vector3>(kBones);
        offsets.newPositions = memory.array(newPositions);
        offsets.newRotations = memory.array(newRotations);
        offsets.oldPositions = memory.list(oldPositions);
        offsets.oldRotations = memory.list(oldRotations);
        offsets.bonesCount = kBones;
        offsets.dt = 0.1f;
    }
    CalculateTransitionJob transition(Memory& memory, std::vector<float> positions, std::vector<float> rotations,
                                      int32_t frameCount) const {
        CalculateTransitionJob t{};
        // These four handles are shared, not fresh storage. A transition run starts from what they
        // hold and leaves the decayed values behind, so a second run carries on from the first.
        t.positionOffset = offsets.positionOffset;
        t.rotationOffsets = offsets.rotationOffsets;
        t.positionVelocityOffset = offsets.positionVelocityOffset;
        t.rotationVelocityOffsets = offsets.rotationVelocityOffsets;
        t.positionHalflife = 0.3f;
        t.rotationHalflife = 0.3f;
        t.dt = 0.1f;
        t.bonesCount = kBones;
        t.frameCount = frameCount;
        t.positions = memory.list(positions);
        t.rotations = memory.list(rotations);
        return t;
    }
    CalculateTransitionOffsetsJob offsets{};
};

// The second frames of the two pairs are compared, old minus new: 0.1 - 1.3 = -1.2. Velocities
// come from the step inside each pair, 0.1 / 0.1 and 0.3 / 0.1, which gives 1 - 3 = -2.
TEST(CalculateTransitionOffsetsJob, MeasuresTheDifferenceAtTheJoin) {
    Memory memory;
    Join join(memory, {0, 0, 0, 0, 0.1f, 0}, rotationFrames({0, 10}), {0, 1, 0, 0, 1.3f, 0}, rotationFrames({0, 30}));
    ASSERT_FALSE(engine::runPlain(kernel("CalculateTransitionOffsetsJob"), &join.offsets));
    EXPECT_NEAR(join.offsets.positionOffset.data[0].y, 0.1f - 1.3f, kEps);
    EXPECT_NEAR(join.offsets.positionVelocityOffset.data[0].y, 1.0f - 3.0f, 1e-4f);
    // Bone 1 turns twice as far: 20° then 60° per frame.
    EXPECT_NEAR(join.offsets.rotationVelocityOffsets.data[1].y, (20 - 60) * kRadians / 0.1f, 1e-3f);
    const Quaternion expected = engine::angleAxis(-40, {0, 1, 0});
    EXPECT_NEAR(std::fabs(dot(join.offsets.rotationOffsets.data[1], expected)), 1, 1e-5f);
}

TEST(CalculateTransitionJob, IdenticalPairsLeaveTheFramesUnchanged) {
    Memory memory;
    Join join(memory, {0, 1, 0, 0, 1.1f, 0}, rotationFrames({0, 10}), {0, 1, 0, 0, 1.1f, 0}, rotationFrames({0, 10}));
    ASSERT_FALSE(engine::runPlain(kernel("CalculateTransitionOffsetsJob"), &join.offsets));
    EXPECT_EQ(join.offsets.positionOffset.data[0].y, 0);
    EXPECT_NEAR(std::fabs(join.offsets.rotationOffsets.data[0].w), 1, kEps);
    const std::vector<float> positions{0, 1.2f, 0, 0, 1.3f, 0};
    const std::vector<float> rotations = rotationFrames({20, 30});
    auto t = join.transition(memory, positions, rotations, 2);
    ASSERT_FALSE(engine::runPlain(kernel("CalculateTransitionJob"), &t));
    const auto p = contents(t.positions), r = contents(t.rotations);
    for (size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(p[i], positions[i], kEps);
    // Components are compared by size because a quaternion may come back with its sign flipped and
    // still be the same rotation.
    for (size_t i = 0; i < r.size(); ++i) EXPECT_NEAR(std::fabs(r[i]), std::fabs(rotations[i]), kEps);
}

// Six position floats make two frames, so a request for 10 is cut to 2 and written back to the
// job. Counts of 0 and -3 are left as they are, and neither the frames nor the offset is touched.
TEST(CalculateTransitionJob, FrameCountIsBoundedByThePositions) {
    struct Case {
        int32_t frameCount;
        int32_t expected;
        bool changes;
    } cases[] = {{10, 2, true}, {1, 1, true}, {0, 0, false}, {-3, -3, false}};
    for (const auto& c : cases) {
        Memory memory;
        Join join(memory, {}, {}, {}, {});
        join.offsets.positionOffset.data[0] = {0, 1, 0};
        auto t = join.transition(memory, {0, 0, 0, 0, 0, 0}, rotationFrames({0, 0}), c.frameCount);
        ASSERT_FALSE(engine::runPlain(kernel("CalculateTransitionJob"), &t));
        EXPECT_EQ(t.frameCount, c.expected);
        EXPECT_EQ(t.positionOffset.data[0].y != 1, c.changes) << c.frameCount;
        EXPECT_EQ(contents(t.positions)[1] != 0, c.changes) << c.frameCount;
    }
}

// The damping here is 2.7725887 / halflife, without the 0.5 used in Inertia::y(). For 0.3 that is
// 9.24, so y * dt = 0.924, e = 0.397 and the first frame gets 0.397 * 1.924 = 0.764. Halved
// damping would give about 0.92. The first frame already includes one step.
TEST(CalculateTransitionJob, DampingIsNotHalved) {
    Memory memory;
    Join join(memory, {}, {}, {}, {});
    join.offsets.positionOffset.data[0] = {0, 1, 0};
    auto t = join.transition(memory, {0, 0, 0}, rotationFrames({0}), 1);
    ASSERT_FALSE(engine::runPlain(kernel("CalculateTransitionJob"), &t));
    const float y = 2.7725887f / 0.3f, e = decay(y * 0.1f);
    EXPECT_NEAR(contents(t.positions)[1], e * (1 + y * 0.1f), kEps);
}

TEST(CalculateTransitionJob, TwoHalvesEqualOneRun) {
    const std::vector<float> positions{0, 0, 0, 0, 0.1f, 0, 0, 0.2f, 0, 0, 0.3f, 0};
    const std::vector<float> rotations = rotationFrames({0, 5, 10, 15});
    // A run changes the offsets it reads, so the whole run and the split run each need a Join with
    // the same starting state.
    auto seeded = [](Join& join) {
        join.offsets.positionOffset.data[0] = {0.5f, 0, 0};
        join.offsets.positionVelocityOffset.data[0] = {0, 2, 0};
        for (int b = 0; b < kBones; ++b) {
            join.offsets.rotationOffsets.data[b] = engine::angleAxis(25, {0, 0, 1});
            join.offsets.rotationVelocityOffsets.data[b] = {1, 0, 0};
        }
    };
    Memory memory;
    Join whole(memory, {}, {}, {}, {});
    seeded(whole);
    auto all = whole.transition(memory, positions, rotations, 4);
    ASSERT_FALSE(engine::runPlain(kernel("CalculateTransitionJob"), &all));

    Join halves(memory, {}, {}, {}, {});
    seeded(halves);
    // Two frames take 6 position floats and 2 * 2 * 4 = 16 rotation floats, which is 8 * kBones.
    auto first = halves.transition(memory, {positions.begin(), positions.begin() + 6},
                                   {rotations.begin(), rotations.begin() + 8 * kBones}, 2);
    auto second = halves.transition(memory, {positions.begin() + 6, positions.end()},
                                    {rotations.begin() + 8 * kBones, rotations.end()}, 2);
    // The order matters: the second half starts from the offsets that the first half leaves in the
    // shared arrays.
    ASSERT_FALSE(engine::runPlain(kernel("CalculateTransitionJob"), &first));
    ASSERT_FALSE(engine::runPlain(kernel("CalculateTransitionJob"), &second));
    auto joined = contents(first.rotations);
    const auto rest = contents(second.rotations);
    joined.insert(joined.end(), rest.begin(), rest.end());
    const auto expected = contents(all.rotations);
    ASSERT_EQ(joined.size(), expected.size());
    for (size_t i = 0; i < joined.size(); ++i) EXPECT_NEAR(joined[i], expected[i], 1e-5f) << i;
    // Index 4 is the height in the second half's last frame. With the first half's 6 floats before
    // it, that is index 10 of the whole run.
    EXPECT_NEAR(contents(second.positions)[4], contents(all.positions)[10], 1e-5f);
}

// Unlike the frame count, which is cut to fit the positions, a shortage of rotations aborts. The
// offsets job likewise refuses a single old position frame, since it needs two to measure a
// velocity.
TEST(CalculateTransitionJob, TooFewRotationFramesAbort) {
    Memory memory;
    Join join(memory, {}, {}, {}, {});
    auto t = join.transition(memory, {0, 0, 0, 0, 0, 0}, rotationFrames({0}), 2);
    const auto abort = engine::runPlain(kernel("CalculateTransitionJob"), &t);
    ASSERT_TRUE(abort);
    EXPECT_NE(abort->message.find("rotations"), std::string::npos);
    Join offsets(memory, {0, 0, 0}, rotationFrames({0, 0}), {0, 0, 0, 0, 0, 0}, rotationFrames({0, 0}));
    const auto short_ = engine::runPlain(kernel("CalculateTransitionOffsetsJob"), &offsets.offsets);
    ASSERT_TRUE(short_);
    EXPECT_NE(short_->message.find("oldPositions"), std::string::npos);
}

} // namespace
} // namespace transitiontests
} // namespace jobkernels::testing
