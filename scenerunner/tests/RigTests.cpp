/*
 * Checks the pose solver, the blending of frames and the player that turns timed frames into the
 * pose of a moment. The inputs are variations of restFrame, a flat array holding three floats for
 * each joint and then one quaternion for each joint, w first. Solver tests compare joint positions
 * and rotations with those of the rest pose, while player tests read the height of the hips, float
 * 1 of a frame, at chosen times.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "scenerunner/rig/Player.h"
#include "scenerunner/rig/Rig.h"

namespace lumora::scenerunner::rig {
namespace {

// Straight-line distance, used both for bone lengths and for how far a joint lies from where it
// was expected.
float distance(const Vec3& a, const Vec3& b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

// A frame whose hips turn by `angle` about the vertical.
std::vector<float> turned(float angle) {
    auto frame = restFrame();
    // The first quaternion starts right after the 3 * jointCount position floats. It holds half
    // the angle: a turn of pi gives w = cos(pi/2), about 0, and y = sin(pi/2) = 1.
    frame[3 * jointCount] = std::cos(angle / 2);
    frame[3 * jointCount + 2] = std::sin(angle / 2);
    return frame;
}

TEST(RigTest, TheRestPoseStandsOnTheGroundWithTheHeadOnTop) {
    const Pose pose = solve(restFrame(), {});
    EXPECT_NEAR(pose.joints[hips].y, 0.95f, 1e-5f);
    EXPECT_NEAR(pose.joints[headTop].y, 1.75f, 1e-4f);
    // No joint may lie below the ground at y = 0 or above the top of the head.
    for (std::size_t j = 0; j < jointCount; ++j) {
        EXPECT_GE(pose.joints[j].y, 0.0f) << j;
        EXPECT_LE(pose.joints[j].y, pose.joints[headTop].y) << j;
    }
    // Left and right mirror each other.
    EXPECT_NEAR(pose.joints[leftHand].x, -pose.joints[rightHand].x, 1e-5f);
    EXPECT_GT(pose.joints[leftHand].x, 0.1f);
}

TEST(RigTest, ARotationCarriesTheChildrenAndKeepsBoneLengths) {
    const Pose rest = solve(restFrame(), {});
    const Pose turn = solve(turned(static_cast<float>(M_PI)), {});
    // Half a turn about Y: the hands swap sides, heights stay.
    EXPECT_NEAR(turn.joints[leftHand].x, rest.joints[rightHand].x, 1e-4f);
    EXPECT_NEAR(turn.joints[leftHand].y, rest.joints[leftHand].y, 1e-4f);
    const auto& parent = parents();
    // Starts at 1 because joint 0 is the root and has no parent to measure from.
    for (std::size_t j = 1; j < jointCount; ++j) {
        const auto p = static_cast<std::size_t>(parent[j]);
        EXPECT_NEAR(distance(turn.joints[j], turn.joints[p]), distance(rest.joints[j], rest.joints[p]), 1e-4f) << j;
    }
}

TEST(RigTest, EachJointsWorldTransformPlacesItsChildren) {
    // The rest pose turns nothing; a turned frame's children sit where their
    // parent's world rotation carries their rest offset.
    const Pose rest = solve(restFrame(), {});
    // For a unit quaternion, w = 1 means no rotation at all.
    for (const Quat& q : rest.rotations) EXPECT_NEAR(q.w, 1.0f, 1e-6f);
    auto frame = turned(0.7f);
    const std::size_t shoulder = 31;  // the right clavicle: a turn down the arm
    // Offset 0 of a joint's quaternion is w and offset 3 is z, so this turns the clavicle by 0.8
    // radians about z, twice the 0.4 written here.
    frame[3 * jointCount + 4 * shoulder] = std::cos(0.4f);
    frame[3 * jointCount + 4 * shoulder + 3] = std::sin(0.4f);
    const Pose pose = solve(frame, {});
    const auto& parent = parents();
    for (std::size_t j = 1; j < jointCount; ++j) {
        const auto p = static_cast<std::size_t>(parent[j]);
        // Rest rotations are all identity, so the plain difference of two rest positions is
        // already the child's offset in its parent's own axes and can be turned by the parent's
        // world rotation.
        const Vec3 offset{rest.joints[j].x - rest.joints[p].x, rest.joints[j].y - rest.joints[p].y, rest.joints[j].z - rest.joints[p].z};
        const Vec3 moved = rotate(pose.rotations[p], offset);
        const Vec3 placed{pose.joints[p].x + moved.x, pose.joints[p].y + moved.y, pose.joints[p].z + moved.z};
        EXPECT_LT(distance(placed, pose.joints[j]), 1e-4f) << j;
    }
    // The hand turned with the clavicle and the hips both.
    const Quat both = multiply(pose.rotations[hips], Quat{std::cos(0.4f), 0, 0, std::sin(0.4f)});
    // The dot product of two unit quaternions is 1 or -1 when they are the same rotation, since q
    // and -q turn alike; hence the absolute value.
    EXPECT_NEAR(std::abs(both.w * pose.rotations[rightHand].w + both.x * pose.rotations[rightHand].x +
                         both.y * pose.rotations[rightHand].y + both.z * pose.rotations[rightHand].z),
                1.0f, 1e-5f);
}

TEST(RigTest, BadFramesGiveTheRestPose) {
    const Pose rest = solve(restFrame(), {});
    auto nonFinite = restFrame();
    nonFinite[200] = std::numeric_limits<float>::quiet_NaN();
    auto zeroRotation = restFrame();
    for (std::size_t i = 3 * jointCount; i < poseFloats; ++i) zeroRotation[i] = 0;  // all quaternions zero
    // One frame with a NaN, one of the wrong length, one empty, and one of the right length whose
    // quaternions have no length and so give no direction to turn.
    const std::vector<std::vector<float>> frames{nonFinite, std::vector<float>(10, 1.0f), {}, zeroRotation};
    for (const auto& frame : frames) {
        // The face has the right number of weights but infinite values, which must come out as
        // exactly 0.
        const Pose pose = solve(frame, std::vector<float>(faceFloats, std::numeric_limits<float>::infinity()));
        for (std::size_t j = 0; j < jointCount; ++j) EXPECT_LT(distance(pose.joints[j], rest.joints[j]), 1e-5f) << j;
        for (const float weight : pose.face) EXPECT_EQ(weight, 0.0f);
    }
}

TEST(RigTest, BlendingGoesTheShortWayAndHitsItsEnds) {
    const auto a = restFrame();
    auto b = turned(1.0f);
    // The same rotation with its sign flipped: the blend must not swing round.
    for (std::size_t i = 3 * jointCount; i < 3 * jointCount + 4; ++i) b[i] = -b[i];
    // Compared exactly, not nearly: a weight of 0 has to return the first frame's floats
    // unchanged.
    EXPECT_EQ(blendFrames(a, b, 0.0f), a);
    // Halfway from 0 to 1 radian is 0.5. Mixing in the negated quaternion as it stands would
    // instead give about -2.64 radians, half of the long way round.
    const Pose half = solve(blendFrames(a, b, 0.5f), {});
    const Pose quarterTurn = solve(turned(0.5f), {});
    EXPECT_LT(distance(half.joints[leftHand], quarterTurn.joints[leftHand]), 1e-4f);
}

// Frames that move the hips up by i millimetres at frame i.
std::vector<float> risingFrames(int count) {
    std::vector<float> frames;
    for (int i = 0; i < count; ++i) {
        auto frame = restFrame();
        frame[1] += 0.001f * static_cast<float>(i);
        // Frames lie end to end in one array, so frame i starts at i * poseFloats.
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    return frames;
}

TEST(RigPlayerTest, PlaysFramesInStepThenHoldsThenRests) {
    Player player;
    const float restHips = restFrame()[1];
    EXPECT_FLOAT_EQ(player.frameAt(0)[1], restHips) << "silence keeps the rest pose";
    player.start("s", 10.0);
    player.add(risingFrames(12), std::vector<float>(12 * faceFloats, 0.5f));
    struct Case {
        double at;
        float hipsAbove;
    };
    // Times count from the start at 10.0. At 3.5 frames the hips are midway between 0.003 and
    // 0.004. Twelve frames end at index 11, whose pose is held for holdSeconds and then eased to
    // rest over returnSeconds.
    const Case cases[] = {
        {10.0, 0.0f},                        // the first frame with the first audio
        {10.0 + 3.5 / frameRate, 0.0035f},   // between frames 3 and 4
        {10.0 + 11 / frameRate, 0.011f},     // the last frame
        {10.0 + 11 / frameRate + 0.1, 0.011f},  // held
        {10.0 + 11 / frameRate + Player::holdSeconds + Player::returnSeconds, 0.0f},  // back at rest
    };
    for (const auto& c : cases) EXPECT_NEAR(player.frameAt(c.at)[1] - restHips, c.hipsAbove, 1e-5f) << c.at;
    // This asks for an earlier time than the frameAt calls before it, so a query must not throw
    // away frames that have been played.
    EXPECT_FLOAT_EQ(player.faceAt(10.1)[3], 0.5f);
}

TEST(RigPlayerTest, AnInterruptSplicesBackToRest) {
    Player player;
    const float restHips = restFrame()[1];
    player.start("s", 0.0);
    player.add(risingFrames(30), {});
    // Read before the interrupt, as the pose from which the return to rest has to begin.
    const float at = player.frameAt(0.5)[1];
    player.toRest(0.5);
    EXPECT_FLOAT_EQ(player.frameAt(0.5)[1], at) << "no jump at the interrupt";
    // Halfway through the return the hips are midway between the interrupted height and the rest
    // height.
    EXPECT_NEAR(player.frameAt(0.5 + Player::returnSeconds / 2)[1], (at + restHips) / 2, 1e-5f);
    EXPECT_FLOAT_EQ(player.frameAt(0.5 + Player::returnSeconds)[1], restHips);
    EXPECT_TRUE(player.speechId().empty());
    // Late frames of the cut speech change nothing.
    EXPECT_FLOAT_EQ(player.frameAt(2)[1], restHips);
}

TEST(RigPlayerTest, HistoryIsTheLastFourFrames) {
    Player player;
    player.start("s", 0.0);
    player.add(risingFrames(30), {});
    // At frame 10 the history holds frames 7, 8, 9 and 10, oldest first, which is why entry k is
    // expected to be 7 + k millimetres up.
    const auto history = player.historyAt(10 / frameRate);
    ASSERT_EQ(history.size(), 4 * poseFloats);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(history[k * poseFloats + 1] - restFrame()[1], 0.001f * static_cast<float>(7 + k), 1e-5f);
}

}  // namespace
}  // namespace lumora::scenerunner::rig
