/*
 * Pins down the Base64 encoder and decoder as a pair: known texts in both directions, a round trip
 * of every byte value, and the exact error for each kind of malformed text. The decoder answers an
 * empty optional on refusal and reports the reason through an optional second argument. It is
 * strict about length, padding and alphabet, but tolerant of leftover bits in the last group.
 */
#include "Foundation/Base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumora::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(Base64Test, EncodesAndDecodesTheStandardPaddedForm) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* text;
    } const cases[] = {
        {"empty", {}, ""},
        {"one-byte tail", bytes("f"), "Zg=="},
        {"two-byte tail", bytes("fo"), "Zm8="},
        {"whole group", bytes("foo"), "Zm9v"},
        {"group and one-byte tail", bytes("foob"), "Zm9vYg=="},
        {"group and two-byte tail", bytes("fooba"), "Zm9vYmE="},
        {"two groups", bytes("foobar"), "Zm9vYmFy"},
        {"zero bytes", {0, 0, 0, 0}, "AAAAAA=="},
        {"high bytes", {0xFF, 0xFF}, "//8="},
        {"the last two characters of the alphabet", {0xFB, 0xFF, 0xBF}, "+/+/"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // For FF FF the 16 one-bits split into 63, 63 and 1111 filled up with two zeros, which is
        // 60: "//8" and one padding character.
        EXPECT_EQ(encodeBase64(row.bytes), row.text);
        EXPECT_EQ(decodeBase64(row.text), row.bytes);
    }
    // Text is taken as its bytes.
    EXPECT_EQ(encodeBase64(std::string_view("\xFB\xFF\xBF", 3)), "+/+/");
}

TEST(Base64Test, EveryByteValueRoundTripsInEveryPlaceOfAGroup) {
    Bytes all;
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        all.push_back(byte);
        // Puts the value in the first place of a one-byte and a two-byte tail, then last in a
        // two-byte tail and in a whole group, so its bits cross each character boundary.
        for (const Bytes& sample : {Bytes{byte}, Bytes{byte, 0x5A}, Bytes{0xA5, byte}, Bytes{0x0F, 0xF0, byte}}) {
            EXPECT_EQ(decodeBase64(encodeBase64(sample)), sample) << value;
        }
    }
    const std::string text = encodeBase64(all);
    // 256 bytes are 85 whole groups and one byte over, so 86 groups of four characters.
    EXPECT_EQ(text.size(), 344u);  // one line, no breaks
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="), std::string::npos);
    EXPECT_EQ(decodeBase64(text), all);
}

TEST(Base64Test, RejectsAnythingButTheStrictForm) {
    struct Case {
        const char* name;
        // A std::string, not a C string, so that the row with a NUL keeps all four of its
        // characters.
        std::string text;
        // Where two faults meet, the length is reported first: "Zm9v\n" has five characters and
        // gives wrongLength, although the line break is outside the alphabet too.
        Base64Error error;
    } const cases[] = {
        {"one character", "Z", Base64Error::wrongLength},
        {"tail without padding", "Zg", Base64Error::wrongLength},
        {"short padding", "Zg=", Base64Error::wrongLength},
        {"too much padding", "Zm9v====", Base64Error::misplacedPadding},
        {"only padding", "====", Base64Error::misplacedPadding},
        {"three padding characters", "Z===", Base64Error::misplacedPadding},
        {"character after padding", "Zg=a", Base64Error::misplacedPadding},
        {"padding inside the last group", "Zm=v", Base64Error::misplacedPadding},
        {"padding before the last group", "Zg==Zg==", Base64Error::misplacedPadding},
        {"URL-safe alphabet", "Zm9_", Base64Error::outsideAlphabet},
        {"URL-safe minus", "Zm9v-A==", Base64Error::outsideAlphabet},
        {"punctuation", "A*ID", Base64Error::outsideAlphabet},
        {"a NUL", std::string("Zg\0=", 4), Base64Error::outsideAlphabet},
        {"a byte above ASCII", "\xC3\xA9" "AA", Base64Error::outsideAlphabet},
        {"spaces in place of characters", "Zm9v    ", Base64Error::outsideAlphabet},
        {"a tab", "Zm9\t", Base64Error::outsideAlphabet},
        {"a line break inside", "Zm\r\nZm9v", Base64Error::outsideAlphabet},
        {"a trailing line break", "Zm9v\n", Base64Error::wrongLength},
        {"a leading space", " Zm9v", Base64Error::wrongLength},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The error argument may be left out; the refusal must be the same either way.
        EXPECT_EQ(decodeBase64(row.text), std::nullopt);
        Base64Error error{};
        EXPECT_EQ(decodeBase64(row.text, &error), std::nullopt);
        EXPECT_EQ(error, row.error);
    }
}

TEST(Base64Test, IgnoresTheUnusedBitsOfAPaddedGroup) {
    // "AQ==" is what the encoder writes for 0x01; "AR==" differs only in bits no byte holds.
    EXPECT_EQ(decodeBase64("AR=="), Bytes{0x01});
    // The characters stand for 0, 0 and 1: the first 16 bits are the two zero bytes, and the set
    // bit falls in the two bits left over.
    EXPECT_EQ(decodeBase64("AAB="), (Bytes{0x00, 0x00}));
}

}  // namespace
}  // namespace lumora::platform
