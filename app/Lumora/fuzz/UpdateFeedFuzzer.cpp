// The update feed and its signature come from the network: reading them must
// end in a feed or an error, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Lumora/UpdateFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)lumora::app::updatefeed::decode(text, "https://updates.lumora.app/feed.json");
    // The first line as a signature of the rest, under a fixed key.
    const std::size_t end = text.find('\n');
    if (end != std::string_view::npos) {
        (void)lumora::app::updatefeed::verifiedFeed(text.substr(end + 1), text.substr(0, end),
                                                    "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=",
                                                    "https://updates.lumora.app/feed.json");
    }
    (void)lumora::app::updatefeed::buildNumber(text);
    return 0;
}
