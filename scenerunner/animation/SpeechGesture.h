#pragma once

// The body while it speaks: a small nod of the head and a beat of the right
// arm (forward, and a little out) on stressed syllables, as far as the syllable is stressed (the
// stress of `LipSync::stress`, already eased with the face); to music, a
// nod and a sway. Qt-free.

#include <span>

namespace lumora::scenerunner::animation {

// Onto a pose frame's local rotations; a few degrees at full stress.
void applySpeechGesture(std::span<float> poseFrame, float stress);

// To music: a nod of the head and a sway of the chest on its beat, `beat`
// 0 between beats … 1 at the deepest, as loud as the music is.
void applyMusicNod(std::span<float> poseFrame, float beat);

}  // namespace lumora::scenerunner::animation
