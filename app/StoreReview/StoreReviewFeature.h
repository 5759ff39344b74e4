#pragma once

// Counts the character's completed turns in one conversation session; once a
// turn allows a request it waits 2 s, asks for the eligibility again and, if
// it still holds, marks the review request as due until the session resets.

#include <chrono>
#include <cstdint>
#include <memory>
#include <variant>

#include "Core/FeatureStore/Effect.h"
#include "Core/FeatureStore/ObservedField.h"
#include "Core/FeatureStore/Store.h"
#include "StoreReview/StoreReviewEligibility.h"

namespace lumora::storereview {

struct StoreReviewFeature {
    struct State {
        // Turns completed in this session while no request was due.
        core::Observed<std::int64_t> completedCharacterTurns{0};
        // The 2-s wait runs.
        core::Observed<bool> isRequestPending{false};
        // The request is due; stays so until the session resets.
        core::Observed<bool> shouldRequestReview{false};

        bool operator==(const State&) const = default;
    };

    struct CharacterTurnCompleted {
        StoreReviewEligibility eligibility;
        bool operator==(const CharacterTurnCompleted&) const = default;
    };
    struct UserStartedSpeaking {
        bool operator==(const UserStartedSpeaking&) const = default;
    };
    struct ConversationBecameInactive {
        bool operator==(const ConversationBecameInactive&) const = default;
    };
    struct RequestDelayElapsed {
        StoreReviewEligibility eligibility;
        bool operator==(const RequestDelayElapsed&) const = default;
    };
    struct SessionReset {
        bool operator==(const SessionReset&) const = default;
    };
    using Action = std::variant<CharacterTurnCompleted, UserStartedSpeaking, ConversationBecameInactive,
                                RequestDelayElapsed, SessionReset>;

    // The delay sleeps on the store's clock (StoreOptions::clock; a TestClock in tests).
    struct Dependencies {
        StoreReviewEligibilityClient eligibility;
    };

    static constexpr std::chrono::seconds kRequestDelay{2};

    core::Effect<Action> reduce(State& state, const Action& action, const Dependencies& dependencies) const;
};

using StoreReviewStore = core::Store<StoreReviewFeature>;

// The feature's store in its initial state, its eligibility answered by `eligibility`.
std::unique_ptr<StoreReviewStore> makeStoreReviewStore(StoreReviewEligibilityClient::Current eligibility,
                                                       core::StoreOptions options = {});

}  // namespace lumora::storereview
