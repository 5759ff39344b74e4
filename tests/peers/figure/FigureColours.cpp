/*
 * Looks up a character's jumper colour in the roster's JSON, and tests whether a pixel lies in the
 * brightness range of the mouth's inside.
 */
#include "FigureColours.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "scenerunner/tools/figuregen/Look.h"

namespace lumora::peers {

namespace figuregen = scenerunner::figuregen;

std::uint32_t figureJumper(const std::string& characterId) {
    std::ifstream file(LUMORA_FIGURE_ROSTER);
    // With exceptions off, a missing or malformed file gives a discarded value, which is no
    // object, so the default look is used.
    const nlohmann::json roster = nlohmann::json::parse(file, nullptr, false);
    if (roster.is_object() && roster.contains("characters") && roster["characters"].is_array()) {
        for (const auto& character : roster["characters"]) {
            const auto named = [&](const char* key) {
                return character.contains(key) && character[key].is_string() && character[key].get<std::string>() == characterId;
            };
            // A record that has an asset id is matched by that alone; its id counts only when the
            // asset id is absent.
            if (named("assetId") || (!character.contains("assetId") && named("id"))) return figuregen::lookOf(character).top;
        }
    }
    return figuregen::defaultLook().top;
}

bool showsMouthInside(std::uint32_t rgb) {
    // The shade takes the light down to about three quarters of each channel.
    for (const int shift : {16, 8, 0}) {
        const int lit = static_cast<int>((figuregen::mouthInsideColour >> shift) & 0xffu);
        const int shown = static_cast<int>((rgb >> shift) & 0xffu);
        // For a lit channel of 100, values from 68 to 102 pass.
        if (shown > lit + 2 || shown * 10 < lit * 7 - 20) return false;
    }
    return true;
}

}  // namespace lumora::peers
