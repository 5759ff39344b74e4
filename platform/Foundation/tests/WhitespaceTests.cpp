#include <gtest/gtest.h>

#include "Foundation/Whitespace.h"

namespace lumora::platform {
namespace {

TEST(WhitespaceTest, TrimsASCIIAndUnicodeSpaceAtBothEndsOnly) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"  a b  ", "a b"},
        {"\xC2\xA0value\xE2\x80\xA8", "value"},        // no-break space, line separator
        {"\xE3\x80\x80\xC2\x85x\xE2\x80\x89", "x"},      // ideographic space, next line, thin space
        {"x\xE2\x80\x8B", "x\xE2\x80\x8B"},              // a zero-width space is no white space
        {"caf\xC3\xA9 ", "caf\xC3\xA9"},                 // a letter's last byte is not cut
        {"\xA0x\x85", "\xA0x\x85"},                      // stray continuation bytes stay
        {"a\xC2", "a\xC2"},                              // a cut-off sequence stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(trimmedWhitespace(c.text), c.trimmed);
    }
}

}  // namespace
}  // namespace lumora::platform
