/*
 * Turns a session's completed turns into a due review request. A qualifying turn sets
 * isRequestPending and starts a cancellable effect, which sleeps, fetches a fresh eligibility and
 * sends RequestDelayElapsed; reduce then checks that answer against the current count. Speech, an
 * inactive conversation or a session reset ends the wait early.
 */
#include "StoreReview/StoreReviewFeature.h"

#include <utility>

namespace lumora::storereview {

namespace {

using Action = StoreReviewFeature::Action;
using Effect = core::Effect<Action>;

const core::EffectID kRequestDelayID = "storeReview.requestDelay";

Effect requestDelay(const StoreReviewEligibilityClient& client) {
    // The function is copied into the effect, which runs on after the reduce call that lent the
    // client has returned.
    return Effect::run([current = client.current](core::Send<Action> send) -> concurrencykit::Task<void> {
               co_await concurrencykit::sleepFor(StoreReviewFeature::kRequestDelay);
               StoreReviewEligibility eligibility = co_await current();
               // A cancelled effect's sends are dropped, also on their way to the main thread.
               send(StoreReviewFeature::RequestDelayElapsed{eligibility});
           })
        .cancellable(kRequestDelayID, true);
}

}  // namespace

Effect StoreReviewFeature::reduce(State& state, const Action& action, const Dependencies& dependencies) const {
    if (const auto* turn = std::get_if<CharacterTurnCompleted>(&action)) {
        if (*state.shouldRequestReview) return Effect::none();
        const std::int64_t count = *state.completedCharacterTurns + 1;
        state.completedCharacterTurns = count;
        // The count is stored before this test, so a turn during the wait still counts: 7 becomes
        // 8 without a second wait.
        if (*state.isRequestPending || !allowsRequest(count, turn->eligibility)) return Effect::none();
        state.isRequestPending = true;
        return requestDelay(dependencies.eligibility);
    }
    if (const auto* elapsed = std::get_if<RequestDelayElapsed>(&action)) {
        // Guards against an answer that arrives after its wait was called off.
        if (!*state.isRequestPending) return Effect::none();
        state.isRequestPending = false;
        // A refusal keeps the count, so if turn 5 is refused here, turn 6 can start a new wait.
        if (allowsRequest(*state.completedCharacterTurns, elapsed->eligibility)) state.shouldRequestReview = true;
        return Effect::none();
    }
    if (std::holds_alternative<UserStartedSpeaking>(action) ||
        std::holds_alternative<ConversationBecameInactive>(action)) {
        if (!*state.isRequestPending) return Effect::none();
        state.isRequestPending = false;
        return Effect::cancel(kRequestDelayID);
    }
    // SessionReset
    state = State{};
    return Effect::cancel(kRequestDelayID);
}

std::unique_ptr<StoreReviewStore> makeStoreReviewStore(StoreReviewEligibilityClient::Current eligibility,
                                                       core::StoreOptions options) {
    StoreReviewFeature::Dependencies dependencies;
    dependencies.eligibility.current = std::move(eligibility);
    return std::make_unique<StoreReviewStore>(StoreReviewFeature::State{}, StoreReviewFeature{},
                                              std::move(dependencies), std::move(options));
}

}  // namespace lumora::storereview
