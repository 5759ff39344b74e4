#pragma once

// Which model a character is drawn with: its own file in the bundles folder's
// `models/`, else that folder's `default.glb`, else the default figure built
// in code. A file that cannot be read is passed over with one log line naming
// it and why; whatever the folder holds, a model comes back.

#include <filesystem>
#include <string>

#include "scenerunner/model/Model.h"

namespace lumora::scenerunner::characters {

// The models folder to read: `<assetBundles>/models` where the host named a
// bundles folder that has one, else `fallback` (the one beside the renderer).
std::filesystem::path modelsFolder(const std::string& assetBundles, const std::filesystem::path& fallback);

// The model for `characterId` from `folder`. An id that is not a plain file
// name (a slash, a leading dot) reads no file of its own.
model::Model characterModel(const std::filesystem::path& folder, const std::string& characterId);

// The default figure built in code, for a character without any file.
model::Model builtInModel();

}  // namespace lumora::scenerunner::characters
