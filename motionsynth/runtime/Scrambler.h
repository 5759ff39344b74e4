// The scrambler of the embedded resources and the model packs: each byte is
// XORed with a 1,024-byte table and a byte of its offset, so applying it
// twice restores the input. The table is obfuscation, not security: it only
// keeps the data from being plain in the library and on disk. It is built on
// the caller's stack from constants in four routines and wiped after use.
// The pack tool includes this header to scramble what the library reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace lum::coreml {

inline constexpr std::size_t kScrambleTableSize = 1024;
using ScrambleTable = std::array<uint8_t, kScrambleTableSize>;

namespace scramble_detail {

inline constexpr uint32_t kOffsetAddend = 0x5b;
inline constexpr uint32_t kOffsetModulus = 251;

// Each block: a xorshift stream from the seed written in its routine.
inline void fillBlock(uint8_t* block, uint32_t state, uint32_t mix) {
    for (std::size_t k = 0; k < 256; ++k) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        block[k] = static_cast<uint8_t>((state >> 11) ^ mix);
    }
}
inline void block0(uint8_t* b) { fillBlock(b, 0x9e3779b9u, 0x3c); }
inline void block1(uint8_t* b) { fillBlock(b, 0x7f4a7c15u, 0xa5); }
inline void block2(uint8_t* b) { fillBlock(b, 0x94d049bbu, 0x5e); }
inline void block3(uint8_t* b) { fillBlock(b, 0xbf58476du, 0xc3); }

}  // namespace scramble_detail

inline void buildScrambleTable(ScrambleTable& table) {
    scramble_detail::block0(table.data());
    scramble_detail::block1(table.data() + 256);
    scramble_detail::block2(table.data() + 512);
    scramble_detail::block3(table.data() + 768);
}

// Mixes two random values into every byte, through volatile stores so that
// the compiler cannot drop the wipe of a table that is never read again.
inline void wipeScrambleTable(ScrambleTable& table) {
    uint32_t random[2] = {0x6a09e667u, 0xbb67ae85u};
    if (std::FILE* device = std::fopen("/dev/urandom", "rb")) {
        if (std::fread(random, sizeof(random), 1, device) != 1) random[0] ^= 0x1f83d9abu;
        std::fclose(device);
    }
    volatile uint8_t* bytes = table.data();
    const std::size_t start = random[1] % kScrambleTableSize;
    for (std::size_t k = 0; k < kScrambleTableSize; ++k) {
        const std::size_t at = (start + k) % kScrambleTableSize;
        bytes[at] = static_cast<uint8_t>(bytes[at] ^ static_cast<uint8_t>(random[0] >> (8 * (k % 4))) ^
                                         static_cast<uint8_t>(k));
    }
}

// Scrambles or unscrambles in place (the same operation).
inline void unscrambleBytes(uint8_t* data, std::size_t size) {
    ScrambleTable table;
    buildScrambleTable(table);
    // offsetByte == (i + addend) % modulus, kept as a running counter.
    uint32_t offsetByte = scramble_detail::kOffsetAddend % scramble_detail::kOffsetModulus;
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<uint8_t>(data[i] ^ table[i & (kScrambleTableSize - 1)] ^ offsetByte);
        if (++offsetByte == scramble_detail::kOffsetModulus) offsetByte = 0;
    }
    wipeScrambleTable(table);
}

inline void unscrambleResource(std::string& bytes) {
    unscrambleBytes(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace lum::coreml
