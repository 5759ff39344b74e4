#include "Hotkeys/KeyCodes.h"

namespace lumora::hotkeys {
namespace keycodes {

struct Position {
    std::uint16_t mac;
    std::uint16_t evdev;
};

// macOS virtual key code → evdev code of the key at the same position
// (ANSI, ISO and JIS extras, modifiers, function and navigation keys, keypad).
constexpr Position kPositions[] = {
    {0, 30},    // A
    {1, 31},    // S
    {2, 32},    // D
    {3, 33},    // F
    {4, 35},    // H
    {5, 34},    // G
    {6, 44},    // Z
    {7, 45},    // X
    {8, 46},    // C
    {9, 47},    // V
    {10, 86},   // ISO section (the key beside left Shift on ISO boards)
    {11, 48},   // B
    {12, 16},   // Q
    {13, 17},   // W
    {14, 18},   // E
    {15, 19},   // R
    {16, 21},   // Y
    {17, 20},   // T
    {18, 2},    // 1
    {19, 3},    // 2
    {20, 4},    // 3
    {21, 5},    // 4
    {22, 7},    // 6
    {23, 6},    // 5
    {24, 13},   // =
    {25, 10},   // 9
    {26, 8},    // 7
    {27, 12},   // -
    {28, 9},    // 8
    {29, 11},   // 0
    {30, 27},   // ]
    {31, 24},   // O
    {32, 22},   // U
    {33, 26},   // [
    {34, 23},   // I
    {35, 25},   // P
    {36, 28},   // Return
    {37, 38},   // L
    {38, 36},   // J
    {39, 40},   // '
    {40, 37},   // K
    {41, 39},   // ;
    {42, 43},   // backslash
    {43, 51},   // ,
    {44, 53},   // /
    {45, 49},   // N
    {46, 50},   // M
    {47, 52},   // .
    {48, 15},   // Tab
    {49, 57},   // Space
    {50, 41},   // `
    {51, 14},   // Delete (backspace)
    {53, 1},    // Escape
    {54, 126},  // right Command: right Super
    {55, 125},  // Command: left Super
    {56, 42},   // Shift
    {57, 58},   // Caps Lock
    {58, 56},   // Option: left Alt
    {59, 29},   // Control
    {60, 54},   // right Shift
    {61, 100},  // right Option: right Alt
    {62, 97},   // right Control
    {64, 187},  // F17
    {65, 83},   // keypad .
    {67, 55},   // keypad *
    {69, 78},   // keypad +
    {71, 69},   // keypad Clear: Num Lock's position
    {72, 115},  // volume up
    {73, 114},  // volume down
    {74, 113},  // mute
    {75, 98},   // keypad /
    {76, 96},   // keypad Enter
    {78, 74},   // keypad -
    {79, 188},  // F18
    {80, 189},  // F19
    {81, 117},  // keypad =
    {82, 82},   // keypad 0
    {83, 79},   // keypad 1
    {84, 80},   // keypad 2
    {85, 81},   // keypad 3
    {86, 75},   // keypad 4
    {87, 76},   // keypad 5
    {88, 77},   // keypad 6
    {89, 71},   // keypad 7
    {90, 190},  // F20
    {91, 72},   // keypad 8
    {92, 73},   // keypad 9
    {93, 124},  // JIS Yen
    {94, 89},   // JIS underscore (Ro)
    {95, 121},  // JIS keypad comma
    {96, 63},   // F5
    {97, 64},   // F6
    {98, 65},   // F7
    {99, 61},   // F3
    {100, 66},  // F8
    {101, 67},  // F9
    {103, 87},  // F11
    {105, 183}, // F13
    {106, 186}, // F16
    {107, 184}, // F14
    {109, 68},  // F10
    {110, 127}, // context menu
    {111, 88},  // F12
    {113, 185}, // F15
    {114, 110}, // Help: Insert's position
    {115, 102}, // Home
    {116, 104}, // Page Up
    {117, 111}, // forward delete
    {118, 62},  // F4
    {119, 107}, // End
    {120, 60},  // F2
    {121, 109}, // Page Down
    {122, 59},  // F1
    {123, 105}, // left arrow
    {124, 106}, // right arrow
    {125, 108}, // down arrow
    {126, 103}, // up arrow
};

constexpr std::uint16_t kEvdevToX = 8;

constexpr std::uint16_t kSpecialKeys[] = {
    // F1 to F20
    122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90,
    // arrows, Home, End, Page Up, Page Down, Help, forward delete
    123, 124, 125, 126, 115, 119, 116, 121, 114, 117,
    // Return, keypad Enter, Tab, Delete
    36, 76, 48, 51,
};

}  // namespace keycodes

std::optional<eventmonitor::XKeyCode> xKeyCode(int macKeyCode) noexcept {
    for (const auto& position : keycodes::kPositions) {
        if (position.mac == macKeyCode) return static_cast<eventmonitor::XKeyCode>(position.evdev + keycodes::kEvdevToX);
    }
    return std::nullopt;
}

std::optional<std::uint16_t> macKeyCode(eventmonitor::XKeyCode xKeyCode) noexcept {
    for (const auto& position : keycodes::kPositions) {
        if (position.evdev + keycodes::kEvdevToX == xKeyCode) return position.mac;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> xModifiers(int carbonModifiers) noexcept {
    if ((carbonModifiers & carbon::function) != 0) return std::nullopt;
    std::uint16_t modifiers = 0;
    if ((carbonModifiers & carbon::command) != 0) modifiers |= eventmonitor::xmodifier::mod4;
    if ((carbonModifiers & carbon::option) != 0) modifiers |= eventmonitor::xmodifier::mod1;
    if ((carbonModifiers & carbon::control) != 0) modifiers |= eventmonitor::xmodifier::control;
    if ((carbonModifiers & carbon::shift) != 0) modifiers |= eventmonitor::xmodifier::shift;
    return modifiers;
}

std::optional<eventmonitor::XKeyCode> xKeyCode(ModifierKey key) noexcept {
    if (key == ModifierKey::fn) return std::nullopt;
    return xKeyCode(keyCode(key));
}

bool isSpecialKey(std::uint16_t macKeyCode) noexcept {
    for (const auto code : keycodes::kSpecialKeys) {
        if (code == macKeyCode) return true;
    }
    return false;
}

}  // namespace lumora::hotkeys
