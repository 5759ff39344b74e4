#pragma once

// The loader's first stage: a file's bytes framed (binary container or JSON
// text), its JSON checked and stripped of what the figure does not use
// (images, textures, samplers, animations, cameras), then handed to tinygltf
// with file access kept inside the model's folder. Internal to the module.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "scenerunner/model/Loader.h"
#include "scenerunner/model/TinyGltf.h"

namespace lumora::scenerunner::model::detail {

// Why a file is refused; thrown inside the module and caught at loadModel.
struct Rejected {
    std::string why;
};
[[noreturn]] void reject(std::string why);

struct Parsed {
    tinygltf::Model gltf;
    nlohmann::json json;  // the document as checked, for the extensions and extras read by name
};

// Throws Rejected.
Parsed parseContainer(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder, const Limits& limits);

}  // namespace lumora::scenerunner::model::detail
