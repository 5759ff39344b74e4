// Eyes turned toward supplied points, and the look-at chain.
#include "tests/KernelHarness.h"
#include "jobkernels/LookAt.h"

#include <gtest/gtest.h>

#include <cmath>

namespace jobkernels::testing {
namespace lookattests {
namespace {

constexpr float kEps = 1e-4f;
constexpr float kRadians = 3.14159265f / 180.0f;

// The bone's own +z axis in world space, which these tests treat as its line of sight.
Vector3 forwardOf(const engine::JobEngine& e, int bone) { return rotate(e.worldRotation(bone), {0, 0, 1}); }

TEST(GazeToCameraAnimationJob, EachEyeLooksAtItsPoint) {
    engine::JobEngine e;
    // The turned head and the pitched second eye make local and world directions differ, so an aim
    // that ignored the parent or the eye's starting rotation would miss its point.
    const int head = e.addBone("head", -1, {0, 1, 0}, engine::angleAxis(90, {0, 1, 0}));
    const int first = e.addBone("first", head, {0.05f, 0, 0});
    const int second = e.addBone("second", head, {-0.05f, 0, 0}, engine::angleAxis(20, {1, 0, 0}));
    Memory memory;
    GazeToCameraAnimationJob job{};
    job.firstEye = e.bindTransform("first");
    job.secondEye = e.bindTransform("second");
    job.firstEyeForward = {0, 0, 1};
    job.secondEyeForward = {0, 0, 1};
    const Vector3 firstPoint{3, 2, 1}, secondPoint{-2, 1, 4};
    job.firstEyeGazePosition = memory.cell(firstPoint);
    job.secondEyeGazePosition = memory.cell(secondPoint);
    ASSERT_FALSE(engine::evaluate(kernel("GazeToCameraAnimationJob"), &job, e.stream()));
    for (auto [bone, point] : {std::pair{first, firstPoint}, std::pair{second, secondPoint}}) {
        // The direction is measured from each eye's own position, since the eyes are 0.1 apart and
        // have separate points. Turning an eye does not move it, so reading the position after the
        // run is fine.
        const Vector3 want = point - e.worldPosition(bone);
        const Vector3 unit = want * (1 / length(want));
        const Vector3 got = forwardOf(e, bone);
        EXPECT_NEAR(got.x, unit.x, kEps);
        EXPECT_NEAR(got.y, unit.y, kEps);
        EXPECT_NEAR(got.z, unit.z, kEps);
    }
}

TEST(GazeToCameraAnimationJob, APointAtTheEyeKeepsAStableRotation) {
    engine::JobEngine e;
    e.addBone("first", -1);
    e.addBone("second", -1);
    Memory memory;
    GazeToCameraAnimationJob job{};
    job.firstEye = e.bindTransform("first");
    job.secondEye = e.bindTransform("second");
    job.firstEyeForward = job.secondEyeForward = {0, 0, 1};
    // The point coincides with the eye, so the direction to it has zero length and cannot be
    // normalised. The eye is expected to keep its identity rotation.
    job.firstEyeGazePosition = memory.cell(Vector3{0, 0, 0});
    job.secondEyeGazePosition = memory.cell(Vector3{0, 0, 0});
    ASSERT_FALSE(engine::evaluate(kernel("GazeToCameraAnimationJob"), &job, e.stream()));
    EXPECT_NEAR(e.bone(0).localRotation.w, 1, kEps);
}

// One neck bone at the origin aiming +z, with a target `degrees` off its aim about Y.
struct Chain {
    Chain(Memory& memory, float degrees, float minAngle = -30, float maxAngle = 30) {
        e.addBone("neck", -1);
        object = e.addSceneObject({5 * std::sin(degrees * kRadians), 0, 5 * std::cos(degrees * kRadians)});
        // With a time step of 1, the smoothing exponent equals smoothingSpeed, which the tests
        // below rely on for their expected shares.
        e.setDeltaTime(1);
        job.bones = memory.array(std::vector<TransformStreamHandle>{e.bindTransform("neck")});
        // A single bone with weight 1 takes the whole turn, so the angle of this bone is the
        // result of the chain.
        job.boneWeights = memory.array(std::vector<float>{1});
        job.minAngles = memory.array(std::vector<float>{minAngle});
        job.maxAngles = memory.array(std::vector<float>{maxAngle});
        job.target = e.sceneHandle(object);
        job.smoothingSpeed = 1000; // α ≈ 1: the offset reaches its goal in one evaluation
        job.enabled = memory.cell(true);
        job.weight = memory.cell(1.0f);
        job.offsets = memory.zeros<Quaternion>(1);
    }
    // The signed turn about Y in degrees, positive toward +x. This matches the sign of the angle
    // the target is placed at, so the two can be compared directly.
    float turn() const {
        const Vector3 f = forwardOf(e, 0);
        return std::atan2(f.x, f.z) / kRadians;
    }
    engine::JobEngine e;
    int object = 0;
    LookAtChainJob job{};
};

TEST(LookAtChainJob, TurnIsLimitedAndFadedByTheAngleOffAim) {
    // At 20° the target is inside the limits and is followed in full. At 40° the turn is cut to 30
    // and then faded: 30 · 0.648 = 19.44. At 55° the fade has reached zero and the bone does not
    // turn. The last row shows that the sign is kept.
    struct Case {
        float degrees;
        float expectedTurn;
    } cases[] = {
        {20, 20},
        {40, 30 * (1 - 0.4f * 0.4f * (3 - 2 * 0.4f))}, // clamped to 30, weighted by the falloff 0.648
        {55, 0},
        {-20, -20},
    };
    for (const auto& c : cases) {
        Memory memory;
        // Each case needs a new chain, because the offsets carry over from one evaluation to the
        // next.
        Chain chain(memory, c.degrees);
        ASSERT_FALSE(engine::evaluate(kernel("LookAtChainJob"), &chain.job, chain.e.stream()));
        EXPECT_NEAR(chain.turn(), c.expectedTurn, 0.05f) << c.degrees;
    }
}

TEST(LookAtChainJob, SmoothingFollowsTheGoalByAlpha) {
    struct Case {
        // The time step is 1, so speed 1 covers 1 − 1 / 2.715 = 0.632 of the 20°, about 12.6°.
        // Speed 0 never leaves the start.
        float speed;
        float expectedShare;
    } cases[] = {{0, 0}, {1, 1 - 1 / 2.715f}};
    for (const auto& c : cases) {
        Memory memory;
        Chain chain(memory, 20);
        chain.job.smoothingSpeed = c.speed;
        ASSERT_FALSE(engine::evaluate(kernel("LookAtChainJob"), &chain.job, chain.e.stream()));
        EXPECT_NEAR(chain.turn(), 20 * c.expectedShare, 0.05f) << c.speed;
    }
}

TEST(LookAtChainJob, AnUpsideDownBoneUntwistsAboutAPerpendicularAxis) {
    // Its up axis points opposite the world's: the twist is a half turn with no defined axis of its own.
    Memory memory;
    // The limits are opened to 180° so that clamping cannot hide what the untwisting does.
    Chain chain(memory, 20, -180, 180);
    // A half turn about z points the bone's up axis down but leaves its aim at +z.
    chain.e.bone(0).localRotation = engine::angleAxis(180, {0, 0, 1});
    ASSERT_FALSE(engine::evaluate(kernel("LookAtChainJob"), &chain.job, chain.e.stream()));
    const Quaternion q = chain.e.bone(0).localRotation;
    // The cross product of two opposite directions is zero, and normalising it would spread NaN
    // through the whole rotation.
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
    // The bone must also end with a real rotation and not fall back to the identity, whose |w| is
    // 1.
    EXPECT_LT(std::fabs(q.w), 0.99999988f);
}

TEST(LookAtChainJob, DisabledKeepsOffsetsAndZeroWeightRelaxes) {
    Memory memory;
    Chain chain(memory, 20);
    ASSERT_FALSE(engine::evaluate(kernel("LookAtChainJob"), &chain.job, chain.e.stream()));
    const Quaternion offset = chain.job.offsets.data[0];

    // The first run wrote its turn into the bone, so the pose is reset. The check below can then
    // tell that the disabled run wrote nothing.
    chain.e.bone(0).localRotation = {0, 0, 0, 1};
    chain.job.enabled.data[0] = false;
    ASSERT_FALSE(engine::evaluate(kernel("LookAtChainJob"), &chain.job, chain.e.stream()));
    EXPECT_EQ(chain.e.bone(0).localRotation.w, 1);
    EXPECT_EQ(chain.job.offsets.data[0].y, offset.y);

    chain.job.enabled.data[0] = true;
    // Weight 0 makes the goal no turn at all, but the stored offset still fades toward it at the
    // smoothing speed. After one step 1 / 2.715 of the 20° is left, about 7.4°.
    chain.job.weight.data[0] = 0;
    chain.job.smoothingSpeed = 1;
    ASSERT_FALSE(engine::evaluate(kernel("LookAtChainJob"), &chain.job, chain.e.stream()));
    EXPECT_NEAR(chain.turn(), 20 / 2.715f, 0.05f);
}

TEST(LookAtChainJob, BadInputAborts) {
    struct Case {
        // Each entry breaks one thing in an otherwise working chain. A length of 0 puts even index
        // 0 out of bounds, while the chain still has its one bone.
        void (*spoil)(Chain&);
        const char* kind;
        const char* message; // a prefix
    } cases[] = {
        {[](Chain& c) { c.job.target.handleIndex = -1; }, "System.InvalidOperationException",
         "The TransformSceneHandle is invalid."},
        {[](Chain& c) { c.e.destroySceneObject(c.object); }, "System.NullReferenceException", "The transform is invalid."},
        {[](Chain& c) { c.job.maxAngles.length = 0; }, "System.IndexOutOfRangeException", "Index was outside the bounds of 'maxAngles'"},
        {[](Chain& c) { c.job.offsets.length = 0; }, "System.IndexOutOfRangeException", "Index was outside the bounds of 'offsets'"},
    };
    for (const auto& c : cases) {
        Memory memory;
        Chain chain(memory, 20);
        c.spoil(chain);
        const auto abort = engine::evaluate(kernel("LookAtChainJob"), &chain.job, chain.e.stream());
        ASSERT_TRUE(abort) << c.message;
        EXPECT_EQ(abort->kind, c.kind);
        // Only the start of the message is compared, since the table holds prefixes.
        EXPECT_TRUE(abort->message.starts_with(c.message)) << abort->message;
    }
}

} // namespace
} // namespace lookattests
} // namespace jobkernels::testing
