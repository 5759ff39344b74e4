#pragma once

// The body while it speaks: a small nod of the head and a beat of the right
// forearm on stressed syllables, as far as the syllable is stressed (the
// stress of `LipSync::stress`, already eased with the face). Qt-free.

#include <span>

namespace lumora::scenerunner::animation {

// Onto a pose frame's local rotations; a few degrees at full stress.
void applySpeechGesture(std::span<float> poseFrame, float stress);

}  // namespace lumora::scenerunner::animation
