/*
 * Fills 16 bytes with random data, overwrites the bits that mark a version 4 UUID and writes the
 * result as 36 uppercase characters.
 */
#include "Foundation/UUID.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>

namespace lumora::platform {
namespace {

void fillRandom(std::array<std::uint8_t, 16>& bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            // No kernel generator (a very old kernel or a seccomp filter).
            std::random_device device;
            // The fallback writes all 16 bytes anew, including those the kernel had already
            // delivered.
            for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
            return;
        }
    }
}

}  // namespace

std::string makeUUIDString() {
    std::array<std::uint8_t, 16> bytes{};
    fillRandom(bytes);
    // The high half of byte 6 becomes the version digit: 0xAB turns into 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become binary 10, so this digit is 8, 9, A or B.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace lumora::platform
