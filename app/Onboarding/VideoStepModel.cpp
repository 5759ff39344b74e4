/*
 * Decides which configured address the intro video step may play. The address is resolved again on
 * each call and checked by scheme, host and path, so the answer to whether the step is needed can
 * change while the model lives.
 */
#include "Onboarding/VideoStepModel.h"

#include <algorithm>
#include <cctype>

#include "Core/Config/AppConfig.h"
#include "FernhollowLogger/Logger.h"
#include "Foundation/URLComponents.h"
#include "HTTP/LoggableURL.h"
#include "RemoteConfig/FeatureConfigKeys.h"
#include "RemoteConfig/RemoteConfig.h"

namespace lumora::onboarding {

namespace videostepmodel {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("onboarding.video");
    return instance;
}

}  // namespace videostepmodel

bool isPlayableVideoURL(const std::string& url, bool developerBuild) {
    const auto components = platform::URLComponents::parse(url);
    if (!components || !components->scheme()) return false;
    std::string scheme = *components->scheme();
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool hasHost = components->host().has_value() && !components->host()->empty();
    if (scheme == "https") return hasHost;
    // Past this point a developer build is required; http still needs a host, a file address just
    // a non-empty path.
    if (!developerBuild) return false;
    if (scheme == "http") return hasHost;
    return scheme == "file" && !components->path().empty();
}

VideoStepModel::VideoStepModel(ConfigSource videoConfig, std::optional<bool> developerBuild)
    : videoConfig_(std::move(videoConfig)), developerBuild_(developerBuild.value_or(false)) {
    if (!videoConfig_) {
        videoConfig_ = [] { return remoteconfig::RemoteConfig::value(remoteconfig::RemoteConfig::onboardingVideo).value; };
    }
    // This tests the optional parameter, not the member: an explicit false stays false, and the
    // application's flag is read when nothing was passed.
    if (!developerBuild) developerBuild_ = core::AppConfig::current().isDevBuild;
}

std::optional<std::string> VideoStepModel::videoURL() const {
    const auto configured = videoConfig_();
    if (!configured) return std::nullopt;
    if (isPlayableVideoURL(configured->value, developerBuild_)) return configured->value;
    // isNeeded() comes through here too, so repeated checks would otherwise repeat the error.
    if (!loggedRefusal_) {
        loggedRefusal_ = true;
        const auto shown = http::loggableURL(configured->value);
        videostepmodel::logger().error([&] { return "onboarding video address is not playable; skipping video step: " + shown; });
    }
    return std::nullopt;
}

}  // namespace lumora::onboarding
