#include "SpeechGesture.h"

#include <algorithm>
#include <cmath>

#include "Turn.h"
#include "scenerunner/rig/Names.h"

namespace lumora::scenerunner::animation {

void applySpeechGesture(std::span<float> frame, float stress) {
    if (frame.size() != rig::poseFloats) return;
    const float s = std::isfinite(stress) ? std::clamp(stress, 0.0f, 1.0f) : 0.0f;
    // A turn about +X tips what points up forward: the nod.
    turn(frame, rig::neck, about(1, 0, 0, 2.0 * s));
    turn(frame, rig::head, about(1, 0, 0, 4.0 * s));
    // The forearm hangs down: about −X its hand comes forward, the upper arm a little with it.
    turn(frame, *rig::jointNamed("rightUpperArm"), about(1, 0, 0, -4.0 * s));
    turn(frame, *rig::jointNamed("rightLowerArm"), about(1, 0, 0, -12.0 * s));
    // Coming forward alone the hand barely moves as a viewer in front sees it:
    // the arm opens a little to the side as well.
    turn(frame, *rig::jointNamed("rightUpperArm"), about(0, 0, 1, -4.0 * s));
}

void applyMusicNod(std::span<float> frame, float beat) {
    if (frame.size() != rig::poseFloats) return;
    const float b = std::isfinite(beat) ? std::clamp(beat, 0.0f, 1.0f) : 0.0f;
    turn(frame, rig::neck, about(1, 0, 0, 3.0 * b));
    turn(frame, rig::head, about(1, 0, 0, 6.0 * b));
    // About Z the chest leans toward the figure's side, a little on each beat.
    turn(frame, rig::chest, about(0, 0, 1, 2.0 * b));
}

}  // namespace lumora::scenerunner::animation
