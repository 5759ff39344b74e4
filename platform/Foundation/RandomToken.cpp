/*
 * Makes URL-ready text from kernel random bytes: a buffer is filled completely or the call throws,
 * then ordinary base64 is rewritten to the URL alphabet, so 32 bytes give 43 characters.
 */
#include "Foundation/RandomToken.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

#include "Foundation/Base64.h"

namespace lumora::platform {

std::string encodeBase64URL(std::span<const std::uint8_t> bytes) {
    std::string text = encodeBase64(bytes);
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

bool fillSecureRandom(std::span<std::uint8_t> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // The kernel may deliver fewer bytes than requested, so each pass asks for the remainder
        // behind what is already filled.
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            // A call interrupted by a signal is repeated; after another error the buffer may be
            // partly written.
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

std::string randomBase64URLToken(std::size_t byteCount) {
    std::vector<std::uint8_t> bytes(byteCount);
    // Without the secure source there is no token worth sending.
    if (!fillSecureRandom(bytes)) throw std::runtime_error("The system's random source is unavailable");
    return encodeBase64URL(bytes);
}

}  // namespace lumora::platform
