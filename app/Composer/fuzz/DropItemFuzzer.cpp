// The drop reader over arbitrary URI lists and data: it never fails, and
// every file item is an absolute path without NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Composer/DropItem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line names the data's MIME type; the rest is both the URI list and the data.
    const std::size_t split = input.find('\n');
    const std::string_view type = split == std::string_view::npos ? std::string_view() : input.substr(0, split);
    const std::string_view rest = split == std::string_view::npos ? input : input.substr(split + 1);
    using lumora::composer::DropItem;
    const std::vector<lumora::composer::DroppedData> offered{
        {std::string(type), lumora::platform::SharedBytes(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size())}};
    for (const auto& uriList : {rest, std::string_view()}) {
        for (const auto& item : lumora::composer::readDropItems(uriList, offered)) {
            if (const auto* file = std::get_if<DropItem::File>(&item.value)) {
                const std::string path = file->path.string();
                if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) std::abort();
            }
        }
    }
    return 0;
}
