// Any bytes from outside, as a log line takes them: no control byte gets
// through, the result is valid UTF-8 and it stays within the cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first byte, when there is one, picks a small limit too, so cuts are exercised.
    const std::size_t limits[] = {lumora::fernhollowlogger::kUntrustedTextLimit, size > 0 ? data[0] % 40u : 0u};
    for (const std::size_t limit : limits) {
        const std::string shown = lumora::fernhollowlogger::untrusted(text, limit);
        for (const char c : shown) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) std::abort();
        }
        if (!lumora::platform::isValidUTF8(shown)) std::abort();
        // At most the limit, then the note of what was cut.
        const std::size_t note = std::string(" \u2026 (").size() + std::to_string(size).size() + std::string(" bytes cut)").size();
        if (shown.size() > limit + note) std::abort();
        // A byte grows to at most four ("\\x1b"): text that fits is never cut.
        if (size * 4 <= limit && shown != lumora::fernhollowlogger::untrusted(text, SIZE_MAX)) std::abort();
    }
    return 0;
}
