/*
 * Builds the web and store links from the build's dictionary, with constants standing in for
 * missing keys, and decides whether a stored developer address may be used. The static accessors
 * share one set of links, which buildLinks() makes through Website::links(); calling links()
 * directly with another dictionary leaves that set alone. developmentVoiceAgentURL() keeps nothing
 * and reads the defaults again on each call.
 */
#include "MainSession/ProductLinks.h"

#include "Core/Config/AppConfig.h"
#include "Core/Config/InfoPlist.h"
#include "Foundation/URLComponents.h"
#include "Foundation/Whitespace.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::ui {

namespace {

// Used only when the flavour lacks its key, so that building a link never fails.
constexpr const char* kFallbackHome = "https://lumora.app/";
constexpr const char* kFallbackStorePage = "https://lumora.app/download";

const Website::Links& buildLinks() {
    // A function-local static is initialised once even when threads race for it and lives until
    // the program exits, so the accessors can hand out references into it.
    static const Website::Links links = Website::links(core::InfoPlist::main());
    return links;
}

}  // namespace

std::string appendingPathComponent(std::string_view base, std::string_view component) {
    std::string result(base);
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    if (result.empty() || result.back() != '/') result += '/';
    result += component;
    return result;
}

Website::Links Website::links(const core::InfoPlist& plist) {
    Links links;
    links.home = plist.string("LMWebsiteURL").value_or(kFallbackHome);
    links.privacy = appendingPathComponent(links.home, "privacy");
    links.terms = appendingPathComponent(links.home, "terms");
    links.appStorePage = plist.string("LMAppStorePageURL").value_or(kFallbackStorePage);
    auto components = platform::URLComponents::parse(links.appStorePage);
    if (components) {
        components->setQueryItems(std::vector<platform::URLQueryItem>{{"action", "write-review"}});
        links.writeReviewPage = components->string().value_or(links.appStorePage);
    } else {
        // A store address that does not parse still yields a link, by plain text joining.
        links.writeReviewPage = links.appStorePage + "?action=write-review";
    }
    return links;
}

const std::string& Website::home() { return buildLinks().home; }
const std::string& Website::privacy() { return buildLinks().privacy; }
const std::string& Website::terms() { return buildLinks().terms; }
const std::string& Website::appStorePage() { return buildLinks().appStorePage; }
const std::string& Website::writeReviewPage() { return buildLinks().writeReviewPage; }

std::optional<std::string> developmentVoiceAgentURL(const core::AppConfig& config, const platform::UserDefaults& defaults) {
    if (!config.isDevBuild) return std::nullopt;
    if (!defaults.boolValue(kDevelopmentVoiceAgentEnabledKey)) return std::nullopt;
    const std::string stored = defaults.stringValue(kDevelopmentVoiceAgentURLKey).value_or("");
    const std::string trimmed(platform::trimmedWhitespace(stored));
    if (trimmed.empty()) return std::nullopt;
    const auto components = platform::URLComponents::parse(trimmed);
    if (!components || !components->scheme() || components->scheme()->empty()) return std::nullopt;
    const auto host = components->host();
    if (!host || host->empty()) return std::nullopt;
    return trimmed;
}

}  // namespace lumora::ui
