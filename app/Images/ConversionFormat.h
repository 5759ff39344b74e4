#pragma once

#include <variant>

namespace lumora::images {

// How a picture is encoded: lossy JPEG with a quality (clamped into 0...1
// when used), or lossless PNG.
struct ConversionFormat {
    struct Jpeg {
        double quality = 1;
        bool operator==(const Jpeg&) const = default;
    };
    struct Png {
        bool operator==(const Png&) const = default;
    };

    std::variant<Jpeg, Png> value;

    static ConversionFormat jpeg(double quality) { return {Jpeg{quality}}; }
    static ConversionFormat png() { return {Png{}}; }

    bool isPng() const { return std::holds_alternative<Png>(value); }

    bool operator==(const ConversionFormat&) const = default;
};

}  // namespace lumora::images
