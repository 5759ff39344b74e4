#pragma once

// ICCCM's WM_NORMAL_HINTS as the application writes them: how far a window
// manager may resize a window. A resizable window gives its minimum size and
// its aspect ratio; one that is not resizable gives its current size as both
// minimum and maximum (X11's way of saying "no resizing"), unless it is to
// fill its screen (window managers keep those bounds even in full screen).
// Increments are 1 x 1, position and size are the window's own. No Qt; the
// words are what the property holds.

#include <array>
#include <cstdint>
#include <optional>

#include "WindowSystem/ScreenGeometry.h"

struct xcb_connection_t;

namespace lumora::windowsystem {

namespace sizehintflag {
inline constexpr std::uint32_t userPosition = 1;
inline constexpr std::uint32_t userSize = 2;
inline constexpr std::uint32_t minimum = 16;
inline constexpr std::uint32_t maximum = 32;
inline constexpr std::uint32_t increments = 64;
inline constexpr std::uint32_t aspect = 128;
inline constexpr std::uint32_t gravity = 512;
}  // namespace sizehintflag

struct SizeHints {
    std::uint32_t flags = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t minWidth = 0;
    std::int32_t minHeight = 0;
    std::int32_t maxWidth = 0;
    std::int32_t maxHeight = 0;
    std::int32_t widthIncrement = 0;
    std::int32_t heightIncrement = 0;
    // Minimum and maximum aspect are the same fraction here.
    std::int32_t aspectWidth = 0;
    std::int32_t aspectHeight = 0;
    bool operator==(const SizeHints&) const = default;

    // The property's 18 words, and back (none when there are fewer).
    std::array<std::uint32_t, 18> words() const noexcept;
    static std::optional<SizeHints> fromWords(const std::uint32_t* words, std::size_t count) noexcept;
};

// `geometry` in the server's top-left pixels; `aspect` is width over height
// as a size (350 x 700); fractions round to whole pixels.
SizeHints sizeHintsFor(bool resizable, bool fillsScreen, std::optional<Size> aspect, std::optional<Size> minimum,
                       const Rect& geometry) noexcept;

// Replaces the window's WM_NORMAL_HINTS on `connection`, checked; false when
// the server refused (a vanished window).
bool writeSizeHints(xcb_connection_t* connection, std::uint32_t window, const SizeHints& hints);

}  // namespace lumora::windowsystem

namespace lumora::windowsystem {

// The frame edges a press at `point` (top-left window coordinates) resizes
// by: within `band` of an edge, and a corner within `cornerReach` of the
// other edge. Bits as Qt::Edges (top 1, left 2, right 4, bottom 8); 0 inside.
std::uint32_t resizeEdgesAt(Point point, Size window, double band, double cornerReach) noexcept;

}  // namespace lumora::windowsystem
