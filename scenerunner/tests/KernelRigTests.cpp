/*
 * Ticks the kernel-backed rig on a simulated clock and compares its poses with the rest pose of
 * the plain solver, through silence, speech, interrupts, look targets, bad input and a clock that
 * jumps. Synthetic speech frames are queued after startSpeech and play out over the following
 * ticks. The helper that owns the rig also owns the clock and keeps the last pose, so tests read
 * the result there after a run. Most checks come down to one number, the largest distance a joint
 * has moved between two poses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "scenerunner/rig/KernelRig.h"
#include "scenerunner/rig/Rig.h"

// The rig on the real job kernels (libjobkernels.so from the build), ticked
// at 60 Hz on a clock of the test's own.
namespace lumora::scenerunner::rig {
namespace kernelrigtest {

constexpr double tickSeconds = 1.0 / 60;

float distance(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// Compares positions alone: rotations, facing and face weights can differ while this is zero, so
// tests that care about them check them separately.
float largestMove(const Pose& a, const Pose& b) {
    float most = 0;
    for (std::size_t j = 0; j < jointCount; ++j) most = std::max(most, distance(a.joints[j], b.joints[j]));
    return most;
}

// Frames of a speech: the right arm swings and the jaw opens and closes.
struct Speech {
    // Flat arrays with the frames one after another: a full rest frame's floats per frame in body,
    // faceFloats per frame in face.
    std::vector<float> body, face;
};

Speech speech(int frames, float amplitude = 0.8f) {
    Speech out;
    for (int f = 0; f < frames; ++f) {
        auto frame = restFrame();
        // The angle is in radians. At frame 6 the sine of 1.5 is about 1, so the arm is turned by
        // 0.8, some 46 degrees, and the quaternion gets w = cos 0.4 = 0.92 and z = sin 0.4 = 0.39.
        const float angle = amplitude * std::sin(0.25f * float(f));
        // Three floats per joint come first, then four per joint for the rotations, so joint 32
        // begins 128 floats into the second block.
        float* q = frame.data() + 3 * jointCount + 4 * 32;  // the right upper arm, (w, x, y, z)
        q[0] = std::cos(angle / 2);
        q[3] = std::sin(angle / 2);
        out.body.insert(out.body.end(), frame.begin(), frame.end());
        std::vector<float> face(faceFloats, 0.0f);
        // Runs between 0 and 1, starting half open at frame 0.
        face[jawOpen] = 0.5f + 0.5f * std::sin(0.3f * float(f));
        out.face.insert(out.face.end(), face.begin(), face.end());
    }
    return out;
}

struct Ticked {
    // Null when no kernel library is found, and tick() dereferences it.
    std::unique_ptr<KernelRig> rig = KernelRig::open(JOBKERNELS_DIR);
    // Starting at 100 leaves room to set the clock back by 10 s and stay above zero.
    double t = 100;
    Pose last;
    // The clock moves first, so the first tick comes at 100 s plus one sixtieth. The pose is
    // returned as a copy, which the next tick does not change.
    Pose tick() { return last = rig->tick(t += tickSeconds); }
    void run(double seconds) {
        // Rounding guards the count against a quotient just under a whole number: 0.5 s is to give
        // 30 ticks, not 29.
        for (int i = 0; i < int(std::lround(seconds / tickSeconds)); ++i) tick();
    }
};

const Pose& rest() {
    // Solved once by our own solver without the kernels, so it is an independent reference for
    // what they produce.
    static const Pose pose = solve(restFrame(), {});
    return pose;
}

TEST(KernelRigTest, WithoutSpeechTheKernelsHoldOurRestPose) {
    Ticked ticked;
    ASSERT_TRUE(ticked.rig);
    float most = 0;
    for (int i = 0; i < 180; ++i) most = std::max(most, largestMove(ticked.tick(), rest()));
    EXPECT_LT(most, 1e-4f) << "three seconds of silence";
    for (float w : ticked.last.face) EXPECT_EQ(w, 0.0f);
    EXPECT_TRUE(ticked.rig->resting());
    EXPECT_EQ(ticked.rig->aborts(), 0);
}

TEST(KernelRigTest, SpeechMovesTheArmAndJawThenReturnsToRest) {
    Ticked ticked;
    ASSERT_TRUE(ticked.rig);
    ticked.run(0.5);
    const auto words = speech(45);
    ticked.rig->startSpeech();
    ticked.rig->add(words.body, words.face);
    float moved = 0, jaw = 0;
    // The largest values over the run are kept because a swinging arm passes through rest, so a
    // single pose could show no movement.
    for (int i = 0; i < 90; ++i) {
        ticked.tick();
        moved = std::max(moved, largestMove(ticked.last, rest()));
        jaw = std::max(jaw, ticked.last.face[jawOpen]);
    }
    EXPECT_GT(moved, 0.05f) << "the right hand swings";
    EXPECT_GT(jaw, 0.3f);
    EXPECT_FALSE(std::isnan(moved));
    // The frames ran out: after the hold the figure springs back.
    ticked.run(2.0);
    EXPECT_TRUE(ticked.rig->resting());
    // Wider than the 1e-4 asked of a silent figure, as a spring may still be settling.
    EXPECT_LT(largestMove(ticked.last, rest()), 0.01f);
    EXPECT_LT(ticked.last.face[jawOpen], 0.02f);
}

TEST(KernelRigTest, ItsWorldRotationsPlaceTheChildrenAsItsPositionsDo) {
    // The kernels' figure is mirrored into ours: its rotations must be too,
    // or a skin would swing the arm the other way from its joints.
    Ticked ticked;
    ASSERT_TRUE(ticked.rig);
    ticked.tick();
    const auto words = speech(60);
    ticked.rig->startSpeech();
    ticked.rig->add(words.body, words.face);
    ticked.run(0.4);
    const Pose& pose = ticked.last;
    // At rest the check below would pass without testing any turn, so the figure has to have moved
    // first.
    ASSERT_GT(largestMove(pose, rest()), 0.02f);
    const auto& parent = parents();
    // Joint 0 is left out, having no parent to be placed by.
    for (std::size_t j = 1; j < jointCount; ++j) {
        const auto p = static_cast<std::size_t>(parent[j]);
        const Vec3 offset{rest().joints[j].x - rest().joints[p].x, rest().joints[j].y - rest().joints[p].y,
                          rest().joints[j].z - rest().joints[p].z};
        // The parent's world rotation turns the bone's rest offset, and adding the parent's
        // position must land on the child. A rotation mirrored the wrong way would put it on the
        // opposite side.
        const Vec3 moved = rotate(pose.rotations[p], offset);
        const Vec3 placed{pose.joints[p].x + moved.x, pose.joints[p].y + moved.y, pose.joints[p].z + moved.z};
        EXPECT_LT(distance(placed, pose.joints[j]), 1e-3f) << j;
    }
}

TEST(KernelRigTest, AnInterruptSplicesBackToRestWithoutAJump) {
    Ticked ticked;
    ASSERT_TRUE(ticked.rig);
    ticked.tick();
    // Far more frames than 0.6 s can play, so the motion is ended by the interrupt and not by a
    // lack of frames.
    const auto words = speech(300);
    ticked.rig->startSpeech();
    ticked.rig->add(words.body, words.face);
    ticked.run(0.6);
    const Pose before = ticked.last;
    ASSERT_GT(largestMove(before, rest()), 0.02f);
    ticked.rig->toRest();
    // The first frames after the interrupt stay near where the figure was.
    float step = largestMove(ticked.tick(), before);
    // Snapping straight to rest would be a step of the whole distance, so less than half of it
    // shows a blend.
    EXPECT_LT(step, 0.5f * largestMove(before, rest()));
    for (int i = 0; i < 120; ++i) {
        // A copy is needed, since the tick on the next line overwrites last.
        const Pose previous = ticked.last;
        step = std::max(step, largestMove(ticked.tick(), previous));
    }
    EXPECT_LT(largestMove(ticked.last, rest()), 0.01f);
    EXPECT_LT(step, 0.1f) << "no frame jumps";
}

TEST(KernelRigTest, TheSameSpeechTwiceGivesTheSameBits) {
    const auto words = speech(60);
    std::vector<Pose> traces[2];
    // Both rounds use a new rig and the same clock from 100 s, so neither inherits anything from
    // the other.
    for (auto& trace : traces) {
        Ticked ticked;
        ASSERT_TRUE(ticked.rig);
        ticked.run(0.25);
        ticked.rig->startSpeech();
        ticked.rig->add(words.body, words.face);
        for (int i = 0; i < 150; ++i) trace.push_back(ticked.tick());
    }
    ASSERT_EQ(traces[0].size(), traces[1].size());
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different.
    for (std::size_t i = 0; i < traces[0].size(); ++i)
        ASSERT_EQ(std::memcmp(&traces[0][i], &traces[1][i], sizeof(Pose)), 0) << "tick " << i;
}

TEST(KernelRigTest, TheLookTargetTurnsTheHeadAndTheLiftRaisesTheHips) {
    struct Case {
        const char* name;
        float x;
    } cases[] = {{"to the figure's left", 0.3f}, {"to its right", -0.3f}};
    for (const auto& c : cases) {
        Ticked ticked;
        ASSERT_TRUE(ticked.rig);
        // The target is 1.0 ahead and 0.3 to the side, a direction whose sideways part is 0.3 /
        // 1.044 = 0.29. The 0.2 asked of the facing is therefore most of the full turn.
        ticked.rig->setLookTarget(Vec3{c.x, 1.6f, 1.0f});
        ticked.run(1.0);
        // The head faces the target; the chest takes a little of the turn, so the hand
        // on the target's side goes back and the other forward.
        const float side = std::copysign(1.0f, c.x);
        EXPECT_GT(ticked.last.facing.x * side, 0.2f) << c.name;
        const float turn = ticked.last.joints[rightHand].z - ticked.last.joints[leftHand].z;
        EXPECT_GT(turn * side, 0.005f) << c.name;
        EXPECT_NEAR(ticked.last.joints[hips].x, rest().joints[hips].x, 1e-4f) << c.name << ": the hips stay";
        // No target: the chain relaxes back.
        ticked.rig->setLookTarget(std::nullopt);
        ticked.run(2.0);
        EXPECT_LT(largestMove(ticked.last, rest()), 1e-3f) << c.name;
        EXPECT_NEAR(ticked.last.facing.x, 0.0f, 1e-2f) << c.name;
    }
    Ticked lifted;
    lifted.rig->setLift(0.05f);
    lifted.run(0.1);
    EXPECT_NEAR(lifted.last.joints[hips].y - rest().joints[hips].y, 0.05f, 1e-4f);
    // The head top rises by as much as the hips, so the figure is moved as a whole and not
    // stretched.
    EXPECT_NEAR(lifted.last.joints[headTop].y - rest().joints[headTop].y, 0.05f, 1e-4f);
    // NaN counts as no lift: the figure has to return to rest and not keep the 0.05 set before.
    lifted.rig->setLift(std::numeric_limits<float>::quiet_NaN());
    lifted.run(0.1);
    EXPECT_LT(largestMove(lifted.last, rest()), 1e-4f);
}

TEST(KernelRigTest, BadFramesAndAClockThatGoesBackKeepAFiniteFigure) {
    Ticked ticked;
    ASSERT_TRUE(ticked.rig);
    ticked.run(0.2);
    auto words = speech(60);
    // A frame is much longer than seven floats, so this puts a NaN in each of them and none is
    // left to play.
    for (std::size_t i = 0; i < words.body.size(); i += 7) words.body[i] = std::numeric_limits<float>::quiet_NaN();
    words.face[3] = std::numeric_limits<float>::infinity();
    words.body.resize(words.body.size() - 5);  // a partial last frame is dropped
    ticked.rig->startSpeech();
    ticked.rig->add(words.body, words.face);
    ticked.run(0.5);
    EXPECT_LT(largestMove(ticked.last, rest()), 1e-4f) << "frames with non-finite values play as rest";

}

TEST(KernelRigTest, AClockThatGoesBackStartsAgainFromRest) {
    // A little: the kernels refuse a clock behind the frame they show. Much: before the records began.
    struct Case {
        double back;
        int aborts;
    } cases[] = {{0.5, 1}, {10, 0}};
    for (const auto& c : cases) {
        Ticked ticked;
        ASSERT_TRUE(ticked.rig);
        ticked.run(1.0);
        ticked.rig->startSpeech();
        ticked.rig->add(speech(300).body, {});
        ticked.run(1.0);
        ASSERT_GT(largestMove(ticked.last, rest()), 0.02f);
        // The clock stands near 102 s here. Going back 0.5 s lands among ticks already shown and
        // costs one abort, while 10 s gives 92 s, before the first tick at 100, and the rig starts
        // over without one.
        ticked.t -= c.back;
        ticked.run(0.5);
        EXPECT_EQ(ticked.rig->aborts(), c.aborts) << c.back;
        for (const auto& joint : ticked.last.joints) EXPECT_TRUE(std::isfinite(joint.x + joint.y + joint.z));
        // The tight bound shows that the old speech is gone: its remaining frames would still be
        // swinging the arm.
        EXPECT_LT(largestMove(ticked.last, rest()), 1e-4f) << c.back;
        // And the next speech moves again.
        ticked.rig->startSpeech();
        ticked.rig->add(speech(60).body, {});
        float moved = 0;
        for (int i = 0; i < 60; ++i) moved = std::max(moved, largestMove(ticked.tick(), rest()));
        EXPECT_GT(moved, 0.05f) << c.back;
    }
}

TEST(KernelRigTest, NoKernelLibraryGivesNoRig) {
    // A missing library is reported by a null pointer and not by an exception.
    EXPECT_EQ(KernelRig::open("/nonexistent-folder"), nullptr);
}

}  // namespace kernelrigtest
}  // namespace lumora::scenerunner::rig
