/*
 * Holds subscribers with their due times and keeps at most one live wake-up, for the earliest of
 * them. arm() schedules it on the clock, or posts straight away if it is already due; both routes
 * enqueue on the main executor, where fire() runs the due callbacks and arms again. Replacing or
 * cancelling a wake-up bumps the generation, so a task already queued does nothing.
 */
#include "UIComponents/FrameTicker.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"

namespace lumora::uicomponents {

namespace ck = concurrencykit;

struct FrameTicker::State : std::enable_shared_from_this<FrameTicker::State> {
    struct Subscriber {
        Duration interval;
        Instant due;
        Callback onTick;
    };
    std::shared_ptr<ck::Clock> clock;
    std::map<Token, Subscriber> subscribers;
    Token lastToken = 0;
    // The deadline of the one timer or posted tick in flight; a newer one
    // replaces it (a stale firing finds its generation outdated).
    std::uint64_t generation = 0;
    std::optional<Instant> pendingDeadline;
    ck::Clock::TimerID timer = 0;

    void arm() {
        if (subscribers.empty()) {
            disarm();
            return;
        }
        Instant due = Instant::max();
        for (const auto& [token, subscriber] : subscribers) due = std::min(due, subscriber.due);
        // A wake-up at or before the new deadline is kept: fire() runs whatever is due by then and
        // arms again for the rest.
        if (pendingDeadline && *pendingDeadline <= due) return;
        disarm();
        const std::uint64_t mine = ++generation;
        pendingDeadline = due;
        // Held weakly, so a pending timer or queued task does not keep the state alive once the
        // ticker is gone.
        std::weak_ptr<State> weak = weak_from_this();
        auto post = [weak, mine] {
            auto executor = ck::mainExecutor();
            if (!executor) return;
            executor->enqueue([weak, mine] {
                if (auto self = weak.lock(); self && self->generation == mine) self->fire();
            });
        };
        if (due <= clock->now()) {
            timer = 0;
            post();
        } else {
            timer = clock->schedule(due, post);
        }
    }

    void disarm() {
        ++generation;
        if (timer != 0) clock->cancelTimer(timer);
        timer = 0;
        pendingDeadline.reset();
    }

    void fire() {
        timer = 0;
        pendingDeadline.reset();
        const Instant now = clock->now();
        // Tokens are gathered first because a callback may subscribe or unsubscribe, changing the
        // map in mid-loop.
        std::vector<Token> due;
        for (const auto& [token, subscriber] : subscribers) {
            if (subscriber.due <= now) due.push_back(token);
        }
        for (Token token : due) {
            auto found = subscribers.find(token);
            if (found == subscribers.end()) continue;  // an earlier callback unsubscribed it
            // Counting from now avoids a burst after a delay: a 100 ms subscriber due at 100 but
            // run at 130 is next due at 230, not 200.
            found->second.due = now + found->second.interval;
            // The copy keeps the function alive if the callback unsubscribes itself.
            const Callback onTick = found->second.onTick;
            onTick(now);
        }
        arm();
    }
};

FrameTicker& FrameTicker::shared() {
    static FrameTicker* ticker = new FrameTicker(ck::Clock::system());
    return *ticker;
}

FrameTicker::FrameTicker(std::shared_ptr<ck::Clock> clock) : state_(std::make_shared<State>()) {
    concurrencykit::assertMainThread();
    state_->clock = std::move(clock);
}

FrameTicker::~FrameTicker() { state_->disarm(); }

const std::shared_ptr<ck::Clock>& FrameTicker::clock() const noexcept { return state_->clock; }

void FrameTicker::setClock(std::shared_ptr<ck::Clock> clock) {
    // The due times and timer id belong to the current clock, so it is not swapped under them.
    if (isRunning() || !clock) return;
    state_->clock = std::move(clock);
}

FrameTicker::Instant FrameTicker::now() const { return state_->clock->now(); }

FrameTicker::Token FrameTicker::subscribe(Duration minInterval, Callback onTick) {
    const Token token = ++state_->lastToken;
    state_->subscribers.emplace(token, State::Subscriber{std::max(minInterval, frameInterval), now(), std::move(onTick)});
    state_->arm();
    return token;
}

void FrameTicker::unsubscribe(Token token) {
    state_->subscribers.erase(token);
    if (state_->subscribers.empty()) state_->disarm();
}

bool FrameTicker::isRunning() const { return !state_->subscribers.empty(); }

}  // namespace lumora::uicomponents
