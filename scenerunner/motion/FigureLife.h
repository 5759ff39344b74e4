#pragma once

// The figure's own life over a played pose: whatever drove the pose (the
// motion chain, the look-at), the eyes come from the life at rest, the mouth
// from the speech heard while one plays (and nothing else writes it then),
// the body breathes, nods on stressed syllables and to music's beat, and every joint ends
// within its range. Qt-free.

#include "../animation/IdleLife.h"
#include "../animation/LipSync.h"
#include "../rig/Rig.h"

namespace lumora::scenerunner::motion {

// `mouth` is the face of the speech playing, or none; `musicBeat` the nod
// to music playing (0 none … 1 the deepest, see animation::applyMusicNod).
rig::Pose withLife(const rig::Pose& played, const animation::IdleLife::State& life, const animation::Face* mouth,
                   float musicBeat = 0);

}  // namespace lumora::scenerunner::motion
