#pragma once

// An item the user attached to a typed message: an encoded picture or a
// file reference. Attachments are told apart by `id` alone.

#include <chrono>
#include <string>
#include <variant>

#include "Images/CompressedImage.h"

namespace lumora::core {

struct Attachment {
    struct File {
        std::string url;
        std::string mimeType;

        bool operator==(const File&) const = default;
    };
    using Payload = std::variant<images::CompressedImage, File>;

    std::string id;
    std::chrono::system_clock::time_point timestamp;
    std::string title;
    Payload payload;

    // Identity, whatever the payload.
    const std::string& identity() const noexcept { return id; }
    bool operator==(const Attachment&) const = default;
};

}  // namespace lumora::core
