#pragma once

// The platform's request for an app-store review. Whether and how a review
// sheet appears is the platform's decision.

#include <memory>

namespace lumora::storereview {

class ReviewRequester {
public:
    virtual ~ReviewRequester() = default;
    virtual void requestReview() = 0;
};

// Linux has no app store: logs one info line and shows nothing.
std::shared_ptr<ReviewRequester> makeLinuxReviewRequester();

}  // namespace lumora::storereview
