// Deep links and user names come from the backend: any text either becomes a
// "tg://resolve" link or fails with badURL, never anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Core/Messenger/TelegramURL.h"
#include "HTTP/URLError.h"

namespace {

// Only a URLError is caught, and badURL is the one code let through: another code aborts, and an
// exception of another type leaves the fuzz entry point and ends the run as a crash.
void expectResolveLinkOrBadURL(auto build) {
    try {
        const std::string link = build();
        if (!link.starts_with("tg://resolve")) std::abort();
        const std::string_view rest = std::string_view(link).substr(12);
        if (!rest.empty() && rest.front() != '?') std::abort();
    } catch (const lumora::http::URLError& error) {
        if (error.code() != lumora::http::URLError::Code::badURL) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    namespace telegramurl = lumora::core::telegramurl;
    expectResolveLinkOrBadURL([&] { return telegramurl::appURL(text); });
    expectResolveLinkOrBadURL([&] { return telegramurl::appURLForUsername(text); });
    try {
        const std::string chat = telegramurl::chatURL(text);
        if (!chat.starts_with("https://t.me/")) std::abort();
    } catch (const lumora::http::URLError& error) {
        if (error.code() != lumora::http::URLError::Code::badURL) std::abort();
    }
    return 0;
}
