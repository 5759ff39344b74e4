#pragma once

// The process's one frame ticker: it calls its subscribers on the main
// executor, each at most once per its minimum interval, and runs (holds a
// timer on its clock) only while someone is subscribed. Views subscribe while
// they animate and repaint from the tick; tests give it a TestClock.
// Main thread only, except that the clock's timer may fire on any thread (it
// only posts to the main executor).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "ConcurrencyKit/Clock.h"

namespace lumora::uicomponents {

class FrameTicker {
public:
    using Instant = concurrencykit::Clock::Instant;
    using Duration = concurrencykit::Clock::Duration;
    using Token = std::uint64_t;
    using Callback = std::function<void(Instant now)>;

    // A display frame: the shortest interval between two ticks.
    static constexpr Duration frameInterval = std::chrono::nanoseconds(1'000'000'000 / 60);

    static FrameTicker& shared();

    explicit FrameTicker(std::shared_ptr<concurrencykit::Clock> clock);
    ~FrameTicker();
    FrameTicker(const FrameTicker&) = delete;
    FrameTicker& operator=(const FrameTicker&) = delete;

    const std::shared_ptr<concurrencykit::Clock>& clock() const noexcept;
    // Tests swap in their clock before any view subscribes; ignored while running.
    void setClock(std::shared_ptr<concurrencykit::Clock> clock);
    Instant now() const;

    // The first tick comes at once (on the main executor), later ones no
    // sooner than `minInterval` (a display frame at least) after the last.
    Token subscribe(Duration minInterval, Callback onTick);
    void unsubscribe(Token token);
    bool isRunning() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace lumora::uicomponents
