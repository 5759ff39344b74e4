#pragma once

// What a reducer asks for besides its state change: nothing, an asynchronous
// body that may send actions back, the cancellation of effects by id, several
// of these at once, or an effect made cancellable under an id.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Task.h"

namespace lumora::core {

using EffectID = std::string;

namespace feature_store {

// One running effect body: cancelled once, from any thread. Its actions on
// their way to the main executor keep it cancellable after its body ended.
struct EffectLife {
    std::atomic<bool> cancelled{false};
    std::atomic<int> inTransit{0};
};

}  // namespace feature_store

// Given to an effect body: hands an action back to the store on its main
// executor. Actions sent after the effect was cancelled are dropped, also
// those already on their way.
template <class Action>
class Send {
public:
    // Delivers the action on the main executor, then calls `arrived` (when
    // given), also when the action was dropped there.
    using Deliver = std::function<void(Action action, std::function<void()> arrived)>;

    Send(Deliver deliver, std::shared_ptr<feature_store::EffectLife> life)
        : deliver_(std::move(deliver)), life_(std::move(life)) {}

    void operator()(Action action) const {
        if (!isCancelled()) deliver_(std::move(action), {});
    }
    // Sends and resumes once the store has taken the action, so an effect
    // draining a stream takes the next element only when the main thread is
    // ready for it.
    concurrencykit::Task<void> andWait(Action action) const {
        if (isCancelled()) co_return;
        try {
            co_await concurrencykit::withContinuation<void>([&](concurrencykit::Continuation<void> arrived) {
                deliver_(std::move(action), [arrived] { arrived.resume(); });
            });
        } catch (const concurrencykit::ContinuationDroppedError&) {
            // The main executor stopped before the action reached the store.
        }
    }
    bool isCancelled() const noexcept { return life_->cancelled.load(std::memory_order_acquire); }

private:
    Deliver deliver_;
    std::shared_ptr<feature_store::EffectLife> life_;
};

template <class Action>
class Effect {
public:
    using Body = std::function<concurrencykit::Task<void>(Send<Action>)>;
    enum class Kind { none, run, cancel, merge, cancellable };

    Effect() = default;

    static Effect none() { return {}; }
    static Effect run(Body body) {
        Effect effect;
        effect.kind_ = Kind::run;
        effect.body_ = std::move(body);
        return effect;
    }
    static Effect cancel(EffectID id) {
        Effect effect;
        effect.kind_ = Kind::cancel;
        effect.id_ = std::move(id);
        return effect;
    }
    static Effect merge(std::vector<Effect> effects) {
        std::erase_if(effects, [](const Effect& effect) { return effect.kind_ == Kind::none; });
        if (effects.empty()) return {};
        if (effects.size() == 1) return std::move(effects.front());
        Effect effect;
        effect.kind_ = Kind::merge;
        effect.children_ = std::move(effects);
        return effect;
    }
    // Runs under `id`, so cancel(id) ends it; with `cancelInFlight` the
    // effects already running under `id` are cancelled first.
    Effect cancellable(EffectID id, bool cancelInFlight = false) && {
        if (kind_ == Kind::none) return {};
        Effect effect;
        effect.kind_ = Kind::cancellable;
        effect.id_ = std::move(id);
        effect.cancelInFlight_ = cancelInFlight;
        effect.children_.push_back(std::move(*this));
        return effect;
    }

    Kind kind() const noexcept { return kind_; }
    const Body& body() const noexcept { return body_; }
    const EffectID& id() const noexcept { return id_; }
    bool cancelsInFlight() const noexcept { return cancelInFlight_; }
    const std::vector<Effect>& children() const noexcept { return children_; }

private:
    Kind kind_ = Kind::none;
    Body body_;
    EffectID id_;
    bool cancelInFlight_ = false;
    std::vector<Effect> children_;
};

}  // namespace lumora::core
