/*
 * Converts between bytes and Base64 text by packing three bytes into a 24-bit group and cutting it
 * into four six-bit values, or the reverse. Both public encoders share one template, and the
 * decoder looks characters up in a table derived at compile time from the encoder's alphabet, so
 * the two directions cannot drift apart.
 */
#include "Foundation/Base64.h"

#include <array>

namespace lumora::platform {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each character's six bits, or -1 outside the alphabet.
constexpr std::array<std::int8_t, 256> kValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    // The index goes through unsigned char because a plain char may be negative.
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}();

template <class Byte>
std::string encode(std::span<const Byte> bytes) {
    // Narrowing to eight unsigned bits first keeps a negative char from spreading its sign bits
    // over the whole group.
    const auto at = [&](std::size_t i) { return std::uint32_t{static_cast<std::uint8_t>(bytes[i])}; };
    std::string text;
    // Four characters for each group of three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // "Man" is 0x4D616E, cut into 19, 22, 5 and 46, which reads "TWFu".
        const std::uint32_t group = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += kAlphabet[(group >> 6) & 63];
        text += kAlphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing bytes count as zero: a lone "M" is 0x4D0000, giving 19 and 16, then two
        // pads: "TQ==".
        std::uint32_t group = at(i) << 16;
        if (rest == 2) group |= at(i + 1) << 8;
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

}  // namespace

std::string encodeBase64(std::span<const std::uint8_t> bytes) { return encode(bytes); }

std::string encodeBase64(std::string_view bytes) { return encode(std::span<const char>(bytes.data(), bytes.size())); }

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text, Base64Error* error) {
    const auto fail = [error](Base64Error why) -> std::optional<std::vector<std::uint8_t>> {
        if (error) *error = why;
        return std::nullopt;
    };
    // Empty text passes and decodes to an empty vector, which is not the same as nullopt.
    if (text.size() % 4 != 0) return fail(Base64Error::wrongLength);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int value = 0;
            if (c == '=') {
                // A group needs two real characters to hold one byte, so "TQ==" is accepted and
                // "T===" is not.
                if (!last || k < 2) return fail(Base64Error::misplacedPadding);
                ++padding;
            } else {
                // Once padding has begun nothing else may follow, which refuses "TQ=A".
                if (padding > 0) return fail(Base64Error::misplacedPadding);
                value = kValues[static_cast<unsigned char>(c)];
                if (value < 0) return fail(Base64Error::outsideAlphabet);
            }
            // A pad shifts in six zero bits, so the group is 24 bits wide whatever the padding,
            // and the shifts below hold for it.
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

}  // namespace lumora::platform
