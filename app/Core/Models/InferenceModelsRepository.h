#pragma once

// The model-bundle repository's face that the main view model follows: its
// states and a retry. The repository itself belongs to the model-bundle
// download.

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"
#include "Core/Models/InferenceModels.h"

namespace lumora::core {

class InferenceModelsRepository {
public:
    virtual ~InferenceModelsRepository() = default;
    // Returns once the bundle is installed. Throws
    // RemoteInferenceModelsRepository::Failure (versionUnavailable) at once
    // when there is no bundle to wait for, CancellationError when the waiting
    // task is cancelled first.
    virtual concurrencykit::Task<void> waitUntilInstalled() = 0;
    // The current state, then every newer one (a slow reader sees the latest); never fails.
    virtual concurrencykit::AsyncStream<InferenceModelsState> stateUpdates() = 0;
    // Restarts the download; its outcome arrives as states.
    virtual concurrencykit::Task<void> retry() = 0;
};

}  // namespace lumora::core
