/*
 * Layers breathing, eyes, a speech mouth and nods over a played pose, working on plain floats so
 * that the rig is solved just once, at the end.
 */
#include "FigureLife.h"

#include "../animation/SpeechGesture.h"
#include "../rig/JointLimits.h"

namespace lumora::scenerunner::motion {

rig::Pose withLife(const rig::Pose& played, const animation::IdleLife::State& life, const animation::Face* mouth,
                   float musicBeat) {
    std::vector<float> body = rig::frameOf(played);
    animation::IdleLife::applyBody(body, life);
    std::array<float, rig::faceFloats> face = played.face;
    const auto& eyes = animation::IdleLife::written();
    for (std::size_t c = 0; c < rig::faceFloats; ++c)
        if (eyes[c]) face[c] = life.face[c];
    // This runs after the eyes, so a face channel in both masks ends with the mouth's value.
    if (mouth) {
        const auto& written = animation::LipSync::written();
        for (std::size_t c = 0; c < rig::faceFloats; ++c)
            if (written[c]) face[c] = (*mouth)[c];
        animation::applySpeechGesture(body, animation::LipSync::stress(*mouth));
    }
    if (musicBeat > 0) animation::applyMusicNod(body, musicBeat);
    // Limiting comes after the last change to the body, so no nod can push a joint past its range.
    rig::limitFrame(body);
    return rig::solve(body, face);
}

}  // namespace lumora::scenerunner::motion
