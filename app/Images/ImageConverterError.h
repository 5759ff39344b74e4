#pragma once

#include <stdexcept>

namespace lumora::images {

// Why a still image could not be converted.
class ImageConverterError : public std::runtime_error {
public:
    enum class Kind {
        destinationCreationFailed,  // no writer for the chosen format
        finalizationFailed,         // the writer failed to write the image
        unsupportedFormat,          // not raised by any operation yet
    };

    explicit ImageConverterError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }

    static const char* describe(Kind kind) noexcept {
        switch (kind) {
            case Kind::destinationCreationFailed: return "destinationCreationFailed";
            case Kind::finalizationFailed: return "finalizationFailed";
            case Kind::unsupportedFormat: return "unsupportedFormat";
        }
        return "unknown";
    }

private:
    Kind kind_;
};

}  // namespace lumora::images
