#pragma once

// The on-device model bundle as its repository reports it, and the
// repository's face that the main view model follows. The repository itself
// belongs to the model-bundle download.

#include <optional>
#include <string>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"

namespace lumora::core {

struct InferenceModelsState {
    enum class Kind { downloading, waiting, failed, installed };
    enum class WaitReason { offline, stalled };

    Kind kind = Kind::installed;
    // 0 to 1; 0 when installed.
    double progress = 0;
    // Present while waiting.
    std::optional<WaitReason> waitReason;
    // Present once failed.
    std::optional<std::string> failureReason;

    static InferenceModelsState downloading(double progress) { return {Kind::downloading, progress, {}, {}}; }
    static InferenceModelsState waiting(WaitReason reason, double progress) { return {Kind::waiting, progress, reason, {}}; }
    static InferenceModelsState failed(std::string reason, double progress) {
        return {Kind::failed, progress, {}, std::move(reason)};
    }
    static InferenceModelsState installed() { return {}; }

    bool operator==(const InferenceModelsState&) const = default;
};

class InferenceModelsRepository {
public:
    virtual ~InferenceModelsRepository() = default;
    // Every later state; never fails.
    virtual concurrencykit::AsyncStream<InferenceModelsState> stateUpdates() = 0;
    // Restarts the download; its outcome arrives as states.
    virtual concurrencykit::Task<void> retry() = 0;
};

}  // namespace lumora::core
