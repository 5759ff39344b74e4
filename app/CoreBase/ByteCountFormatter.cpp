/*
 * Scales a byte count to the largest fitting unit, then rounds and trims the number.
 */
#include "CoreBase/ByteCountFormatter.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

namespace lumora::core {

std::string formatByteCount(std::uint64_t bytes, ByteCountStyle style) {
    const double base = style == ByteCountStyle::memory ? 1024.0 : 1000.0;
    if (static_cast<double>(bytes) < base) return fmt::format("{} {}", bytes, bytes == 1 ? "byte" : "bytes");

    static constexpr std::array<const char*, 6> units{"KB", "MB", "GB", "TB", "PB", "EB"};
    static constexpr std::array<int, 6> decimals{0, 1, 2, 2, 2, 2};
    double value = static_cast<double>(bytes) / base;
    std::size_t unit = 0;
    // In memory style 1572864 becomes 1536 KB, then 1.5 MB. The table's end stops the loop at EB.
    while (unit + 1 < units.size() && value >= base) {
        value /= base;
        ++unit;
    }
    // Rounding can reach the next unit ("1024 KB"): say "1 MB" instead.
    const double scale = std::pow(10.0, decimals[unit]);
    if (unit + 1 < units.size() && std::round(value * scale) / scale >= base) {
        value /= base;
        ++unit;
    }
    std::string number = fmt::format("{:.{}f}", value, decimals[unit]);
    // Only a number with a decimal point is trimmed, so "100" keeps its zeros while "2.00" shrinks
    // to "2." and then "2".
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0') number.pop_back();
        if (number.back() == '.') number.pop_back();
    }
    return fmt::format("{} {}", number, units[unit]);
}

}  // namespace lumora::core
