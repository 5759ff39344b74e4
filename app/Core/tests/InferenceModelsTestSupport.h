#pragma once

// Manifests the model-bundle tests build from named contents.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Core/Models/InferenceModels.h"
#include "Core/Models/ModelBundleDigest.h"

namespace lumora::core::testing {

inline std::string digestOf(std::string_view text) { return hexText(SHA256::hash(text)); }

// A manifest of named contents whose version is its own bundle digest.
inline InferenceModelsManifest manifestOf(const std::vector<std::pair<std::string, std::string>>& contents) {
    InferenceModelsManifest manifest;
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [name, text] : contents) {
        manifest.files.push_back({name, static_cast<std::int64_t>(text.size()), digestOf(text)});
        entries.emplace_back(name, digestOf(text));
    }
    manifest.version = combinedDigest(entries);
    return manifest;
}

}  // namespace lumora::core::testing
