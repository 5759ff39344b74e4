#pragma once

// What one drop on the composer offers, read without Qt from the drop's
// "text/uri-list" text and its image data: each listed local file URL is an
// item (converted from the file), otherwise the first image data is one item
// with its MIME type. Any other URL or type is `unsupported`: nothing is
// ever fetched, and only a local file the user dropped is opened.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Foundation/SharedBytes.h"

namespace lumora::composer {

struct DropItem {
    struct File {
        std::filesystem::path path;  // absolute
        bool operator==(const File&) const = default;
    };
    struct ImageData {
        platform::SharedBytes bytes;
        std::string mimeType;  // "image/…", as the drop named it
        bool operator==(const ImageData&) const = default;
    };
    struct Unsupported {
        bool operator==(const Unsupported&) const = default;
    };

    std::variant<File, ImageData, Unsupported> value;

    bool operator==(const DropItem&) const = default;
};

// One representation a drop offers: its MIME type and bytes.
struct DroppedData {
    std::string mimeType;
    platform::SharedBytes bytes;
};

// The items of a drop. `uriList` is the "text/uri-list" text (empty when the
// drop has none): one URL a line, "#" lines are comments. Files listed there
// win over data. A drop that offers something but nothing usable gives one
// unsupported item; a drop that offers nothing gives none.
std::vector<DropItem> readDropItems(std::string_view uriList, const std::vector<DroppedData>& data);

// The absolute local path a "file:" URL names ("file:///a%20b", or with the
// host "localhost"); nothing for any other URL.
std::optional<std::filesystem::path> localFilePath(std::string_view url);

}  // namespace lumora::composer
