#include <gtest/gtest.h>

#include <string>

#include "plugins/screentap/Text.h"
#include "plugins/screentap/WindowFocus.h"

namespace screentap {
namespace {

TEST(RendererText, ReadsBoundedUtf16AndReplacesBadSequences) {
    const std::u16string longText(2000, u'a');
    struct Case {
        const char* name;
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {"ascii", u"FaceTime HD Camera", "FaceTime HD Camera"},
        {"accents", u"Caméra intégrée", "Caméra intégrée"},
        {"surrogate pair", u"cam \U0001F4F7", "cam \xF0\x9F\x93\xB7"},
        {"lone high surrogate", std::u16string{u'a', char16_t(0xD83D), u'b'}, "a\xEF\xBF\xBD" "b"},
        {"lone low surrogate", std::u16string{char16_t(0xDCF7), u'x'}, "\xEF\xBF\xBDx"},
        {"high surrogate at the end", std::u16string{u'x', char16_t(0xD83D)}, "x\xEF\xBF\xBD"},
        {"longer than the bound", longText, std::string(kMaxRendererTextUnits, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fromRendererText(c.in.c_str()), c.out);
    }
    EXPECT_EQ(fromRendererText(nullptr), "");
}

TEST(RendererText, Utf8ToUtf16ReplacesInvalidBytes) {
    EXPECT_EQ(toUtf16("plain"), u"plain");
    EXPECT_EQ(toUtf16("\xF0\x9F\x93\xB7"), u"\U0001F4F7");
    EXPECT_EQ(toUtf16("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(toUtf16("\xC0\xAF!"), u"\uFFFD!");   // overlong
    EXPECT_EQ(toUtf16("\xE2\x82"), u"\uFFFD");       // cut short
    EXPECT_EQ(toUtf16("\xED\xA0\x80"), u"\uFFFD");  // an encoded surrogate
}

TEST(RendererText, CopiesCutWithoutSplittingPairs) {
    char16_t buffer[8];
    struct Case {
        const char* name;
        std::u16string text;
        size_t capacity;
        std::u16string expected;
        size_t written;
    };
    const Case cases[] = {
        {"capacity 1 holds the zero only", u"abc", 1, u"", 1},
        {"fits", u"abc", 8, u"abc", 4},
        {"cut", u"abcdefghij", 4, u"abc", 4},
        {"pair at the cut is dropped whole", u"ab\U0001F4F7", 4, u"ab", 3},
        {"pair that fits", u"ab\U0001F4F7", 5, u"ab\U0001F4F7", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(copyTerminated(c.text, buffer, c.capacity), c.written);
        EXPECT_EQ(std::u16string(buffer), c.expected);
    }
    EXPECT_EQ(copyTerminated(u"abc", buffer, 0), 0u);
    EXPECT_EQ(copyTerminated(u"abc", nullptr, 4), 0u);
}

TEST(WindowClass, IsTheSecondStringOfTheProperty) {
    using namespace std::string_view_literals;
    const std::pair<std::string_view, std::string> cases[] = {
        {"navigator\0Firefox-esr\0"sv, "Firefox-esr"},
        {"term\0XTerm"sv, "XTerm"},            // unterminated class
        {"only-instance"sv, ""},               // no class at all
        {"\0\0"sv, ""},
        {"a\0b\0c\0"sv, "b"},                 // anything after the class is ignored
        {""sv, ""},
    };
    for (const auto& [property, expected] : cases) {
        SCOPED_TRACE(std::string(property));
        EXPECT_EQ(classFromWmClass(property), expected);
    }
}

TEST(ForegroundRecord, CutsNamesAndStandsInForAMissingBundleId) {
    ForegroundWindowInfo info;
    fill(info, ForegroundApplication{std::string(300, 'n'), std::nullopt});
    EXPECT_EQ(std::u16string(info.name), std::u16string(255, u'n'));
    EXPECT_EQ(std::u16string(info.bundleId), std::u16string(259, u'n'));
    EXPECT_EQ(info.bundleId[259], 0);

    fill(info, ForegroundApplication{"", std::string("firefox-esr")});
    EXPECT_EQ(std::u16string(info.name), u"");
    EXPECT_EQ(std::u16string(info.bundleId), u"firefox-esr");
    // Everything past the texts is zero.
    for (size_t i = 12; i < std::size(info.bundleId); ++i) ASSERT_EQ(info.bundleId[i], 0) << i;
    for (char16_t unit : info.name) ASSERT_EQ(unit, 0);
}

}  // namespace
}  // namespace screentap
