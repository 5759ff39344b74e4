#pragma once

// Whether the application may ask for a store review now, and after how many
// completed character turns, with the injectable source of that answer.

#include <cstdint>
#include <functional>
#include <optional>

#include "ConcurrencyKit/Task.h"

namespace lumora::storereview {

struct StoreReviewEligibility {
    // None: never ask.
    std::optional<std::int64_t> requiredCharacterTurns;
    bool canRequestReview = false;

    static StoreReviewEligibility ineligible() { return {}; }
    bool operator==(const StoreReviewEligibility&) const = default;
};

// Whether `completedTurns` under `eligibility` allow a request: allowed now,
// and a positive required number that the count has reached.
bool allowsRequest(std::int64_t completedTurns, const StoreReviewEligibility& eligibility) noexcept;

struct StoreReviewEligibilityClient {
    using Current = std::function<concurrencykit::Task<StoreReviewEligibility>()>;

    // The default, when the store's creator supplied nothing: reports the
    // missing operation and answers ineligible, so no request follows.
    Current current = unimplementedCurrent();

    static Current unimplementedCurrent();
};

}  // namespace lumora::storereview
