#pragma once

// How far each joint may turn: one table of anatomical ranges, in degrees
// about the parent's X, Y and Z (the rotation is X·Y·Z, Y up, +Z forward, so
// a turn about +X tips a bone that points up forward and swings one that
// hangs down backward), applied to a pose frame whatever made it — the
// motion chain, the figure's own life, the look-at. Twist about Y stays
// inside ±85° everywhere, which keeps the three angles of a rotation unique.
// Qt-free.

#include <array>
#include <span>
#include <vector>

#include "Rig.h"

namespace lumora::scenerunner::rig {

struct JointLimit {
    std::array<float, 3> low, high;  // degrees about X, Y, Z
};

const std::array<JointLimit, jointCount>& jointLimits();

// The angles of a local rotation about X, Y and Z, in degrees.
std::array<float, 3> anglesOf(const Quat& q);
Quat fromAngles(const std::array<float, 3>& degrees);

// Each local rotation of the frame into its joint's range, the hips kept
// within a step of where they stand; a frame of the wrong size or with a
// non-finite value becomes the rest frame.
void limitFrame(std::span<float> frame);
// How many degrees the frame's worst joint lies outside its range (0 when
// all are inside; infinite for a non-finite frame).
float limitExcess(std::span<const float> frame);

// The pose frame a posed figure stands in: the hips where they are, every
// other joint at its rest offset, local rotations from the world ones.
std::vector<float> frameOf(const Pose& pose);

}  // namespace lumora::scenerunner::rig
