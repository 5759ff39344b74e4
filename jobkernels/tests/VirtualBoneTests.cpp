// Character bones following the bones of a virtual rig.
#include "tests/KernelHarness.h"
#include "jobkernels/VirtualBones.h"

#include <gtest/gtest.h>

#include <cmath>

namespace jobkernels::testing {
namespace virtualbonetests {
namespace {

constexpr float kEps = 1e-4f;

// A virtual bone turned 90° about Y at (1, 2, 3), and a character bone under a parent.
struct Rigs {
    // Bones are addressed by the order they are added: 0 is the virtual bone, 1 the body and 2 the
    // hand. The body is raised and tilted by 30°, so the hand's local and world values differ and
    // a mix-up of the two shows.
    Rigs() {
        e.addBone("virtual", -1, {1, 2, 3}, engine::angleAxis(90, {0, 1, 0}));
        e.addBone("body", -1, {0, 1, 0}, engine::angleAxis(30, {1, 0, 0}));
        e.addBone("hand", 1, {0, 0.5f, 0});
    }
    engine::JobEngine e;
};

// The axes have lengths 2 and 3 on purpose: the tests expect full alignment, so the job must not
// depend on unit axes. The offset lies along Y, the axis the virtual bone turns about, so that
// turn leaves it unchanged and the driven position is (1, 2.1, 3).
VirtualBoneToCharacterBoneDriver link(Rigs& r, bool drivePosition, int32_t weightIndex = 0) {
    VirtualBoneToCharacterBoneDriver d{};
    d.drivePosition = drivePosition;
    d.positionOffset = {0, 0.1f, 0};
    d.targetPrimaryAxis = {0, 0, 2};
    d.targetSecondaryAxis = {0, 1, 0};
    d.sourcePrimaryAxis = {0, 0, 1};
    d.sourceSecondaryAxis = {0, 3, 0};
    d.source = r.e.bindTransform("virtual");
    d.target = r.e.bindTransform("hand");
    d.weightIndex = weightIndex;
    return d;
}

// One driver with one weight, so weight index 0 is the valid one. The job also writes the hand's
// resulting world position into targetWorldPositions.
struct Record {
    Record(Memory& memory, Rigs& r, bool drivePosition, float weight) {
        job.drivers = memory.array(std::vector<VirtualBoneToCharacterBoneDriver>{link(r, drivePosition)});
        job.targetWorldPositions = memory.zeros<Vector3>(1);
        job.weights = memory.array(std::vector<float>{weight});
    }
    VirtualBoneDriverJob job{};
};

TEST(VirtualBoneDriverJob, WeightMixesTheStreamPoseWithTheDrivenOne) {
    struct Case {
        float weight;
        float share; // of the way from the stream's pose to the driven pose
    } cases[] = {{0, 0}, {0.5f, 0.5f}, {1, 1}};
    for (const auto& c : cases) {
        Rigs r;
        const Vector3 before = r.e.bone(2).localPosition;
        const Quaternion beforeRotation = r.e.bone(2).localRotation;
        Memory memory;
        Record rec(memory, r, true, c.weight);
        ASSERT_FALSE(engine::evaluate(kernel("VirtualBoneDriverJob"), &rec.job, r.e.stream()));
        const Vector3 world = r.e.worldPosition(2);
        // The reported position is where the hand ends up after weighting, not the full target, so
        // it has to match the rig at every weight in the table.
        EXPECT_NEAR(rec.job.targetWorldPositions.data[0].y, world.y, kEps);
        if (c.weight == 1) {
            EXPECT_NEAR(world.x, 1, kEps);
            EXPECT_NEAR(world.y, 2.1f, kEps);
            EXPECT_NEAR(world.z, 3, kEps);
            // Both axes aligned: the hand has the virtual bone's full orientation.
            EXPECT_NEAR(std::fabs(dot(r.e.worldRotation(2), r.e.worldRotation(0))), 1, 1e-4f);
        } else if (c.weight == 0) {
            // Exact comparison: at weight 0 the stream's values must come through without rounding
            // from a conversion to world space and back.
            EXPECT_EQ(r.e.bone(2).localPosition.y, before.y);
            EXPECT_EQ(r.e.bone(2).localRotation.w, beforeRotation.w);
        } else {
            // A second rig driven at full weight supplies the end point for the half-way check.
            // From the body, the target is (1, 1.1, 3); undoing the 30° tilt gives a local z of 3
            // * 0.866 - 1.1 * 0.5 = 2.05. The hand starts at z = 0, so half weight gives about
            // 1.02.
            Rigs full;
            Memory m2;
            Record driven(m2, full, true, 1);
            ASSERT_FALSE(engine::evaluate(kernel("VirtualBoneDriverJob"), &driven.job, full.e.stream()));
            const Vector3 d = full.e.bone(2).localPosition;
            EXPECT_NEAR(r.e.bone(2).localPosition.z, before.z + (d.z - before.z) * 0.5f, kEps);
        }
    }
}

// The hand keeps its local height of 0.5 exactly while still taking the virtual bone's world
// rotation, so the flag gates the position alone.
TEST(VirtualBoneDriverJob, WithoutPositionOnlyTheRotationIsDriven) {
    Rigs r;
    Memory memory;
    Record rec(memory, r, false, 1);
    ASSERT_FALSE(engine::evaluate(kernel("VirtualBoneDriverJob"), &rec.job, r.e.stream()));
    EXPECT_EQ(r.e.bone(2).localPosition.y, 0.5f);
    EXPECT_NEAR(std::fabs(dot(r.e.worldRotation(2), r.e.worldRotation(0))), 1, 1e-4f);
}

// Opposite vectors have a zero cross product, which gives no axis to turn about, so the job needs
// a fallback. For z the cross product with x is y, and a half turn about y has a w of practically
// 0.
TEST(VirtualBoneDriverJob, OppositeAxesTurnHalfAboutAPerpendicularAxis) {
    struct Case {
        Vector3 sourceAxis;
        Quaternion expected; // the hand's new local rotation (it starts at identity)
    } cases[] = {
        {{0, 0, -1}, {0, 1, 0, -4.371139e-08f}}, // a = (0, 0, 1): fallback x, half turn about y
        {{0, 0, 1}, {0, 0, 0, 1}},               // onto itself: identity
    };
    for (const auto& c : cases) {
        engine::JobEngine e;
        // Without parents or a starting rotation, local and world rotations are the same, so the
        // expected quaternion can be compared directly.
        e.addBone("virtual", -1);
        e.addBone("hand", -1);
        Memory memory;
        // Zero initialization leaves both secondary axes at zero length, so they add no second
        // turn. It also leaves the position undriven and the weight index at 0.
        VirtualBoneToCharacterBoneDriver d{};
        d.targetPrimaryAxis = {0, 0, 1};
        d.sourcePrimaryAxis = c.sourceAxis;
        d.source = e.bindTransform("virtual");
        d.target = e.bindTransform("hand");
        VirtualBoneDriverJob job{};
        job.drivers = memory.array(std::vector<VirtualBoneToCharacterBoneDriver>{d});
        job.targetWorldPositions = memory.zeros<Vector3>(1);
        job.weights = memory.array(std::vector<float>{1});
        ASSERT_FALSE(engine::evaluate(kernel("VirtualBoneDriverJob"), &job, e.stream()));
        const Quaternion q = e.bone(1).localRotation;
        EXPECT_NEAR(std::fabs(dot(q, c.expected)), 1, 1e-5f);
    }
}

TEST(VirtualBoneDriverJob, AWeightIndexOutsideTheWeightsAborts) {
    Rigs r;
    Memory memory;
    Record rec(memory, r, true, 1);
    // The weights array has one entry, so 3 lies past its end. The job must abort and name the
    // index instead of reading beyond the array.
    rec.job.drivers.data[0].weightIndex = 3;
    const auto abort = engine::evaluate(kernel("VirtualBoneDriverJob"), &rec.job, r.e.stream());
    ASSERT_TRUE(abort);
    EXPECT_EQ(abort->kind, "System.IndexOutOfRangeException");
    EXPECT_NE(abort->message.find("weightIndex"), std::string::npos);
}

} // namespace
} // namespace virtualbonetests
} // namespace jobkernels::testing
