// The browser sign-in's callback URL comes from outside: any text must read
// as success, an error or cancellation, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Core/Account/MacOSAppleWebOAuthContract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)lumora::core::MacOSAppleWebOAuthContract::parseCallback(text, "lumora", "expected-state");
    (void)lumora::core::MacOSAppleWebOAuthContract::startURL(text, "expected-state");
    return 0;
}
