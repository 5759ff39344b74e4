// Text from outside in a log line: escaped, repaired and capped.

#include <gtest/gtest.h>

#include <string>

#include "FernhollowLogger/UntrustedText.h"

namespace lumora::fernhollowlogger {
namespace {

TEST(UntrustedText, ControlCharactersAreEscapedAndInvalidUtf8Replaced) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain id-42", "plain id-42"},
        {"two\nlines", "two\\nlines"},
        {"a forged line\r2026-12-19 09:00:00.000 error app: fake", "a forged line\\r2026-12-19 09:00:00.000 error app: fake"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"C1 \xc2\x85 next line", "C1 \\u0085 next line"},
        // The whole C1 block and only it: U+0080 to U+009F, then U+00A0 (no-break space) stays.
        {"\xc2\x80|\xc2\x9b[2J|\xc2\x9f|\xc2\xa0|\xc2\xbf", "\\u0080|\\u009b[2J|\\u009f|\xc2\xa0|\xc2\xbf"},
        {"\xc3\x85 \xc3\x9f", "\xc3\x85 \xc3\x9f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82"},
        {"bad \xff end", "bad \xef\xbf\xbd end"},
        {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},
        {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"overlong \xc0\xaf", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(untrusted(c.in), c.out) << c.in;
}

TEST(UntrustedText, LongTextIsCutAtOneKibibyteSayingHowMuchWasLeftOut) {
    EXPECT_EQ(kUntrustedTextLimit, 1024u);
    const std::string id(900 * 1024, 'a');
    const std::string shown = untrusted(id);
    EXPECT_EQ(shown, std::string(1024, 'a') + " \u2026 (" + std::to_string(id.size() - 1024) + " bytes cut)");
    // Exactly at the limit nothing is cut.
    EXPECT_EQ(untrusted(std::string(1024, 'b')), std::string(1024, 'b'));
    // A cut never splits an escape or a character: the last one that fits ends the text.
    EXPECT_EQ(untrusted("abc\x1b", 5), "abc \u2026 (1 bytes cut)");
    EXPECT_EQ(untrusted("ab\xe2\x82\xac", 4), "ab \u2026 (3 bytes cut)");
    EXPECT_EQ(untrusted("ab\xe2\x82\xac", 5), "ab\xe2\x82\xac");
}

}  // namespace
}  // namespace lumora::fernhollowlogger
