#pragma once

#include <map>
#include <string>

#include "LMErrorTrackingAdapter/ErrorTrackingConfiguration.h"

namespace lumora::lmerrortrackingadapter {

// Both sides of handing the error-tracking configuration to a child process
// through its environment.
class ErrorTrackingProcessBootstrap {
public:
    ErrorTrackingProcessBootstrap() = delete;

    // The one environment variable a reader looks for.
    static constexpr const char* kEnvironmentVariable = "LUMORA_ERROR_TRACKING_CONFIGURATION";

    // Exactly one entry: the variable to the Base64 text (standard alphabet,
    // padded, one line) of the configuration's JSON. Throws
    // ErrorTrackingConfigurationError when the JSON cannot be written.
    static std::map<std::string, std::string> childProcessEnvironment(const ErrorTrackingConfiguration& configuration);

    // In a child process: starts the client from the variable in
    // `environment`, or does nothing without it. Throws
    // ErrorTrackingConfigurationError (coderReadCorrupt for text that is not
    // strict Base64, otherwise the JSON's failure); the client is then not started.
    static void start(const std::string& processName, const std::map<std::string, std::string>& environment);
};

}  // namespace lumora::lmerrortrackingadapter
