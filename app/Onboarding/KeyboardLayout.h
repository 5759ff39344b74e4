#pragma once

// The keyboard picture behind the hotkey test: a fixed table of six rows and
// 79 keys of a PC keyboard in points, where each key lies on the 640 × 285
// canvas, which one is marked, and the press zoom. The bottom row is Ctrl,
// Super, Alt, the space bar, AltGr, Menu and Ctrl, so the picture shows the
// talk key; the character keys print what the person's layout gives them.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Hotkeys/HotkeyBinding.h"
#include "Hotkeys/HotkeyDisplay.h"

namespace lumora::eventmonitor {
class KeyboardLayout;
}

namespace lumora::onboarding::keyboard {

inline constexpr double canvasWidth = 640;
inline constexpr double canvasHeight = 285;
inline constexpr double shiftX = 64.5;
inline constexpr double defaultKeyHeight = 51.1;
inline constexpr double pressedScale = 1.237;
inline constexpr double anchorX = 478;
inline constexpr double anchorY = 281.2;

struct KeyDef {
    double x = 0;
    double w = 51.33;
    std::optional<double> y;
    std::optional<double> h;
    std::optional<std::string> label;
    std::optional<hotkeys::HotkeyDisplayPart::Glyph> glyph;
    std::optional<hotkeys::ModifierKey> modifierKey;
    // The position (macOS virtual key code) whose character the layout prints.
    std::optional<int> keyCode;

    // "x|y" in the shortest form that reads back, always with a fraction; y is -1 when absent.
    std::string id() const;
};

struct RowDef {
    double y = 0;
    std::vector<KeyDef> keys;
};

enum class KeyState { normal, indicator, pressed };

struct KeyBox {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const KeyBox&) const = default;
};

// Built once; never changes.
const std::vector<RowDef>& keyboardRows();

KeyState keyState(const KeyDef& key, hotkeys::ModifierKey indicatorKey, bool isPressed);
// What the key prints: its glyph's key-cap name, the layout's character for
// its position, else its own label; none for a blank key.
std::optional<std::string> keyLabel(const KeyDef& key, const eventmonitor::KeyboardLayout* layout);
// The key's box on the canvas, before the zoom.
KeyBox keyBox(const KeyDef& key, double rowY);
// The first key carrying `indicatorKey`, with its row's y.
struct IndicatedKey {
    const KeyDef* key = nullptr;
    double rowY = 0;
};
std::optional<IndicatedKey> indicatedKey(hotkeys::ModifierKey indicatorKey);

// A double in the shortest decimal form that reads back, with ".0" where there is no fraction.
std::string shortestDecimal(double value);

}  // namespace lumora::onboarding::keyboard
