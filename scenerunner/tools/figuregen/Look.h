#pragma once

// How one character looks: colours, hair and proportions, read from the
// character's record (the colours it names, its outfit's hair) and, for all
// it leaves open, picked by a seed from its id, so every character differs
// and the same character always looks the same.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace lumora::scenerunner::figuregen {

// Inside the mouth: what shows as the jaw opens, the same for everyone.
inline constexpr std::uint32_t mouthInsideColour = 0x4A1420;

enum class Hair { Bob, Bun, Curls, Short };

struct Look {
    std::string id;
    std::uint32_t skin = 0xF2C4A8;
    std::uint32_t hair = 0x4223F7;
    std::uint32_t top = 0xD3FF34;     // the jumper
    std::uint32_t trim = 0xB9E21F;    // collar and cuffs
    std::uint32_t bottom = 0x2B2D6E;  // trousers
    std::uint32_t shoes = 0x100D12;
    Hair hairStyle = Hair::Bob;
    float headScale = 1.15f;  // 1.10 … 1.20: the illustration's big friendly heads
    float bodyWidth = 1;   // 0.92 … 1.08
    float hairSwoop = 1;   // the fringe's slant, -1 … 1
};

// The look of the default model, for characters without one of their own.
Look defaultLook();
// A character record of the backend's roster ({"id": …, …}); throws
// std::invalid_argument when it has no id.
Look lookOf(const nlohmann::json& character);

}  // namespace lumora::scenerunner::figuregen
