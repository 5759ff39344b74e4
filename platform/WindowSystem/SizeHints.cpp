/*
 * Builds the size hints a window manager reads from WM_NORMAL_HINTS, converts them to and from the
 * property's 32-bit words, and writes them. The flags word says which of the other fields count,
 * so a limit is set together with its flag. Apart from that, a pure function tells which edges a
 * press near the window's border takes hold of.
 */
#include "WindowSystem/SizeHints.h"

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>

namespace lumora::windowsystem {
namespace sizehints {

// Window contents keep their place when the frame changes.
constexpr std::uint32_t kStaticGravity = 10;

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int32_t pixels(double value) noexcept { return static_cast<std::int32_t>(std::lround(value)); }

}  // namespace sizehints

std::array<std::uint32_t, 18> SizeHints::words() const noexcept {
    // Negative positions keep their bits: -1 travels as 0xFFFFFFFF, and the cast in fromWords
    // turns it back.
    const auto w = [](std::int32_t value) { return static_cast<std::uint32_t>(value); };
    // The order is the property's layout and must not change. The aspect pair is written twice, as
    // the least and the greatest ratio, which fixes the ratio. The two zeros are the base size.
    return {flags,         w(x),         w(y),        w(width),         w(height),          w(minWidth),
            w(minHeight),  w(maxWidth),  w(maxHeight), w(widthIncrement), w(heightIncrement), w(aspectWidth),
            w(aspectHeight), w(aspectWidth), w(aspectHeight), 0,              0,                  sizehints::kStaticGravity};
}

std::optional<SizeHints> SizeHints::fromWords(const std::uint32_t* words, std::size_t count) noexcept {
    // Old clients write 15 words (no base size and gravity).
    if (words == nullptr || count < 15) return std::nullopt;
    const auto i = [&](std::size_t index) { return static_cast<std::int32_t>(words[index]); };
    SizeHints hints;
    hints.flags = words[0];
    hints.x = i(1);
    hints.y = i(2);
    hints.width = i(3);
    hints.height = i(4);
    hints.minWidth = i(5);
    hints.minHeight = i(6);
    hints.maxWidth = i(7);
    hints.maxHeight = i(8);
    hints.widthIncrement = i(9);
    hints.heightIncrement = i(10);
    hints.aspectWidth = i(11);
    // The greatest ratio, in words 13 and 14, isn't read, nor are base size and gravity; words()
    // fills those in itself.
    hints.aspectHeight = i(12);
    return hints;
}

SizeHints sizeHintsFor(bool resizable, bool fillsScreen, std::optional<Size> aspect, std::optional<Size> minimum,
                       const Rect& geometry) noexcept {
    using sizehints::pixels;
    SizeHints hints;
    hints.flags = sizehintflag::userPosition | sizehintflag::userSize | sizehintflag::increments | sizehintflag::gravity;
    hints.x = pixels(geometry.x);
    hints.y = pixels(geometry.y);
    hints.width = pixels(geometry.width);
    hints.height = pixels(geometry.height);
    hints.widthIncrement = 1;
    hints.heightIncrement = 1;
    if (!resizable) {
        // A window filling the screen gets no limits, as equal minimum and maximum sizes could
        // hold it to one size. The aspect and minimum arguments are passed over for every window
        // that isn't resizable.
        if (fillsScreen) return hints;
        hints.flags |= sizehintflag::minimum | sizehintflag::maximum;
        // Equal limits tell the window manager that the size is fixed: a 400 by 300 window gets
        // 400 by 300 as both.
        hints.minWidth = hints.maxWidth = hints.width;
        hints.minHeight = hints.maxHeight = hints.height;
        return hints;
    }
    // One positive side is enough; a side of 0 then sets no limit of its own.
    if (minimum && (minimum->width > 0 || minimum->height > 0)) {
        hints.flags |= sizehintflag::minimum;
        // Rounded up so the content never gets less than asked: 320.2 becomes 321.
        hints.minWidth = static_cast<std::int32_t>(std::ceil(minimum->width));
        hints.minHeight = static_cast<std::int32_t>(std::ceil(minimum->height));
    }
    // Tested after rounding, so no zero goes into the ratio: 0.4 by 0.3 would round to 0 by 0 and
    // is left out.
    if (aspect && pixels(aspect->width) > 0 && pixels(aspect->height) > 0) {
        hints.flags |= sizehintflag::aspect;
        hints.aspectWidth = pixels(aspect->width);
        hints.aspectHeight = pixels(aspect->height);
    }
    return hints;
}

bool writeSizeHints(xcb_connection_t* connection, std::uint32_t window, const SizeHints& hints) {
    if (connection == nullptr || window == XCB_WINDOW_NONE) return false;
    const auto words = hints.words();
    const auto cookie = xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                                                    XCB_ATOM_WM_SIZE_HINTS, 32, static_cast<std::uint32_t>(words.size()),
                                                    words.data());
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    std::free(error);
    return error == nullptr;
}

}  // namespace lumora::windowsystem

namespace lumora::windowsystem {

// Takes a point measured from the window's top-left corner, y downward, and returns a sum of edge
// bits: top and left together give 3, and 0 means no edge.
std::uint32_t resizeEdgesAt(Point point, Size window, double band, double cornerReach) noexcept {
    constexpr std::uint32_t top = 1, left = 2, right = 4, bottom = 8;
    if (point.x < 0 || point.y < 0 || point.x >= window.width || point.y >= window.height) return 0;
    const auto near = [](double distance, double reach) { return distance < reach; };
    // Counted to the last pixel, so both sides get equal bands: at width 100 and band 5, x from 0
    // to 4 is left and from 95 to 99 is right.
    const double toRight = window.width - 1 - point.x;
    const double toBottom = window.height - 1 - point.y;
    std::uint32_t edges = 0;
    if (near(point.x, band)) edges |= left;
    if (near(toRight, band)) edges |= right;
    if (near(point.y, band)) edges |= top;
    if (near(toBottom, band)) edges |= bottom;
    // The corner reach lengthens corners along the border only; a point inside every band stops
    // here, however near a corner.
    if (edges == 0) return 0;
    // Along a side, close to a corner: that corner.
    if (edges & (left | right)) {
        // With band 5 and reach 20, the point (2, 12) in a 200 by 100 window is left only at
        // first, and becomes top-left here.
        if (near(point.y, cornerReach)) edges |= top;
        if (near(toBottom, cornerReach)) edges |= bottom;
    }
    if (edges & (top | bottom)) {
        if (near(point.x, cornerReach)) edges |= left;
        if (near(toRight, cornerReach)) edges |= right;
    }
    // A window thinner than two bands: the nearer side only.
    if ((edges & left) && (edges & right)) edges &= point.x < window.width / 2 ? ~right : ~left;
    // The corner reach can set both sides too. At height 6 and band 5, y 2 is near both and keeps
    // top; y 3, the middle, goes to bottom.
    if ((edges & top) && (edges & bottom)) edges &= point.y < window.height / 2 ? ~bottom : ~top;
    return edges;
}

}  // namespace lumora::windowsystem
