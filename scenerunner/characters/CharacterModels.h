#pragma once

// Which model a character is drawn with: its own file in the bundles folder's
// `models/`, else the one generated for it beside the renderer, else a
// `default.glb` (the bundles folder's, then the renderer's), else the default
// figure built in code. A file that cannot be read is passed over with one
// log line naming it and why; whatever the folders hold, a model comes back.

#include <filesystem>
#include <string>
#include <vector>

#include "scenerunner/model/Model.h"

namespace lumora::scenerunner::characters {

// The models folders to read, first to last: `<assetBundles>/models` where
// the host named a bundles folder that has one, then `beside` (the one
// beside the renderer).
std::vector<std::filesystem::path> modelsFolders(const std::string& assetBundles, const std::filesystem::path& beside);

// The model for `characterId` from `folders`. An id that is not a plain file
// name (a slash, a leading dot) reads no file of its own.
model::Model characterModel(const std::vector<std::filesystem::path>& folders, const std::string& characterId);

// The default figure built in code, for a character without any file.
model::Model builtInModel();

}  // namespace lumora::scenerunner::characters
