/*
 * Opens links through the workspace, but only those isAllowed() accepts; a refused link, an absent
 * workspace and a failed open all end in the same openFailed error.
 */
#include "Core/LinkOpener.h"

#include <optional>
#include <utility>

#include "FernhollowLogger/Logger.h"
#include "Foundation/URLComponents.h"
#include "Workspace/Workspace.h"

namespace lumora::core {
namespace {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("LinkOpener");
    return logger;
}

std::string lowercasedASCII(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

LinkOpener::LinkOpener(std::shared_ptr<platform::Workspace> workspace) : workspace_(std::move(workspace)) {}

bool LinkOpener::isAllowed(const std::string& url) {
    const std::optional<platform::URLComponents> components = platform::URLComponents::parse(url);
    if (!components || !components->scheme()) return false;
    const std::string scheme = lowercasedASCII(*components->scheme());
    const std::optional<std::string>& host = components->percentEncodedHost();
    // An https link needs a non-empty host, while a tg link passes on its scheme alone.
    if (scheme == "https") return host && !host->empty();
    return scheme == "tg";
}

concurrencykit::Task<void> LinkOpener::open(std::string url) {
    if (!isAllowed(url)) {
        // The link itself may carry tokens: never logged.
        log().warning([] { return std::string("Refused to open a link that is neither https nor a messenger link"); });
        throw LinkOpenError(LinkOpenError::Case::openFailed);
    }
    // The copy lives in the coroutine's frame, so the workspace lasts through the wait even if
    // this object goes meanwhile.
    const std::shared_ptr<platform::Workspace> workspace = workspace_;
    if (!workspace || !co_await workspace->open(std::move(url))) throw LinkOpenError(LinkOpenError::Case::openFailed);
}

}  // namespace lumora::core
