#pragma once

// The product's fixed web and store links, and the developer override of the
// voice-agent address. The two base addresses are the build flavour's
// ("LMWebsiteURL", "LMAppStorePageURL"), so no setting changes them after the build.

#include <optional>
#include <string>
#include <string_view>

namespace lumora::platform {
class UserDefaults;
}
namespace lumora::core {
struct AppConfig;
class InfoPlist;
}  // namespace lumora::core

namespace lumora::ui {

// Each link is built on first use and kept. Any thread.
struct Website {
    static const std::string& home();
    static const std::string& privacy();
    static const std::string& terms();
    static const std::string& appStorePage();
    static const std::string& writeReviewPage();

    // The links as built from one dictionary (what the accessors above do with the build's own).
    struct Links {
        std::string home, privacy, terms, appStorePage, writeReviewPage;
    };
    static Links links(const core::InfoPlist& plist);
};

// `base` with one path component appended (a slash between them, never two).
std::string appendingPathComponent(std::string_view base, std::string_view component);

inline constexpr const char* kDevelopmentVoiceAgentEnabledKey = "lumora.development.pipecat.connection.enabled";
inline constexpr const char* kDevelopmentVoiceAgentURLKey = "lumora.development.pipecat.connection.url";

// The voice-agent address a developer build was told to use: the trimmed
// text under the URL key while the switch is on, when it parses as a URL with
// a scheme and a host. Nothing in a release build, whatever is stored.
std::optional<std::string> developmentVoiceAgentURL(const core::AppConfig& config, const platform::UserDefaults& defaults);

}  // namespace lumora::ui
