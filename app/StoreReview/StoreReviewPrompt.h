#pragma once

// Asks for a store review when the feature's request becomes due, at most
// once per application version across runs. It reacts to changes of the
// flag only: a flag already true when the prompt is made asks nothing.
// Main thread only; it must not outlive the state whose flag it watches.

#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "Core/FeatureStore/ObservedField.h"

namespace lumora::core {
class InfoPlist;
}
namespace lumora::platform {
class UserDefaults;
}

namespace lumora::storereview {

class ReviewRequester;

inline constexpr const char* kLastRequestedVersionKey = "lumora.storeReview.lastRequestedVersion";
inline constexpr const char* kVersionInfoKey = "CFBundleShortVersionString";

class StoreReviewPrompt {
public:
    // `info`: where the running version is read (the build's dictionary by
    // default); `defaults`: where the last requested version is kept.
    StoreReviewPrompt(const core::Observed<bool>& shouldRequest, std::shared_ptr<ReviewRequester> requester,
                      std::shared_ptr<platform::UserDefaults> defaults, const core::InfoPlist& info);
    StoreReviewPrompt(const core::Observed<bool>& shouldRequest, std::shared_ptr<ReviewRequester> requester);
    StoreReviewPrompt(const StoreReviewPrompt&) = delete;
    StoreReviewPrompt& operator=(const StoreReviewPrompt&) = delete;
    ~StoreReviewPrompt();

    // The stored version of the last request; empty when none (or not text).
    std::string lastRequestedVersion() const;

private:
    void changed();

    const core::Observed<bool>& shouldRequest_;
    std::shared_ptr<ReviewRequester> requester_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    const core::InfoPlist& info_;
    concurrencykit::ChangeObservers::Token token_;
};

}  // namespace lumora::storereview
