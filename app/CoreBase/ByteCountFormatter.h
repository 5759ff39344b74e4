#pragma once

// Byte counts for people: "16 GB", "1.5 MB", "512 bytes".

#include <cstdint>
#include <string>

namespace lumora::core {

enum class ByteCountStyle {
    // Units of 1024 bytes, the way memory sizes are told.
    memory,
    // Units of 1000 bytes, the way disk capacities are told.
    file,
};

// No decimals up to kilobytes, one for megabytes, two from gigabytes on;
// trailing zeros are dropped.
std::string formatByteCount(std::uint64_t bytes, ByteCountStyle style);

}  // namespace lumora::core
