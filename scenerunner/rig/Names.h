#pragma once

// The rig's joints and face channels by name, in the order of the pose frame
// and the face frame: how a character model's skin joints and morph targets
// find what drives them. Joint names follow the humanoid convention of
// character files (hips, spine, …, leftUpperArm, leftThumbMetacarpal); the
// spine has four segments below the chest, and the middle, ring and little
// fingers a tip joint each. The face channels are the common 52-shape set.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "Rig.h"

namespace lumora::scenerunner::rig {

inline constexpr std::array<std::string_view, jointCount> jointNames = {
    "hips", "spine", "spine1", "spine2", "spine3", "chest", "neck", "head", "headTop",
    // left arm and hand
    "leftShoulder", "leftUpperArm", "leftLowerArm", "leftHand",
    "leftThumbMetacarpal", "leftThumbProximal", "leftThumbDistal",
    "leftIndexProximal", "leftIndexIntermediate", "leftIndexDistal",
    "leftMiddleProximal", "leftMiddleIntermediate", "leftMiddleDistal", "leftMiddleTip",
    "leftRingProximal", "leftRingIntermediate", "leftRingDistal", "leftRingTip",
    "leftLittleProximal", "leftLittleIntermediate", "leftLittleDistal", "leftLittleTip",
    // right arm and hand
    "rightShoulder", "rightUpperArm", "rightLowerArm", "rightHand",
    "rightThumbMetacarpal", "rightThumbProximal", "rightThumbDistal",
    "rightIndexProximal", "rightIndexIntermediate", "rightIndexDistal",
    "rightMiddleProximal", "rightMiddleIntermediate", "rightMiddleDistal", "rightMiddleTip",
    "rightRingProximal", "rightRingIntermediate", "rightRingDistal", "rightRingTip",
    "rightLittleProximal", "rightLittleIntermediate", "rightLittleDistal", "rightLittleTip",
    // legs
    "leftUpperLeg", "leftLowerLeg", "leftFoot", "leftToes",
    "rightUpperLeg", "rightLowerLeg", "rightFoot", "rightToes",
};

inline constexpr std::array<std::string_view, faceFloats> faceChannelNames = {
    "eyeBlinkLeft", "eyeLookDownLeft", "eyeLookInLeft", "eyeLookOutLeft", "eyeLookUpLeft", "eyeSquintLeft",
    "eyeWideLeft", "eyeBlinkRight", "eyeLookDownRight", "eyeLookInRight", "eyeLookOutRight", "eyeLookUpRight",
    "eyeSquintRight", "eyeWideRight", "jawForward", "jawLeft", "jawRight", "jawOpen", "mouthClose", "mouthFunnel",
    "mouthPucker", "mouthLeft", "mouthRight", "mouthSmileLeft", "mouthSmileRight", "mouthFrownLeft",
    "mouthFrownRight", "mouthDimpleLeft", "mouthDimpleRight", "mouthStretchLeft", "mouthStretchRight",
    "mouthRollLower", "mouthRollUpper", "mouthShrugLower", "mouthShrugUpper", "mouthPressLeft", "mouthPressRight",
    "mouthLowerDownLeft", "mouthLowerDownRight", "mouthUpperUpLeft", "mouthUpperUpRight", "browDownLeft",
    "browDownRight", "browInnerUp", "browOuterUpLeft", "browOuterUpRight", "cheekPuff", "cheekSquintLeft",
    "cheekSquintRight", "noseSneerLeft", "noseSneerRight", "tongueOut",
};

constexpr std::optional<std::size_t> jointNamed(std::string_view name) {
    for (std::size_t j = 0; j < jointNames.size(); ++j)
        if (jointNames[j] == name) return j;
    return std::nullopt;
}

constexpr std::optional<std::size_t> faceChannelNamed(std::string_view name) {
    for (std::size_t c = 0; c < faceChannelNames.size(); ++c)
        if (faceChannelNames[c] == name) return c;
    return std::nullopt;
}

static_assert(jointNamed("leftHand") == leftHand && jointNamed("rightHand") == rightHand);
static_assert(jointNamed("headTop") == headTop && jointNamed("chest") == chest);
static_assert(faceChannelNamed("eyeBlinkLeft") == blinkLeft && faceChannelNamed("eyeBlinkRight") == blinkRight);
static_assert(faceChannelNamed("jawOpen") == jawOpen && faceChannelNamed("mouthStretchLeft") == mouthWide &&
              faceChannelNamed("browInnerUp") == browUp);

}  // namespace lumora::scenerunner::rig
