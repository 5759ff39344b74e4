/*
 * Decides whether a turn count permits a review request, and supplies the fallback source of
 * eligibility.
 */
#include "StoreReview/StoreReviewEligibility.h"

#include "Core/FeatureStore/IssueReporting.h"

namespace lumora::storereview {

// The has_value test must come before both dereferences. With 5 required, 4 turns fail and 5 pass.
bool allowsRequest(std::int64_t completedTurns, const StoreReviewEligibility& eligibility) noexcept {
    return eligibility.canRequestReview && eligibility.requiredCharacterTurns.has_value() &&
           *eligibility.requiredCharacterTurns > 0 && completedTurns >= *eligibility.requiredCharacterTurns;
}

StoreReviewEligibilityClient::Current StoreReviewEligibilityClient::unimplementedCurrent() {
    return []() -> concurrencykit::Task<StoreReviewEligibility> {
        // Reported when the operation is used, not when the client is built.
        core::reportIssue("Unimplemented: 'StoreReviewEligibilityClient.current'");
        co_return StoreReviewEligibility::ineligible();
    };
}

}  // namespace lumora::storereview
