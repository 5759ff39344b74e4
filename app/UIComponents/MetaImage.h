#pragma once

// An image named by where it comes from: encoded data, a compiled-in image
// resource, a named image under a resource root, or a symbol of the kit's
// set; and the key combination shown next to a menu row as key chips.
// Values only: the widgets library draws them.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Images/CompressedImage.h"

namespace lumora::uicomponents {

// An image resource by name, under the application's own image root.
struct ImageResource {
    std::string name;
    bool operator==(const ImageResource&) const = default;
};

// A named image under a compiled-in resource root (none: the application's own).
struct BundledImage {
    std::string name;
    std::optional<std::string> fileExtension;  // plays no part in the lookup
    std::optional<std::string> bundle;
    bool operator==(const BundledImage&) const = default;
};

struct SystemSymbol {
    std::string name;
    bool operator==(const SystemSymbol&) const = default;
};

using MetaImage = std::variant<images::CompressedImage, ImageResource, BundledImage, SystemSymbol>;

// The application's own image root.
inline constexpr const char* kApplicationImageRoot = ":/UI/images";

// One string per key of the combination, in display order.
struct KeyBinding {
    std::vector<std::string> parts;
    bool operator==(const KeyBinding&) const = default;
};

}  // namespace lumora::uicomponents
