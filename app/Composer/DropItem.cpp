/*
 * Turns the URI list and image data of a drop into items in two stages. Each line of the list goes
 * through localFilePath, which gives an absolute path or nothing, and nothing becomes an
 * unsupported item. The offered data is looked at only when the list has given no item at all.
 */
#include "Composer/DropItem.h"

#include <algorithm>
#include <optional>

#include "Foundation/ASCII.h"
#include "Foundation/URLComponents.h"
#include "Foundation/Whitespace.h"

namespace lumora::composer {

namespace dropitem {

// The bare prefix is refused: "image/" has 6 characters, so at least one more must follow.
bool isImageType(std::string_view mimeType) {
    return mimeType.size() > 6 && platform::equalsIgnoringASCIICase(mimeType.substr(0, 6), "image/");
}

}  // namespace dropitem

std::optional<std::filesystem::path> localFilePath(std::string_view url) {
    const auto components = platform::URLComponents::parse(url);
    if (!components || !components->scheme() || !platform::equalsIgnoringASCIICase(*components->scheme(), "file")) {
        return std::nullopt;
    }
    const auto& host = components->percentEncodedHost();
    if (host && !host->empty() && !platform::equalsIgnoringASCIICase(*host, "localhost")) return std::nullopt;
    // Decoded before the checks below, so that a "%00" is caught as the NUL it becomes.
    const std::string path = platform::percentDecode(components->percentEncodedPath());
    // A NUL would end the name early when the system reads it.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(path);
}

std::vector<DropItem> readDropItems(std::string_view uriList, const std::vector<DroppedData>& data) {
    std::vector<DropItem> items;
    std::size_t start = 0;
    while (start < uriList.size()) {
        std::size_t end = uriList.find('\n', start);
        if (end == std::string_view::npos) end = uriList.size();
        const std::string_view line = platform::trimmedWhitespace(uriList.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (auto path = localFilePath(line)) {
            items.push_back(DropItem{DropItem::File{std::move(*path)}});
        } else {
            items.push_back(DropItem{DropItem::Unsupported{}});
        }
    }
    // A single unsupported URL is enough to keep the image data from being used.
    if (!items.empty()) return items;
    const auto image = std::find_if(data.begin(), data.end(), [](const DroppedData& offered) {
        return dropitem::isImageType(offered.mimeType) && !offered.bytes.empty();
    });
    if (image != data.end()) return {DropItem{DropItem::ImageData{image->bytes, image->mimeType}}};
    // A list of nothing but comments, such as "# x", gives no item above but still counts as an
    // offer.
    if (!data.empty() || !platform::trimmedWhitespace(uriList).empty()) return {DropItem{DropItem::Unsupported{}}};
    return {};
}

}  // namespace lumora::composer
