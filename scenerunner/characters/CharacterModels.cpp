/*
 * Finds a character's model by trying one file after another through a single reader, which gives
 * an empty optional both for a file that is not there and for one that cannot be read.
 * characterModel can therefore fall through plain tests and end in the figure built in code.
 * Nothing is cached, so each call looks at the folder again.
 */
#include "CharacterModels.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <system_error>

#include "scenerunner/model/Loader.h"
#include "scenerunner/tools/figuregen/Figure.h"
#include "scenerunner/tools/figuregen/Look.h"

namespace lumora::scenerunner::characters {

namespace fs = std::filesystem;

namespace {

// The host's ids name files here: nothing that could leave the folder.
bool plainName(const std::string& id) {
    if (id.empty() || id.size() > 200 || id.front() == '.') return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        // Without slashes the id stays one path component, and the leading dot refused above rules
        // out "..", while "a.b" still passes.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
}

std::optional<model::Model> readFile(const fs::path& file) {
    std::error_code error;
    // A missing file passes silently; the error_code overload reports trouble as false instead of
    // throwing.
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    model::LoadResult loaded = model::loadModel(file);
    if (!loaded) {
        std::cerr << "scenerunner: the character model " << file.string() << " cannot be read: " << loaded.error << "\n";
        return std::nullopt;
    }
    return std::move(*loaded.model);
}

}  // namespace

fs::path modelsFolder(const std::string& assetBundles, const fs::path& fallback) {
    if (assetBundles.empty()) return fallback;
    std::error_code error;
    const fs::path named = fs::path(assetBundles) / "models";
    return fs::is_directory(named, error) ? named : fallback;
}

model::Model characterModel(const fs::path& folder, const std::string& characterId) {
    if (plainName(characterId))
        if (auto own = readFile(folder / (characterId + ".glb"))) return std::move(*own);
    if (auto shared = readFile(folder / "default.glb")) return std::move(*shared);
    return builtInModel();
}

model::Model builtInModel() {
    return figuregen::buildFigure(figuregen::defaultLook());
}

}  // namespace lumora::scenerunner::characters
