#pragma once

// Real keys for the composer's tests on the private X server: text typed
// through XTEST, letter by letter, with Shift for capitals.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "Hotkeys/tests/HotkeysTestSupport.h"
#include "tests/peers/xserver/TestDesktop.h"

namespace lumora::composer::testsupport {

inline constexpr std::uint8_t kReturnKey = 36;

// X key codes of the evdev keymap (Xvfb's): the letters of the three rows and space.
inline std::vector<std::uint8_t> keyCodesOf(char c) {
    static const std::string rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const int firsts[] = {24, 38, 52};
    if (c == ' ') return {65};
    const char lower = char(std::tolower(static_cast<unsigned char>(c)));
    for (int row = 0; row < 3; ++row) {
        if (const auto at = rows[row].find(lower); at != std::string::npos) {
            const auto code = std::uint8_t(firsts[row] + int(at));
            if (std::isupper(static_cast<unsigned char>(c))) return {hotkeys::testing::xkey::shiftL, code};
            return {code};
        }
    }
    ADD_FAILURE() << "no key for " << c;
    return {};
}

inline void typeText(peers::TestDesktop& desktop, const std::string& text) {
    for (const char c : text) {
        const auto keys = keyCodesOf(c);
        for (const auto key : keys) desktop.pressKey(key);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) desktop.releaseKey(*it);
    }
    desktop.sync();
}

inline void pressReturn(peers::TestDesktop& desktop) {
    desktop.pressKey(kReturnKey);
    desktop.releaseKey(kReturnKey);
    desktop.sync();
}

}  // namespace lumora::composer::testsupport
