#pragma once

#include <optional>

#include "Images/ConversionFormat.h"
#include "Images/ImageSize.h"

namespace lumora::images {

// What to encode to, and the largest size allowed. Only the larger of the two
// values of `maxSize` counts: it limits the image's longer side whatever its
// orientation. Without `maxSize` the image keeps its size.
struct ConversionOptions {
    ConversionFormat format;
    std::optional<ImageSize> maxSize = std::nullopt;

    bool operator==(const ConversionOptions&) const = default;
};

}  // namespace lumora::images
