#include "LMErrorTrackingAdapter/ErrorTrackingProcessBootstrap.h"

#include "Foundation/Base64.h"
#include "LMErrorTrackingAdapter/ErrorTrackingBootstrap.h"
#include "LMErrorTrackingAdapter/ErrorTrackingConfigurationError.h"

namespace lumora::lmerrortrackingadapter {

namespace {

// Any character outside the alphabet, a length that is not a multiple of four
// or padding anywhere but at the end is corrupt.
std::string decodeHandOver(std::string_view text) {
    auto bytes = platform::decodeBase64(text);
    if (!bytes) {
        throw ErrorTrackingConfigurationError(ErrorTrackingConfigurationError::Kind::coderReadCorrupt,
                                              "the error-tracking configuration is not valid Base64");
    }
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

std::map<std::string, std::string> ErrorTrackingProcessBootstrap::childProcessEnvironment(
    const ErrorTrackingConfiguration& configuration) {
    return {{kEnvironmentVariable, platform::encodeBase64(encodeConfigurationJSON(configuration))}};
}

void ErrorTrackingProcessBootstrap::start(const std::string& processName,
                                          const std::map<std::string, std::string>& environment) {
    auto entry = environment.find(kEnvironmentVariable);
    if (entry == environment.end()) return;
    ErrorTrackingConfiguration configuration = decodeConfigurationJSON(decodeHandOver(entry->second));
    ErrorTrackingBootstrap::start(configuration, processName);
}

}  // namespace lumora::lmerrortrackingadapter
