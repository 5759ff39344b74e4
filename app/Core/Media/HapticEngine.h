#pragma once

// Lets any code ask for a short sensory feedback without holding a view: the
// request is recorded on the main thread as the feedback to play and a bump
// of a trigger counter, which a view would watch to play it. The desktop has
// no haptics hardware, so nothing plays it here; requests stay observable.

#include <cstdint>
#include <memory>
#include <optional>

#include "ConcurrencyKit/ChangeObservers.h"

namespace lumora::core {

struct SensoryFeedback {
    enum class Kind { impact, selection };
    enum class Weight { light, medium, heavy };
    enum class Flexibility { rigid, solid, soft };

    Kind kind = Kind::selection;
    std::optional<Weight> weight;
    std::optional<Flexibility> flexibility;
    double intensity = 1.0;

    static SensoryFeedback impact(Weight weight, double intensity = 1.0) {
        return {Kind::impact, weight, std::nullopt, intensity};
    }
    static SensoryFeedback impact(Flexibility flexibility, double intensity = 1.0) {
        return {Kind::impact, std::nullopt, flexibility, intensity};
    }
    static SensoryFeedback selection() { return {}; }

    bool operator==(const SensoryFeedback&) const = default;
};

class HapticEngine : public std::enable_shared_from_this<HapticEngine> {
public:
    static std::shared_ptr<HapticEngine> make() { return std::shared_ptr<HapticEngine>(new HapticEngine()); }

    // Any thread; recorded on the main thread, in request order.
    void play(SensoryFeedback feedback);

    // Main thread.
    const std::optional<SensoryFeedback>& feedback() const noexcept { return feedback_; }
    std::uint64_t trigger() const noexcept { return trigger_; }
    concurrencykit::ChangeObservers& feedbackObservers() noexcept { return feedbackObservers_; }
    concurrencykit::ChangeObservers& triggerObservers() noexcept { return triggerObservers_; }

private:
    HapticEngine() = default;
    void record(SensoryFeedback feedback);

    std::optional<SensoryFeedback> feedback_;
    std::uint64_t trigger_ = 0;
    concurrencykit::ChangeObservers feedbackObservers_;
    concurrencykit::ChangeObservers triggerObservers_;
};

}  // namespace lumora::core
