// Foot planting: contact, locking and release, the leg solve with soft reach, floor contact,
// and the pre-solve of baked frames over several workers.
#include "tests/KernelHarness.h"
#include "jobkernels/FootIK.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace jobkernels::testing {
namespace footiktests {
namespace {

constexpr float kEps = 1e-4f;

// A pelvis at (0, 1, 0) with one straight leg: hip (0.1, 1, 0), knee 0.45 below, ankle 0.45 below
// that, ball 0.05 below and 0.1 ahead of the ankle.
struct Leg {
    // Bones are numbered in the order they are added, so the literal parents 1, 2 and 3 are the
    // thigh, calf and foot. The tests also read the foot as bone 3 and the ball as bone 4, which
    // ties them to this order.
    Leg() {
        pelvis = e.addBone("pelvis", -1, {0, 1, 0});
        e.addBone("thigh", pelvis, {0.1f, 0, 0});
        e.addBone("calf", 1, {0, -0.45f, 0});
        e.addBone("foot", 2, {0, -0.45f, 0});
        e.addBone("ball", 3, {0, -0.05f, 0.1f});
        e.setDeltaTime(0.1f);
    }
    // Writes the input pose afresh before each run. The kernel writes its solve into these same
    // bones, so without the reset the next run would start from a solved leg. Only the pelvis gets
    // a new position; the other bones keep the offsets they were added with.
    void pose(float pelvisX) {
        for (int b = 0; b < e.boneCount(); ++b) e.bone(b).localRotation = {0, 0, 0, 1};
        e.bone(0).localPosition = {pelvisX, 1, 0};
    }
    engine::JobEngine e;
    int pelvis = 0;
};


// Describes the same leg twice, as bound rig bones and as source offsets of equal size. With
// identity rotations and scales of 1, source and rig coincide, so a difference in the result comes
// from the solve or from what a test changes.
struct FootRecord {
    FootRecord(Memory& memory, Leg& leg) {
        FootIKLegData d{};
        d.thigh = leg.e.bindTransform("thigh");
        d.calf = leg.e.bindTransform("calf");
        d.foot = leg.e.bindTransform("foot");
        d.ball = leg.e.bindTransform("ball");
        d.kneeAxisThighLocal = {1, 0, 0};
        // These four indices point into sourceRotations, which holds exactly four entries, so 3 is
        // the last valid one.
        d.sourceRootIndex = 0;
        d.sourceThighIndex = 1;
        d.sourceCalfIndex = 2;
        d.sourceFootIndex = 3;
        d.sourceHipOffset = {0.1f, 1, 0};
        d.sourceKneeOffset = {0, -0.45f, 0};
        d.sourceAnkleOffset = {0, -0.45f, 0};
        d.sourceBallOffset = {0, -0.05f, 0.1f};
        // In the bind pose the ball sits at 1 − 0.45 − 0.45 − 0.05 = 0.05, so it rests exactly on
        // the floor at height 0 and a first run finds contact.
        d.sourceBallRestHeight = 0.05f;
        d.ballRestHeight = 0.05f;
        d.heightScale = 1;
        d.contactScale = 1;
        d.legLength = 0.9f;
        d.heelDirection = {0, -1, 0};
        d.heelHeight = 0;
        d.heelOffset = {0, 0, 0.05f};
        job.legs = memory.array(std::vector<FootIKLegData>{d});
        job.floorHeight = memory.cell(0.0f);
        job.weight = memory.cell(1.0f);
        job.legStates = memory.zeros<FootIKLegState>(1);
        job.ankleTargets = memory.zeros<Vector3>(1);
        job.footTargetRotations = memory.zeros<Quaternion>(1);
        job.pelvisOffset = memory.cell(0.0f);
        job.pelvis = leg.e.bindTransform("pelvis");
        job.hasPelvis = true;
        job.parameters = memory.cell(footIKParameters());
        job.sourceRotations = memory.array(std::vector<Quaternion>(4, Quaternion{0, 0, 0, 1}));
        job.sourceRootPosition = memory.cell(Vector3{0, 0, 0});
        job.sourcePlacementRotation = {0, 0, 0, 1};
        job.ballPositions = memory.zeros<Vector3>(1);
        job.solvedBallPositions = memory.zeros<Vector3>(1);
        job.ballTargets = memory.zeros<Vector3>(1);
    }
    FootIKLegState& state() { return job.legStates.data[0]; }
    FootIKParams& params() { return job.parameters.data[0]; }
    // The arrays in here point into blocks owned by the Memory given to the constructor, so that
    // Memory has to outlive the record.
    FootIKAnimationJob job{};
};

// Moves the rig by pelvisX but the source motion only by sourceLift. A sideways shift therefore
// looks like drift away from the locked spot, while the source foot stays planted. A failed
// assertion leaves only this helper, and the calling test goes on.
void evaluate(FootRecord& r, Leg& leg, float pelvisX, float sourceLift = 0) {
    leg.pose(pelvisX);
    r.job.sourceRootPosition.data[0] = {0, sourceLift, 0};
    ASSERT_FALSE(engine::evaluate(kernel("FootIKAnimationJob"), &r.job, leg.e.stream()));
}

// One record runs through all the steps, so each row depends on the state the rows before it left.
// The fourth row expects no relock only because the third released the foot, and the last locks
// again only because the fifth ended the contact.
TEST(FootIKAnimationJob, LockHoldsThenReleasesOnDriftUntilContactEnds) {
    Leg leg;
    Memory memory;
    FootRecord r(memory, leg);
    struct Step {
        const char* name;
        float pelvisX, lift;
        bool grounded, locked, released;
    } steps[] = {
        {"contact locks", 0, 0, true, true, false},
        {"small drift stays locked", 0.05f, 0, true, true, false},
        {"large drift releases", 0.2f, 0, true, false, true},
        {"back within reach: no relock", 0, 0, true, false, true},
        {"lifted: contact ends", 0, 0.2f, false, false, false},
        {"down again: relocks", 0, 0, true, true, false},
    };
    for (const auto& s : steps) {
        evaluate(r, leg, s.pelvisX, s.lift);
        EXPECT_EQ(r.state().grounded, s.grounded) << s.name;
        EXPECT_EQ(r.state().locked, s.locked) << s.name;
        EXPECT_EQ(r.state().released, s.released) << s.name;
        // The text has to match the table entry exactly, or these two checks never run.
        if (std::string(s.name) == "small drift stays locked") {
            // The solve pulls the ball back to where it locked.
            EXPECT_NEAR(r.job.ballTargets.data[0].x, 0.1f, kEps);
            // From a hip at x = 0.15, the locked ankle is sqrt(0.05² + 0.9²) = 0.9014 away,
            // slightly more than the 0.9 leg. The solved ball can only come close, hence a wider
            // tolerance than for the target.
            EXPECT_NEAR(r.job.solvedBallPositions.data[0].x, 0.1f, 2e-3f);
        }
    }
}

TEST(FootIKAnimationJob, ZeroWeightResetsLegsAndPelvis) {
    Leg leg;
    Memory memory;
    FootRecord r(memory, leg);
    // This run locks the foot, so that the zero-weight run has state to clear.
    evaluate(r, leg, 0);
    ASSERT_TRUE(r.state().locked);
    // A nonzero offset is planted here so that its reset to 0 can be seen.
    r.job.pelvisOffset.data[0] = 0.2f;
    r.job.weight.data[0] = 0;
    evaluate(r, leg, 0.3f);
    EXPECT_FALSE(r.state().locked);
    EXPECT_FALSE(r.state().hasLastSourceBall);
    EXPECT_EQ(r.job.pelvisOffset.data[0], 0);
    // With the pelvis at 0.3 the unsolved ball is at 0.3 + 0.1 = 0.4. The target follows it and no
    // longer holds the old lock at 0.1.
    EXPECT_NEAR(r.job.ballTargets.data[0].x, 0.4f, kEps);
    EXPECT_NEAR(leg.e.worldPosition(4).x, 0.4f, kEps); // nothing moved
}

TEST(FootIKAnimationJob, UnreachableTargetLowersThePelvis) {
    Leg leg;
    Memory memory;
    FootRecord r(memory, leg);
    // footIKParameters leaves this switch off, so the other tests run without any pelvis drop.
    r.params().pelvisAssist = true;
    r.job.floorHeight.data[0] = -0.3f; // the floor out of reach below the straight leg
    r.job.legs.data[0].ballRestHeight = -0.25f;
    evaluate(r, leg, 0);
    // The offset counts downward: a positive value goes with a pelvis below its posed height of 1.
    EXPECT_GT(r.job.pelvisOffset.data[0], 0);
    EXPECT_LT(leg.e.worldPosition(0).y, 1);
    // The straightened leg reaches no farther than its length.
    const float reach = length(leg.e.worldPosition(3) - leg.e.worldPosition(1));
    EXPECT_LE(reach, 0.9f + 1e-4f);
    // The ratio describes the distance that was wanted, not the solved one, so it exceeds 1
    // although the leg itself stays within 0.9.
    EXPECT_GT(r.state().reachRatio, 1);
}

TEST(FootIKAnimationJob, HeelContact) {
    struct Case {
        const char* name;
        float heelDepth; // how far below the floor the heel point sits
        float maxAngle;
        bool turns;
    } cases[] = {{"below the floor turns", 0.03f, 30, true},
                 {"on the floor stays", 0.00001f, 30, false},
                 {"no angle allowed", 0.03f, 0, false}};
    for (const auto& c : cases) {
        // Each case builds its own leg and record, because lock and contact state would otherwise
        // carry over from the case before.
        Leg leg;
        Memory memory;
        FootRecord r(memory, leg);
        r.params().footLock = false;
        r.params().heelContact = true;
        r.params().maxAngleDegrees = c.maxAngle;
        // The heel point: 0.1 below the ankle and 0.05 behind it; the ankle is at 0.1.
        r.job.legs.data[0].heelDirection = {0, -1, 0};
        // The first case gives 0.13 below an ankle at 0.1, which puts the heel 0.03 under the
        // floor. The second leaves it only 0.00001 under, which must count as resting on the
        // floor.
        r.job.legs.data[0].heelHeight = 0.1f + c.heelDepth;
        r.job.legs.data[0].heelOffset = {0, 0, 0.05f};
        evaluate(r, leg, 0);
        const Quaternion foot = leg.e.worldRotation(3);
        const Quaternion wanted = r.job.footTargetRotations.data[0];
        // A rotation and its negated quaternion are the same, so the absolute dot product is
        // compared. A value of 0.999999 is an angle of about 0.16 degrees; anything closer counts
        // as not turned.
        EXPECT_EQ(std::fabs(dot(foot, wanted)) < 0.999999f, c.turns) << c.name;
    }
}

TEST(FootIKAnimationJob, SourceIndicesOutsideTheRotationsAbort) {
    Leg leg;
    Memory memory;
    FootRecord r(memory, leg);
    // One past the end of the four source rotations.
    r.job.legs.data[0].sourceFootIndex = 4;
    leg.pose(0);
    // Calls the engine directly, since the helper above asserts that no abort happens.
    const auto abort = engine::evaluate(kernel("FootIKAnimationJob"), &r.job, leg.e.stream());
    ASSERT_TRUE(abort);
    EXPECT_EQ(abort->kind, "System.IndexOutOfRangeException");
    EXPECT_NE(abort->message.find("sourceRotations"), std::string::npos);
}

// --- FootIKPreSolveJob ------------------------------------------------------------------

// The basis change of a rotation: (x, −y, −z, w).
Quaternion mirrored(Quaternion q) { return {q.x, -q.y, -q.z, q.w}; }

// Baked frames as flat float buffers. Each frame takes 16 rotation floats, as x, y, z, w for root,
// thigh, calf and foot, and 3 position floats. With a single leg there is one ball height per
// frame. Identity rotations read the same in both conventions, so the starting pose needs no
// mirroring.
struct BakedLegs {
    static constexpr int kRotations = 4 * 4;
    BakedLegs(Memory& memory, int frames, const std::function<float(int)>& heightFor) {
        FootIKPreSolveLeg leg{};
        leg.thighIndex = 1;
        leg.calfIndex = 2;
        leg.footIndex = 3;
        leg.hipOffset = {0.1f, 1, 0};
        leg.kneeOffset = {0, -0.45f, 0.01f}; // slightly bent so the knee has a side to bend to
        leg.ankleOffset = {0, -0.45f, -0.01f};
        leg.ballOffset = {0, -0.05f, 0.1f};
        leg.heightScale = 1;
        leg.kneeAxis = {1, 0, 0};
        std::vector<float> rotations, positions, heights;
        for (int f = 0; f < frames; ++f) {
            for (int b = 0; b < 4; ++b) rotations.insert(rotations.end(), {0, 0, 0, 1});
            positions.insert(positions.end(), {0, 0, 0});
            heights.push_back(heightFor(f));
        }
        job.legs = memory.array(std::vector<FootIKPreSolveLeg>{leg});
        job.ballHeights = memory.array(heights);
        job.positions = memory.array(positions);
        job.rotations = memory.array(rotations);
        job.sourcePlacementRotation = {0, 0, 0, 1};
        // Both strides count floats, not quaternions or vectors.
        job.positionStride = 3;
        job.rotationStride = kRotations;
    }
    // The ball of frame f by forward kinematics of the stored (source-convention) rotations.
    Vector3 ballOf(int f, Vector3* hipOut = nullptr, Vector3* ankleOut = nullptr) const {
        const float* r = job.rotations.data + f * kRotations;
        const auto q = [&](int b) { return mirrored({r[4 * b], r[4 * b + 1], r[4 * b + 2], r[4 * b + 3]}); };
        const FootIKPreSolveLeg& leg = job.legs.data[0];
        // Local rotations are multiplied from parent to child, so the order root, thigh, calf,
        // foot matters.
        const Quaternion w = q(0), t = w * q(1), c = t * q(2), ft = c * q(3);
        // The stored root position is not added here, which is right only while the constructor
        // keeps it at zero for all frames.
        const Vector3 hip = rotate(w, leg.hipOffset);
        const Vector3 ankle = hip + rotate(t, leg.kneeOffset) + rotate(c, leg.ankleOffset);
        if (hipOut) *hipOut = hip;
        if (ankleOut) *ankleOut = ankle;
        return ankle + rotate(ft, leg.ballOffset);
    }
    FootIKPreSolveJob job{};
};

TEST(FootIKPreSolveJob, EachFrameReachesItsBallHeightOnSeveralWorkers) {
    Memory memory;
    // The targets rise from 0.05 in frame 0 to 0.176 in frame 63, so each frame has a height of
    // its own.
    BakedLegs baked(memory, 64, [](int f) { return 0.05f + 0.002f * float(f); });
    ASSERT_FALSE(engine::runParallel(kernel("FootIKPreSolveJob"), &baked.job, 64, 3, 4));
    for (int f = 0; f < 64; ++f) EXPECT_NEAR(baked.ballOf(f).y, 0.05f + 0.002f * float(f), 2e-3f) << f;
}

TEST(FootIKPreSolveJob, ATargetBeyondReachStopsAtTheLegLength) {
    Memory memory;
    // The hip is at height 1, so the ball would have to be 2 below it, about twice what the leg
    // can cover.
    BakedLegs baked(memory, 1, [](int) { return -1.0f; });
    ASSERT_FALSE(engine::runParallel(kernel("FootIKPreSolveJob"), &baked.job, 1, 1, 1));
    Vector3 hip, ankle;
    baked.ballOf(0, &hip, &ankle);
    // Each segment is sqrt(0.45² + 0.01²) = 0.45011 long, 0.90022 together. The rest pose spans
    // only 0.9, because the two z offsets cancel, so a match means the knee was straightened.
    const float chain = 2 * std::sqrt(0.45f * 0.45f + 0.01f * 0.01f);
    EXPECT_NEAR(length(ankle - hip), chain, 1e-3f);
    // The foot rotation has no part in the hip to ankle distance, so the check above would miss a
    // bad value there.
    for (int i = 0; i < BakedLegs::kRotations; ++i) EXPECT_TRUE(std::isfinite(baked.job.rotations.data[i]));
}

TEST(FootIKPreSolveJob, ABallAlreadyAtItsHeightLeavesTheFrameAlone) {
    Memory memory;
    // This record is never solved. It only supplies the ball height of the rest pose, which then
    // becomes the target of the second record.
    BakedLegs probe(memory, 1, [](int) { return 0.0f; });
    const float height = probe.ballOf(0).y;
    BakedLegs baked(memory, 1, [height](int) { return height; });
    const std::vector<float> before = contents(baked.job.rotations);
    ASSERT_FALSE(engine::runParallel(kernel("FootIKPreSolveJob"), &baked.job, 1, 1, 1));
    const std::vector<float> after = contents(baked.job.rotations);
    // Signs are dropped because a negated quaternion is the same rotation and would still leave
    // the frame alone.
    for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(std::fabs(after[i]), std::fabs(before[i]), 1e-5f) << i;
}

TEST(FootIKPreSolveJob, FramesOutsideTheBuffersAbort) {
    Memory memory;
    // The buffers hold two frames but the run asks for three, so frame 2 lies outside them.
    BakedLegs baked(memory, 2, [](int) { return 0.1f; });
    const auto abort = engine::runParallel(kernel("FootIKPreSolveJob"), &baked.job, 3, 1, 2);
    ASSERT_TRUE(abort);
    EXPECT_EQ(abort->kind, "System.IndexOutOfRangeException");
}

} // namespace
} // namespace footiktests
} // namespace jobkernels::testing
