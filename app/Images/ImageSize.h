#pragma once

namespace lumora::images {

// A width and height, in pixels or points depending on where it is used.
struct ImageSize {
    double width = 0;
    double height = 0;

    bool operator==(const ImageSize&) const = default;
};

}  // namespace lumora::images
