/*
 * Samples the idle animation on simulated clocks and checks the statistics of what comes out:
 * blink spacing, gaze jumps, breaths and how far the body moves. Lives are built from fixed seeds
 * and asked for states at rising times, because a time that goes back just returns the latest
 * state. Face weights are read from a state by channel index. Body movement is measured by writing
 * the state into a rest frame with applyBody, solving that frame and comparing joints with the
 * resting figure. The counts hold for the seeds used, so a changed order of random draws can shift
 * them.
 */
#include "scenerunner/animation/IdleLife.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "scenerunner/rig/Names.h"

namespace idlelifetests {

using lumora::scenerunner::animation::IdleLife;
namespace rig = lumora::scenerunner::rig;

// The name must be a known channel: the lookup's result is dereferenced without a check.
std::size_t channel(std::string_view name) { return *rig::faceChannelNamed(name); }

// start is the first sample with the lid past half, a little after the lid began to move.
struct Blink {
    double start;
    double closedFor;  // seconds with the lids more than half shut
    float deepest;
};

// Ten minutes at 200 Hz, the blinks found as a person would see them.
std::vector<Blink> blinksOver(IdleLife& life, double seconds) {
    std::vector<Blink> blinks;
    bool shut = false;
    // The 5 ms step sets the precision: a start can be seen up to one step late, and lids shut for
    // 0.1 s add up to about 20 samples.
    for (double t = 0; t < seconds; t += 0.005) {
        const auto state = life.at(t);
        const float left = state.face[channel("eyeBlinkLeft")];
        EXPECT_EQ(left, state.face[channel("eyeBlinkRight")]);
        // This must run before shut is updated, since a blink is opened on the change from open to
        // shut. It also guarantees that back() below has an entry to work on.
        if (left > 0.5f && !shut) blinks.push_back({t, 0, 0});
        shut = left > 0.5f;
        if (shut) {
            blinks.back().closedFor += 0.005;
            blinks.back().deepest = std::max(blinks.back().deepest, left);
        }
    }
    return blinks;
}

TEST(IdleLife, BlinksComeEveryTwoToSixSecondsNowAndThenTwice) {
    IdleLife life(3);
    const auto blinks = blinksOver(life, 600);
    // Even with the longest gap of 6 s, 600 s hold about 100 blinks, and the double ones add more.
    ASSERT_GT(blinks.size(), 100U);
    int doubles = 0;
    for (std::size_t i = 0; i < blinks.size(); ++i) {
        EXPECT_GT(blinks[i].deepest, 0.95f);
        EXPECT_GE(blinks[i].closedFor, 0.04);  // about 150 ms in all, shut for the middle of it
        EXPECT_LE(blinks[i].closedFor, 0.12);
        if (i == 0) continue;
        const double gap = blinks[i].start - blinks[i - 1].start;
        // A double blink's second half follows after about 0.25 s and the other gaps should exceed
        // 1.7 s, so 0.5 s separates the two kinds clearly.
        if (gap < 0.5) {
            ++doubles;
            EXPECT_NEAR(gap, 0.25, 0.02);
        } else {
            // The wait is counted from the first blink of a pair: 2 s less the 0.25 s to the
            // second blink leaves 1.75 s, and 0.01 s allows for sampling.
            EXPECT_GE(gap, 2.0 - 0.25 - 0.01);  // from the second of a double blink
            EXPECT_LE(gap, 6.0 + 0.01);
        }
    }
    EXPECT_GT(doubles, 3);
    // With 150 blinks, for example, between 4 and 49 of them may be the second of a pair.
    EXPECT_LT(doubles, int(blinks.size() / 3));
}

TEST(IdleLife, TheSameSeedGivesTheSameLifeAndAnotherADifferentOne) {
    IdleLife a(5), b(5), c(6);
    bool differs = false;
    for (double t = 0; t < 30; t += 0.05) {
        const auto x = a.at(t), y = b.at(t), z = c.at(t);
        EXPECT_EQ(x.face, y.face);
        EXPECT_EQ(x.breath, y.breath);
        // Gathered over the whole run, as two seeds may well agree at a single moment, such as
        // when both have the eyes open.
        differs = differs || x.face != z.face || x.shift != z.shift;
    }
    EXPECT_TRUE(differs);
}

TEST(IdleLife, TheEyesJumpAndComeBackAndNothingButTheEyesIsWritten) {
    IdleLife life(9);
    const auto& written = IdleLife::written();
    // The jaw belongs to the lip sync, which lists jawOpen among its own written channels.
    EXPECT_FALSE(written[channel("jawOpen")]);
    int jumps = 0, atViewer = 0, samples = 0;
    float lastX = 0;
    for (double t = 0; t < 120; t += 0.01, ++samples) {
        const auto state = life.at(t);
        EXPECT_LE(std::abs(state.gazeX), 0.3f + 1e-6f);
        EXPECT_LE(std::abs(state.gazeY), 0.15f + 1e-6f);
        // A change of 0.05 within one 10 ms sample is a speed of 5 per second, so slow drift is
        // not counted as a jump.
        if (std::abs(state.gazeX - lastX) > 0.05f) ++jumps;
        if (std::abs(state.gazeX) < 0.02f && std::abs(state.gazeY) < 0.02f) ++atViewer;
        lastX = state.gazeX;
        // The assertion ends the test at the first stray weight instead of reporting it again for
        // thousands of samples.
        for (std::size_t c = 0; c < state.face.size(); ++c)
            if (!written[c]) ASSERT_EQ(state.face[c], 0.0f) << c;
    }
    EXPECT_GT(jumps, 20);              // a saccade every 0.8–3 s
    EXPECT_GT(atViewer, samples / 4);  // often back on the viewer
    // Listening keeps them near the viewer, a little wider.
    life.setAttentive(true);
    // The clock goes on from 120 s because this life has already been there and would hold its
    // state for earlier times.
    for (double t = 120; t < 180; t += 0.05) {
        const auto state = life.at(t);
        EXPECT_LE(std::abs(state.gazeX), 0.09f + 1e-6f);
        EXPECT_GT(state.face[channel("eyeWideLeft")], 0.0f);
    }
}

TEST(IdleLife, BreathingAndTheWeightShiftMoveTheBodyALittleAndKeepTheFeet) {
    IdleLife life(2);
    const auto& rest = rig::restFrame();
    const rig::Pose still = rig::solve(rest, {});
    int breaths = 0;
    float lastBreath = 0, widestShift = 0;
    float chestMost = 0, headMost = 0, footMost = 0;
    for (double t = 0; t < 60; t += 0.02) {
        const auto state = life.at(t);
        // A breath is counted as it rises through one half, so each rise counts once however long
        // it stays high. One every 4 s gives 15 in the minute, inside the bounds of 12 and 17.
        if (lastBreath < 0.5f && state.breath >= 0.5f) ++breaths;
        lastBreath = state.breath;
        widestShift = std::max(widestShift, std::abs(state.shift));
        // A fresh copy of the rest frame for each sample keeps one sample's changes out of the
        // next.
        std::vector<float> frame = rest;
        IdleLife::applyBody(frame, state);
        const rig::Pose pose = rig::solve(frame, {});
        const auto moved = [&](std::size_t j) {
            const auto& a = pose.joints[j];
            const auto& b = still.joints[j];
            return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
        };
        chestMost = std::max(chestMost, moved(rig::chest));
        headMost = std::max(headMost, moved(rig::headTop));
        footMost = std::max({footMost, moved(*rig::jointNamed("leftFoot")), moved(*rig::jointNamed("rightFoot"))});
    }
    EXPECT_GE(breaths, 12);  // about one every four seconds
    EXPECT_LE(breaths, 17);
    EXPECT_GT(widestShift, 0.5f);
    EXPECT_GT(chestMost, 0.005f);  // visible, and small
    EXPECT_LT(headMost, 0.05f);
    EXPECT_LT(footMost, 0.006f);
}

// A breath lifts the chest and the shoulders; the head stays level and the
// arms keep hanging, so the hands rise only with the shoulders.
TEST(IdleLife, ABreathLiftsTheShouldersAndLeavesTheHeadLevelAndTheArmsHanging) {
    // With breath alone set, the other fields keep their defaults, so any difference between the
    // two poses comes from the breath.
    const auto posed = [](float breath) {
        std::vector<float> frame = rig::restFrame();
        IdleLife::applyBody(frame, {.breath = breath});
        return rig::solve(frame, {});
    };
    const rig::Pose out = posed(0), in = posed(1);
    // The unit direction from one joint to another. The two must not coincide, as the result is
    // divided by their distance.
    const auto between = [](const rig::Pose& pose, std::size_t from, std::size_t to) {
        const auto& a = pose.joints[from];
        const auto& b = pose.joints[to];
        const float x = b.x - a.x, y = b.y - a.y, z = b.z - a.z, length = std::hypot(x, y, z);
        return std::array<float, 3>{x / length, y / length, z / length};
    };
    const auto degreesApart = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
        // Rounding can push the dot product of two equal directions just above 1, where acos gives
        // NaN and the comparisons below would fail.
        const float dot = std::clamp(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], -1.0f, 1.0f);
        return std::acos(dot) * 180 / std::numbers::pi_v<float>;
    };
    const auto moved = [&](std::size_t j) {
        const auto& a = in.joints[j];
        const auto& b = out.joints[j];
        return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
    };
    EXPECT_LT(degreesApart(between(in, rig::head, rig::headTop), between(out, rig::head, rig::headTop)), 0.1f);
    for (const char* side : {"left", "right"}) {
        SCOPED_TRACE(side);
        const std::size_t shoulder = *rig::jointNamed(std::string(side) + "UpperArm"),
                          elbow = *rig::jointNamed(std::string(side) + "LowerArm"),
                          hand = *rig::jointNamed(std::string(side) + "Hand");
        EXPECT_GT(in.joints[shoulder].y - out.joints[shoulder].y, 0.002f) << "the shoulder rises";
        EXPECT_LT(degreesApart(between(in, shoulder, elbow), between(out, shoulder, elbow)), 0.1f);
        // An arm that turned with the shoulder would carry the hand further than the shoulder
        // itself, being at the far end of the lever.
        EXPECT_LT(moved(hand), moved(shoulder) + 0.001f);
    }
}

TEST(IdleLife, TimeThatGoesBackOrIsNotANumberHoldsTheLatestState) {
    IdleLife life(4);
    const auto later = life.at(100);
    EXPECT_EQ(life.at(50).face, later.face);
    EXPECT_EQ(life.at(std::numeric_limits<double>::quiet_NaN()).breath, later.breath);
    std::vector<float> wrong(10, 0.0f);
    IdleLife::applyBody(wrong, later);  // a frame of the wrong size is left alone
    EXPECT_EQ(wrong, std::vector<float>(10, 0.0f));
}

}  // namespace idlelifetests
