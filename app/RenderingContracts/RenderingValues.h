#pragma once

// The small values that cross the rendering-engine interface: hair colours,
// animation commands, outfit kinds and offscreen frames. Plain values, safe to
// copy between threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lumora::renderingcontracts {

struct HairColor {
    float h = 0;
    float s = 0;
    float v = 0;
    float intensity = 0;
    bool operator==(const HairColor&) const = default;
};

// The raw value is the case's position; the renderer receives the raw value.
enum class AnimationCommandType : std::int32_t {
    HELLO = 0,
    LISTENING = 1,
    DANCE_ACTIVE = 2,
    DANCE_SLOW = 3,
    LISTEN_VIBE = 4,
    LISTEN_VIBE_LOOP = 5,
};

// None for raw values outside 0 to 5.
std::optional<AnimationCommandType> animationCommandTypeFromRawValue(std::int32_t value) noexcept;
constexpr std::int32_t rawValue(AnimationCommandType type) noexcept { return static_cast<std::int32_t>(type); }
// The case name ("DANCE_ACTIVE").
const char* toString(AnimationCommandType type) noexcept;

// Which outfit item an outfit event is about.
enum class OutfitType { cloth, hair };

const char* toString(OutfitType type) noexcept;

// A GPU texture an engine rendered offscreen. No engine of this system renders
// offscreen, so the texture stays an opaque shared handle; the frame keeps it
// alive.
struct OffscreenTextureFrame {
    std::shared_ptr<const void> texture;
    float dt = 0;  // the frame's time step
};

}  // namespace lumora::renderingcontracts
