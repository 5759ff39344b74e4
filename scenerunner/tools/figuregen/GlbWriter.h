#pragma once

// A figure as binary glTF: the nodes with their rest transforms, one skin,
// a mesh of the primitives without morph targets and one of those with them
// (their names in the mesh's extras as "targetNames"), flat materials whose
// extras say "outlined".

#include <string>
#include <vector>

#include "scenerunner/model/Model.h"

namespace lumora::scenerunner::figuregen {

std::vector<unsigned char> toGlb(const model::Model& figure);
// Writes beside `path` first, then renames, so a reader never sees half a
// file; throws std::runtime_error when it cannot.
void writeGlb(const model::Model& figure, const std::string& path);

}  // namespace lumora::scenerunner::figuregen
