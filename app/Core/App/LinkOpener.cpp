#include "Core/App/LinkOpener.h"

#include <optional>
#include <utility>

#include "FernhollowLogger/Logger.h"
#include "Foundation/ASCII.h"
#include "Foundation/URLComponents.h"
#include "Workspace/Workspace.h"

namespace lumora::core {
namespace linkopener {
namespace {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("LinkOpener");
    return logger;
}

}  // namespace
}  // namespace linkopener

LinkOpener::LinkOpener(std::shared_ptr<platform::Workspace> workspace) : workspace_(std::move(workspace)) {}

bool LinkOpener::isAllowed(const std::string& url) {
    if (platform::isHTTPSURLWithHost(url)) return true;
    const std::optional<platform::URLComponents> components = platform::URLComponents::parse(url);
    return components && components->scheme() && platform::asciiLowercased(*components->scheme()) == "tg";
}

concurrencykit::Task<void> LinkOpener::open(std::string url) {
    if (!isAllowed(url)) {
        // The link itself may carry tokens: never logged.
        linkopener::log().warning([] { return std::string("Refused to open a link that is neither https nor a messenger link"); });
        throw LinkOpenError(LinkOpenError::Case::openFailed);
    }
    const std::shared_ptr<platform::Workspace> workspace = workspace_;
    if (!workspace) throw LinkOpenError(LinkOpenError::Case::openFailed);
    // A generic opener gives a scheme nobody handles to the browser, which
    // then shows an error page: no messenger app is a failure here, so the
    // caller can fall back to the web link.
    if (!platform::isHTTPSURLWithHost(url) && !co_await workspace->hasHandler("tg")) {
        linkopener::log().info([] { return std::string("No application handles messenger links"); });
        throw LinkOpenError(LinkOpenError::Case::openFailed);
    }
    if (!co_await workspace->open(std::move(url))) throw LinkOpenError(LinkOpenError::Case::openFailed);
}

}  // namespace lumora::core
