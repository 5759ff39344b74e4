#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "EventMonitor/KeyboardLayout.h"

namespace keyboardlayouttests {

using lumora::eventmonitor::KeyboardLayout;

namespace {

// X key codes are evdev codes + 8.
constexpr std::uint8_t kKeyA = 30 + 8;
constexpr std::uint8_t kKeyQ = 16 + 8;
constexpr std::uint8_t kKey1 = 2 + 8;
constexpr std::uint8_t kKeyReturn = 28 + 8;
constexpr std::uint8_t kKeySemicolon = 39 + 8;

struct Case {
    const char* layout;
    std::uint8_t key;
    std::optional<std::string> character;
};

TEST(KeyboardLayoutTests, levelOneSymbolsOfNamedLayoutsAreUpperCased) {
    const Case cases[] = {
        {"us", kKeyA, "A"},
        {"us", kKeyQ, "Q"},
        {"us", kKey1, "1"},
        {"us", kKeySemicolon, ";"},
        // AZERTY: the keys are named by position, the text by the layout.
        {"fr", kKeyA, "Q"},
        {"fr", kKeyQ, "A"},
        {"fr", kKey1, "&"},
        {"de", kKeySemicolon, "Ö"},
        // A key whose symbol is no printable character has no text.
        {"us", kKeyReturn, std::nullopt},
        {"us", 255, std::nullopt},
    };
    for (const auto& row : cases) {
        const auto layout = KeyboardLayout::fromNames(row.layout);
        ASSERT_NE(layout, nullptr) << row.layout;
        EXPECT_EQ(layout->character(row.key), row.character) << row.layout << " key " << int(row.key);
    }
}

TEST(KeyboardLayoutTests, anUnknownLayoutGivesNone) { EXPECT_EQ(KeyboardLayout::fromNames("no-such-layout"), nullptr); }

}  // namespace

}  // namespace keyboardlayouttests
