#include <gtest/gtest.h>

#include <string>

#include "Foundation/Utf8.h"

using lumora::platform::decodeUTF8Lossy;
using lumora::platform::isValidUTF8;

TEST(Utf8, AcceptsOnlyWellFormedUTF8) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xC3\xA9", true},                 // é
        {"\xE2\x82\xAC", true},             // €
        {"\xF0\x9F\x98\x80", true},         // 😀
        {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF, the last code point
        {std::string("a\0b", 3), true},     // NUL is a character
        {"\x80", false},                    // continuation without a lead
        {"\xC3", false},                    // truncated
        {"\xC0\xAF", false},                // overlong '/'
        {"\xE0\x80\xAF", false},            // overlong, three bytes
        {"\xED\xA0\x80", false},            // a surrogate
        {"\xF4\x90\x80\x80", false},        // above U+10FFFF
        {"\xFF", false},
        {"ok\xE2\x82", false},              // truncated at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(isValidUTF8(c.text), c.valid);
    }
}

TEST(Utf8Test, LossyDecodingReplacesEachMaximalInvalidSubpart) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFFz", "a\xEF\xBF\xBDz"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                           // truncated sequence: one replacement
        {"\xE2\x82z", "\xEF\xBF\xBDz"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // beyond U+10FFFF
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(decodeUTF8Lossy(input), expected);
}
