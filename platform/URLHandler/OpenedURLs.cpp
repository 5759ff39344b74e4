/*
 * Passes opened URLs on to whoever subscribes at that moment; one that finds no subscriber is
 * dropped, not kept for later, and logged in the shortened form urlForLog gives.
 */
#include "URLHandler/OpenedURLs.h"

#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/URLComponents.h"

namespace lumora::platform {
namespace {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("url-handler");
    return logger;
}

}  // namespace

OpenedURLRelay::OpenedURLRelay() : urls_(concurrencykit::Multicast<std::string>::make()) {}

OpenedURLRelay::~OpenedURLRelay() { urls_->finish(); }

bool OpenedURLRelay::open(std::string url) {
    if (urls_->subscriberCount() == 0) {
        log().info([&] { return "Dropped an opened URL nobody waits for: " + urlForLog(url); });
        return false;
    }
    urls_->yield(url);
    return true;
}

std::string urlForLog(std::string_view url) {
    const std::optional<URLComponents> components = URLComponents::parse(url);
    if (!components || !components->scheme()) return "<not a URL>";
    return fernhollowlogger::untrusted(*components->scheme() + "://" + components->percentEncodedHost().value_or(""));
}

}  // namespace lumora::platform
