#pragma once

// Reads a character's model from a glTF 2.0 file (binary .glb, or .gltf with
// its buffers embedded or beside it in the same folder). The file comes from
// outside: every count, offset and index is checked before use, and a file
// that fails a check gives one line saying what is wrong, never a partial
// model, an exception or a crash.
//
// Skin joints bind to the rig's joints by node name, or through the file's
// humanoid bone map (VRMC_vrm humanoid.humanBones) where it carries one; morph
// targets bind to the face channels by the names in mesh.extras.targetNames,
// or through the file's expressions (VRMC_vrm expressions, preset and custom,
// by their morphTargetBinds). Nodes come out parents first, whatever their
// order in the file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "scenerunner/model/Model.h"

namespace lumora::scenerunner::model {

// What a file may hold; a file past any of them is refused before its data is
// copied.
struct Limits {
    std::size_t fileBytes = std::size_t{64} << 20;  // the file, and each buffer file beside it
    std::size_t jsonDepth = 64;                     // nesting of the JSON
    std::size_t nodes = 1024;
    std::size_t meshes = 256;
    std::size_t skins = 64;
    std::size_t jointsPerSkin = 256;
    std::size_t accessors = 65536;  // also buffer views and materials
    std::size_t buffers = 256;
    std::size_t primitives = 1024;                // drawn, over every node that places a mesh
    std::size_t vertices = std::size_t{1} << 20;  // over every drawn primitive
    std::size_t indices = std::size_t{6} << 20;   // over every drawn primitive
    std::size_t targetsPerPrimitive = 256;
    std::size_t morphVertices = std::size_t{8} << 20;  // targets × vertices, over every drawn primitive
};

struct LoadOptions {
    // A character's model: every skin joint is a rig joint or hangs below one
    // (hair, clothes), so the rig moves all of it. Off for files that are not
    // characters of the rig (a loader's test models).
    bool rigJointsOnly = true;
    Limits limits;
};

// Either a model or the reason there is none (one line, no trailing newline).
struct LoadResult {
    std::optional<Model> model;
    std::string error;
    explicit operator bool() const { return model.has_value(); }
};

// Reads `file`; its relative buffer URIs resolve inside its folder only.
LoadResult loadModel(const std::filesystem::path& file, const LoadOptions& options = {});

// Reads a file's bytes; relative buffer URIs resolve inside `folder` only, or
// are refused when it is empty.
LoadResult loadModel(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder, const LoadOptions& options = {});

}  // namespace lumora::scenerunner::model
