// Server answers and redirects carry URLs: parsing, resolving and decoding
// any text must end in a value or a refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Foundation/URLComponents.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto split = text.find('\n');
    auto first = text.substr(0, split);
    auto second = split == std::string_view::npos ? std::string_view{} : text.substr(split + 1);
    if (auto url = lumora::platform::URLComponents::parse(first)) {
        (void)url->string();
        (void)url->host();
        (void)url->queryItems();
        if (auto reference = lumora::platform::URLComponents::parse(second)) {
            (void)lumora::platform::URLComponents::resolve(*reference, *url).string();
        }
    }
    (void)lumora::platform::percentDecode(text);
    (void)lumora::platform::percentEncodedPathSegment(text);
    (void)lumora::platform::isHTTPSURLWithHost(text);
    return 0;
}
