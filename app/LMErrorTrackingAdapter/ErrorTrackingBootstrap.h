#pragma once

#include <optional>
#include <string>

#include "LMErrorTrackingAdapter/ErrorTrackingConfiguration.h"

namespace lumora::lmerrortrackingadapter {

// Starts the process-wide error-reporting client.
class ErrorTrackingBootstrap {
public:
    ErrorTrackingBootstrap() = delete;

    // Runs on the caller's thread. A process name gives the client its own
    // cache folder and a "process" tag; the app process passes none.
    static void start(const ErrorTrackingConfiguration& configuration,
                      const std::optional<std::string>& processName = std::nullopt);

    // The fixed folder of the client inside the user's caches directory.
    static constexpr const char* kCacheFolderName = "error-reporting";
};

}  // namespace lumora::lmerrortrackingadapter
