#pragma once

// The figure's own life over a played pose: whatever drove the pose (the
// motion chain, the look-at), the eyes come from the life at rest, the mouth
// from the speech heard while one plays (and nothing else writes it then),
// the body breathes and nods on stressed syllables, and every joint ends
// within its range. Qt-free.

#include "../animation/IdleLife.h"
#include "../animation/LipSync.h"
#include "../rig/Rig.h"

namespace lumora::scenerunner::motion {

// `mouth` is the face of the speech playing, or none.
rig::Pose withLife(const rig::Pose& played, const animation::IdleLife::State& life, const animation::Face* mouth);

}  // namespace lumora::scenerunner::motion
