// The reference engine's results that the kernels rely on.
#include "engine/JobEngine.h"
#include "engine/KernelLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace jobkernels::engine {
namespace {

constexpr float kEps = 1e-5f;

// Compares component by component, so q and -q count as different although they are the same
// rotation. Expected values must therefore carry the right sign.
void expectQuaternion(Quaternion actual, Quaternion expected, float eps = kEps) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
    EXPECT_NEAR(actual.w, expected.w, eps);
}

// Halfway to 90° is 45°, and a quaternion holds half the angle, hence sine and cosine of 22.5° =
// 0.3926991 rad. Factors of 2 and -1 are held to the ends, and inputs of length 2 come back with
// length 1.
TEST(EngineMaths, SlerpTakesTheShorterArcClampsAndNormalises) {
    const float h = std::sqrt(0.5f);
    const Quaternion id{0, 0, 0, 1};
    const Quaternion y90{0, h, 0, h};
    // The same rotation as y90 with the sign flipped. Blending towards it directly would take the
    // long way round, so slerp has to flip it first.
    const Quaternion y90Negated{0, -h, 0, -h};
    struct Case {
        Quaternion a, b;
        float t;
        Quaternion expected;
    } cases[] = {
        {id, y90, 0.5f, {0, std::sin(0.3926991f), 0, std::cos(0.3926991f)}},
        {id, y90Negated, 0.5f, {0, std::sin(0.3926991f), 0, std::cos(0.3926991f)}},
        {id, y90, 2.0f, y90},
        {id, y90, -1.0f, id},
        {{0, 0, 0, 2}, {0, 0, 0, 2}, 0.5f, id},
    };
    for (const auto& c : cases) expectQuaternion(slerp(c.a, c.b, c.t), c.expected);
}

TEST(EngineMaths, AxisAngleConversions) {
    // The axis has length 2 but the result is a unit quaternion, so angleAxis normalises the axis
    // itself.
    const Quaternion q = angleAxis(90, {0, 2, 0});
    expectQuaternion(q, {0, std::sqrt(0.5f), 0, std::sqrt(0.5f)});

    Vector3 axis{};
    float angle = -1;
    // No rotation has no axis of its own; X is returned with angle 0, so callers still get a unit
    // axis.
    toAxisAngleRad({0, 0, 0, 1}, axis, angle);
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(axis.x, 1);
    EXPECT_EQ(axis.y, 0);
    // A zero quaternion yields a zero axis instead, which overwrites the X left by the call
    // before.
    toAxisAngleRad({0, 0, 0, 0}, axis, angle);
    EXPECT_EQ(axis.x, 0);
    EXPECT_EQ(axis.y, 0);
    EXPECT_EQ(axis.z, 0);
    toAxisAngleRad(q, axis, angle);
    EXPECT_NEAR(angle, 1.5707964f, kEps);
    EXPECT_NEAR(axis.y, 1, kEps);
}

TEST(EngineMaths, FromToRotation) {
    // A zero vector has no direction, so either argument being zero gives the identity.
    expectQuaternion(fromToRotation({0, 0, 0}, {1, 0, 0}), {0, 0, 0, 1});
    expectQuaternion(fromToRotation({1, 0, 0}, {0, 0, 0}), {0, 0, 0, 1});
    // Length is ignored: the turned vector ends at z = 1, not 3.
    const Quaternion q = fromToRotation({1, 0, 0}, {0, 0, 3});
    const Vector3 turned = rotate(q, {1, 0, 0});
    EXPECT_NEAR(turned.z, 1, kEps);
    // Opposite vectors have a zero cross product, so a different axis must be picked. The test
    // checks where the vector ends up, not which axis was used.
    const Vector3 opposite = rotate(fromToRotation({1, 0, 0}, {-1, 0, 0}), {1, 0, 0});
    EXPECT_NEAR(opposite.x, -1, kEps);
}

TEST(EngineMaths, MatricesAreColumnMajorAndSingularOnesInvertToZero) {
    const Matrix4x4 m = trs({1, 2, 3}, angleAxis(90, {0, 0, 1}), {2, 2, 2});
    EXPECT_EQ(m.m[12], 1);
    EXPECT_EQ(m.m[13], 2);
    EXPECT_EQ(m.m[14], 3);
    EXPECT_NEAR(m.m[1], 2, kEps); // column 0 is the X axis turned onto Y, scaled
    // The scale of 2 must be removed before the rotation is read.
    expectQuaternion(matrixRotation(m), angleAxis(90, {0, 0, 1}));
    const Matrix4x4 identity = multiply(m, inverse(m));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(identity.m[i], (i % 5 == 0) ? 1 : 0, kEps);
    // A scale of 0 on X makes the determinant zero.
    const Matrix4x4 singular = inverse(trs({1, 2, 3}, {0, 0, 0, 1}, {0, 1, 1}));
    for (float v : singular.m) EXPECT_EQ(v, 0);
}

TEST(EngineSkeleton, WorldValuesFollowWritesToAncestors) {
    JobEngine e;
    const int hips = e.addBone("hips", -1, {0, 1, 0});
    const int spine = e.addBone("spine", hips, {0, 0.5f, 0});
    const int head = e.addBone("head", spine, {0, 0.5f, 0});
    EXPECT_NEAR(e.worldPosition(head).y, 2, kEps);
    // The head sits 1 above the hips, so turning the hips by 90° about Z swings it to x = -1.
    e.bone(hips).localRotation = angleAxis(90, {0, 0, 1});
    EXPECT_NEAR(e.worldPosition(head).x, -1, kEps);
    e.setWorldPosition(spine, {0, 3, 0});
    EXPECT_NEAR(e.worldPosition(spine).y, 3, kEps);
    // The spine inherits the hips' turn, so the head's offset now points along -X and its height
    // equals the spine's.
    EXPECT_NEAR(e.worldPosition(head).y, 3, kEps);
    e.setWorldRotation(head, {0, 0, 0, 1});
    expectQuaternion(e.worldRotation(head), {0, 0, 0, 1});
}

// Label 4 is checked by differences, since other code may have used it. Label 70 is checked by
// exact counts, so nothing may have used it earlier in the process. The refused request is not
// counted as an allocation.
TEST(EngineAllocation, CountsPerLabelAndResetsTheTemporaryArena) {
    const auto before = TrackedAllocations::counts(4);
    void* block = allocateTracked(100, 16, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    freeTracked(block, 4);
    EXPECT_EQ(TrackedAllocations::counts(4).allocations, before.allocations + 1);
    EXPECT_EQ(TrackedAllocations::counts(4).live(), before.live());

    EXPECT_EQ(allocateTracked(64, 16, 70), nullptr); // not registered yet
    TrackedAllocations::installTableAllocator(70);
    void* tableBlock = allocateTracked(64, 16, 70);
    ASSERT_NE(tableBlock, nullptr);
    freeTracked(tableBlock, 70);
    EXPECT_EQ(TrackedAllocations::counts(70).allocations, 1);
    EXPECT_EQ(TrackedAllocations::counts(70).live(), 0);

    void* temp = allocateTracked(32, 8, kTempAllocatorLabel);
    ASSERT_NE(temp, nullptr);
    freeTracked(temp, kTempAllocatorLabel); // freed with the arena, not here
    TrackedAllocations::resetTempArena();
}

// Keys that differ in their last word alone get separate blocks. The last byte is read to show
// that a new block is zeroed to its end.
TEST(EngineSharedMemory, OneBlockPerKey) {
    const Hash128 a{{1, 2, 3, 4}}, b{{1, 2, 3, 5}};
    void* first = sharedMemory(a, 64, 16);
    EXPECT_EQ(sharedMemory(a, 64, 16), first);
    EXPECT_NE(sharedMemory(b, 64, 16), first);
    EXPECT_EQ(static_cast<unsigned char*>(first)[63], 0);
}

// Four threads draw batches of 7 from 1000 indices. Since 1000 = 142 · 7 + 6, the last batch must
// be cut short.
TEST(EngineRanges, EveryIndexIsHandedOutOnce) {
    const auto getRange =
        reinterpret_cast<GetWorkStealingRangeFn>(JobEngine::resolve(kEngineFunctionNames[int(EngineFunction::GetWorkStealingRange)]));
    JobRanges ranges;
    ranges.count = 1000;
    ranges.batch = 7;
    std::vector<std::atomic<int>> seen(1000);
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([&, w] {
            int32_t begin = 0, end = 0;
            // The range is half-open, and a false result means that no work is left.
            while (getRange(&ranges, w, &begin, &end))
                for (int32_t i = begin; i < end; ++i) seen[size_t(i)].fetch_add(1);
        });
    // Joining first makes the counts final before they are read.
    for (auto& t : threads) t.join();
    for (auto& s : seen) EXPECT_EQ(s.load(), 1);
}

// Binding an unknown bone gives index -1 instead of failing. After a rebind the version in the
// stream no longer matches older handles, which is how they are recognised as stale.
TEST(EngineStream, HandlesResolveThroughTheBindingVersion) {
    JobEngine e;
    e.addBone("hips", -1);
    const TransformStreamHandle hips = e.bindTransform("hips");
    const TransformStreamHandle missing = e.bindTransform("tail");
    EXPECT_EQ(hips.skeletonIndex, 0);
    EXPECT_EQ(missing.skeletonIndex, -1);
    EXPECT_EQ(e.stream().bindingVersion, hips.bindingVersion);
    e.rebind();
    EXPECT_NE(e.stream().bindingVersion, hips.bindingVersion);
}

} // namespace
} // namespace jobkernels::engine
