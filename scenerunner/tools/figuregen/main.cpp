// figuregen: writes one character model (binary glTF) per character of a
// roster, and the default model for characters without one.
//   figuregen <characters.json> <dir>
// <dir>/<characterId>.glb for each character, and <dir>/default.glb.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "scenerunner/tools/figuregen/Figure.h"
#include "scenerunner/tools/figuregen/GlbWriter.h"

int main(int argc, char** argv) {
    using namespace lumora::scenerunner::figuregen;
    if (argc != 3) {
        std::fprintf(stderr, "usage: figuregen <characters.json> <dir>\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const nlohmann::json roster = nlohmann::json::parse(in);
        const nlohmann::json& characters = roster.is_object() && roster.contains("characters") ? roster["characters"] : roster;
        if (!characters.is_array()) throw std::runtime_error("no list of characters in " + std::string(argv[1]));
        const std::filesystem::path dir = argv[2];
        std::filesystem::create_directories(dir);
        writeGlb(buildFigure(defaultLook()), (dir / "default.glb").string());
        for (const auto& character : characters) {
            const Look look = lookOf(character);
            // Named as the renderer is asked for it: by the character's scene (its asset id).
            const auto asset = character.find("assetId");
            const std::string name = asset != character.end() && asset->is_string() ? asset->get<std::string>() : look.id;
            if (name.empty() || name.find('/') != std::string::npos || name.front() == '.')
                throw std::runtime_error("a character id that is no file name: " + name);
            writeGlb(buildFigure(look), (dir / (name + ".glb")).string());
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "figuregen: %s\n", e.what());
        return 1;
    }
}
