// Eye gaze through the eye blend shapes, with looks at the camera.
#include "tests/KernelHarness.h"
#include "jobkernels/Gaze.h"

#include <gtest/gtest.h>

#include <cmath>

namespace jobkernels::testing {
namespace gazetests {
namespace {

constexpr float kEps = 1e-4f;
// The position in this list is also the property index and the binding order in GazeRecord.
// Entries 0 to 3 belong to the first eye and 4 to 7 to the second, so the tests' 4, 5 and 7 are
// secondDown, secondIn and secondUp.
const char* const kShapes[] = {"firstDown", "firstIn", "firstOut", "firstUp", "secondDown", "secondIn", "secondOut", "secondUp"};

// A head at (0, 1.5, 0) with the second eye at its origin and the first eye 0.06 to the side.
struct Head {
    // The bones get the indices 0 for the head, 1 for the first eye and 2 for the second, which
    // the tests use directly. The camera is straight ahead of the second eye, 5 away at the same
    // height.
    Head() {
        const int head = engine.addBone("head", -1, {0, 1.5f, 0});
        engine.addBone("firstEye", head, {0.06f, 0, 0});
        engine.addBone("secondEye", head, {0, 0, 0});
        for (const char* shape : kShapes) engine.addProperty(shape);
        camera = engine.addSceneObject({0, 1.5f, 5});
    }
    float weight(int shape) const { return engine.propertyValue(kShapes[shape]); }
    void setWeight(int shape, float value) {
        for (int i = 0; i < 8; ++i)
            if (i == shape) engine.property(i).value = value;
    }
    engine::JobEngine engine;
    int camera = 0;
};

// Gives both eyes the same axes and shape positions, so "in" means +x for either one. A full shape
// lies 1 to the side at a depth of 1, which is atan(1) = 45° from the neutral direction.
GazeEyeJobData eyeData(engine::JobEngine& e, const char* eye) {
    GazeEyeJobData d{};
    d.eye = e.bindTransform(eye);
    d.eyeParent = e.bindTransform("head");
    d.pivot = e.bindTransform(eye);
    d.forwardAxis = {0, 0, 1};
    d.upAxis = {0, 1, 0};
    d.restLocalRotation = {0, 0, 0, 1};
    d.inPosition = {1, 0, 1};
    d.outPosition = {-1, 0, 1};
    d.upPosition = {0, 1, 1};
    d.downPosition = {0, -1, 1};
    d.neutralPosition = {0, 0, 1};
    return d;
}

struct GazeRecord {
    GazeRecord(Memory& memory, Head& head, float clock) {
        // Lists the job's handles in the order of kShapes, so that the loop below can bind them by
        // index. A change to one order needs the same change to the other.
        PropertyStreamHandle* handles[] = {&job.firstEyeDown,  &job.firstEyeIn,  &job.firstEyeOut,  &job.firstEyeUp,
                                           &job.secondEyeDown, &job.secondEyeIn, &job.secondEyeOut, &job.secondEyeUp};
        for (int i = 0; i < 8; ++i) *handles[i] = head.engine.bindProperty(kShapes[i]);
        job.firstEye = eyeData(head.engine, "firstEye");
        job.secondEye = eyeData(head.engine, "secondEye");
        job.camera = head.engine.sceneHandle(head.camera);
        job.maxCameraAngle = 30;
        job.gazeSpeed = 10;
        job.minLookDuration = 1;
        job.maxLookDuration = 3;
        job.minLookInterval = 4;
        job.maxLookInterval = 8;
        job.gazeDistance = 2;
        job.enabled = memory.cell(true);
        job.time = memory.cell(clock);
        job.state = memory.cell(BlendShapesGazeJobState{});
        job.state.data[0].nextLookTime = 1000; // no camera look unless a test asks for one
        job.lookAtCameraEnabled = memory.cell(true);
    }
    BlendShapesGazeJobState& state() { return job.state.data[0]; }
    GazeBlendShapesAnimationJob job{};
};

// Hands the abort back instead of asserting, so the same helper serves tests that expect one.
std::optional<engine::AbortRecord> run(GazeRecord& r, Head& head) {
    return engine::evaluate(kernel("GazeBlendShapesAnimationJob"), &r.job, head.engine.stream());
}

// Repeats the generator step the kernel is expected to make, so that tests can predict its draws.
// Zero maps to zero, so a generator seeded with 0 would never leave it.
uint32_t xorshift(uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// The draw a generator in `state` gives next.
float drawFrom(uint32_t state) {
    // The top 23 bits of the state become the fraction of a float between 1 and 2, and subtracting
    // 1 moves it to the range from 0 up to but not including 1. A state of 0x80000000 gives 1.5
    // and so a draw of 0.5.
    const uint32_t bits = 0x3F800000u | (state >> 9);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f - 1;
}

TEST(GazeBlendShapesAnimationJob, NeutralWeightsLookStraightAheadAndStayNeutral) {
    Head head;
    Memory memory;
    GazeRecord r(memory, head, 0);
    for (int i = 0; i < 8; ++i) head.engine.property(i).value = 0;
    ASSERT_FALSE(run(r, head));
    EXPECT_NEAR(r.state().secondEyeTarget.x, 0, kEps);
    EXPECT_NEAR(r.state().secondEyeTarget.y, 1.5f, kEps);
    EXPECT_NEAR(r.state().secondEyeTarget.z, 2, kEps);
    for (int i = 4; i < 8; ++i) EXPECT_NEAR(head.weight(i), 0, 1e-3f) << kShapes[i];
    const Quaternion eye = head.engine.bone(2).localRotation;
    // A unit quaternion with |w| = 1 is the identity in either sign, so the eye has not turned.
    EXPECT_NEAR(std::fabs(eye.w), 1, kEps);
}

TEST(GazeBlendShapesAnimationJob, WeightsFollowTheGazeDirectionAndClamp) {
    // Inputs are in percent and expectations are shares of a full shape. An input of 150 must come
    // out as 100. An input of 50 aims at atan(0.5) = 26.57°, which is 0.59 of 45°, so a weight of
    // about 59 is written back.
    struct Case {
        float down, up;
        float expectedDown, expectedUp;
    } cases[] = {{100, 0, 1, 0}, {150, 0, 1, 0}, {0, 100, 0, 1}, {50, 0, std::atan(0.5f) / (3.14159265f / 4), 0}};
    for (const auto& c : cases) {
        Head head;
        Memory memory;
        GazeRecord r(memory, head, 0);
        head.engine.property(4).value = c.down;
        head.engine.property(7).value = c.up;
        ASSERT_FALSE(run(r, head));
        // Weights measure angles: half of "down" aims atan(0.5) of the 45° that full "down" does.
        EXPECT_NEAR(head.weight(4), c.expectedDown * 100, 1e-2f) << c.down;
        EXPECT_NEAR(head.weight(7), c.expectedUp * 100, 1e-2f) << c.up;
    }
}

TEST(GazeBlendShapesAnimationJob, TheEyeTurnsTowardItsGaze) {
    Head head;
    Memory memory;
    GazeRecord r(memory, head, 0);
    head.engine.property(5).value = 100; // second eye fully "in": toward +x
    ASSERT_FALSE(run(r, head));
    const Vector3 forward = rotate(head.engine.worldRotation(2), {0, 0, 1});
    // The full "in" shape points along (1, 0, 1), whose unit vector has sqrt(0.5) for both x and
    // z.
    EXPECT_NEAR(forward.x, std::sqrt(0.5f), kEps);
    EXPECT_NEAR(forward.z, std::sqrt(0.5f), kEps);
}

TEST(GazeBlendShapesAnimationJob, SmoothingAndTheParallelFirstEye) {
    Head head;
    Memory memory;
    GazeRecord r(memory, head, 0);
    // At speed 0 the smoothing share is 0, so the gaze stays where the first run put it even after
    // the "up" weight moves the target.
    r.job.gazeSpeed = 0;
    ASSERT_FALSE(run(r, head));
    const Vector3 first = r.state().secondEyeGaze;
    head.engine.property(7).value = 100;
    head.engine.setDeltaTime(0.1f);
    ASSERT_FALSE(run(r, head));
    EXPECT_EQ(r.state().secondEyeGaze.y, first.y);
    // The first eye's gaze point is the second's shifted by the 0.06 between the eyes, which keeps
    // the two lines of sight parallel.
    const Vector3 difference = r.state().firstEyeGaze - r.state().secondEyeGaze;
    EXPECT_NEAR(difference.x, 0.06f, kEps);
    EXPECT_NEAR(difference.y, 0, kEps);

    r.job.gazeSpeed = 10; // x = 1: α = 1 − 1 / 2.715
    const float before = r.state().secondEyeGaze.y;
    ASSERT_FALSE(run(r, head));
    const float target = r.state().secondEyeTarget.y;
    // Speed 10 times a time step of 0.1 gives x = 1. The gaze then covers 1 − 1 / 2.715 = 0.632 of
    // the way to its target, close to the 1 − 1/e of exponential smoothing.
    EXPECT_NEAR(r.state().secondEyeGaze.y - before, (target - before) * (1 - 1 / 2.715f), 1e-4f);
}

TEST(GazeBlendShapesAnimationJob, SeedComesFromTheClock) {
    // The seed is the clock in whole milliseconds plus 1: 2.5 gives 2501, and 0.0005 is cut to 0
    // and gives 1. A negative clock also gives 1, so the seed is not 0 in any of these cases.
    struct Case {
        float clock;
        uint32_t seed;
    } cases[] = {{0, 1}, {0.0005f, 1}, {-3, 1}, {2.5f, 2501}};
    for (const auto& c : cases) {
        Head head;
        Memory memory;
        GazeRecord r(memory, head, c.clock);
        ASSERT_FALSE(run(r, head));
        // After the first run the state is already one step past the seed.
        EXPECT_EQ(r.job.randomState, xorshift(c.seed)) << c.clock;
    }
}

TEST(GazeBlendShapesAnimationJob, CameraLooksStartEndAndPause) {
    Head head;
    Memory memory;
    GazeRecord r(memory, head, 2);
    // The clock stands at 2, so a look due at 1 starts in the first run.
    r.state().nextLookTime = 1;
    ASSERT_FALSE(run(r, head));
    ASSERT_TRUE(r.state().lookingAtCamera);
    const float r1 = drawFrom(xorshift(2001));
    // The look lasts from 1 to 3 seconds, so it ends at 2 + 1 + (3 − 1) · r1, somewhere between 3
    // and 5.
    EXPECT_NEAR(r.state().lookEndTime, 2 + 1 + 2 * r1, kEps);
    EXPECT_NEAR(r.state().secondEyeTarget.z, 2, kEps); // toward the camera at +z

    // Switched off: the look ends and a pause is drawn.
    r.job.lookAtCameraEnabled.data[0] = false;
    r.job.time.data[0] = 2.1f;
    // The next draw is made from the state held now, so it has to be saved before the run replaces
    // it.
    const uint32_t before = r.job.randomState;
    ASSERT_FALSE(run(r, head));
    EXPECT_FALSE(r.state().lookingAtCamera);
    // The pause is drawn between 4 and 8 seconds, so the next look falls between 6.1 and 10.1.
    EXPECT_NEAR(r.state().nextLookTime, 2.1f + 4 + 4 * drawFrom(before), kEps);
    // Never starts while switched off.
    r.job.time.data[0] = 100;
    // Time 100 is past the latest possible end of the pause, so only the switch can hold the look
    // back.
    ASSERT_FALSE(run(r, head));
    EXPECT_FALSE(r.state().lookingAtCamera);
}

TEST(GazeBlendShapesAnimationJob, CameraOutsideTheAngleIsNotLookedAt) {
    Head head;
    // This puts the camera 90° to the side of the second eye, against a limit of 30°. The look is
    // due, so the angle alone prevents it.
    head.engine.setSceneObjectPosition(head.camera, {5, 1.5f, 0});
    Memory memory;
    GazeRecord r(memory, head, 2);
    r.state().nextLookTime = 1;
    ASSERT_FALSE(run(r, head));
    EXPECT_FALSE(r.state().lookingAtCamera);
}

TEST(GazeBlendShapesAnimationJob, MissingCameraAborts) {
    struct Case {
        void (*spoil)(Head&, GazeBlendShapesAnimationJob&);
        const char* kind;
        const char* message;
    } cases[] = {
        {[](Head&, GazeBlendShapesAnimationJob& j) { j.camera.valid = 0; }, "System.InvalidOperationException",
         "The TransformSceneHandle is invalid. Please use proper function to create the handle."},
        {[](Head& h, GazeBlendShapesAnimationJob&) { h.engine.destroySceneObject(h.camera); },
         "System.NullReferenceException", "The transform is invalid."},
    };
    for (const auto& c : cases) {
        Head head;
        Memory memory;
        // nextLookTime stays at 1000 here, so the abort is expected even though no look is due.
        GazeRecord r(memory, head, 2);
        c.spoil(head, r.job);
        const auto abort = run(r, head);
        ASSERT_TRUE(abort);
        EXPECT_EQ(abort->kind, c.kind);
        EXPECT_EQ(abort->message, c.message);
    }
}

TEST(GazeBlendShapesAnimationJob, DisabledDoesNothing) {
    Head head;
    Memory memory;
    GazeRecord r(memory, head, 2);
    r.job.enabled.data[0] = false;
    head.engine.property(4).value = 42;
    ASSERT_FALSE(run(r, head));
    EXPECT_EQ(head.weight(4), 42);
    // A disabled run must not seed the generator either; that waits for the first enabled one.
    EXPECT_FALSE(r.job.initialised);
}

} // namespace
} // namespace gazetests
} // namespace jobkernels::testing
