#pragma once

// The streak flame's logic, apart from its widget: the ember script of one
// celebration (SplitMix64 seeded by the run's id), the closed-form placement
// of an ember at a moment, and the state of the view: the count it shows,
// the celebration run and its timed task (0.55 s to the roll, 7.45 s more to
// the end). Run starts and ember times are read on one monotonic clock, the
// task's, so a change of the wall clock cannot misplace embers.
//
// Main thread (the executor given, `mainExecutor()` by default).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "UI/Palette.h"

namespace lumora::ui {

struct DiaryEmber {
    double birth = 0;  // seconds after the run's start
    double life = 0;
    double startX = 0;  // points from the field's centre
    double driftAmplitude = 0;
    double driftFrequency = 0;  // cycles a second
    double driftPhase = 0;      // radians
    double riseSpeed = 0;       // points a second, upward
    double size = 0;            // edge of the square
    Rgba color{};
    bool flickers = false;
    double brightness = 1;
    bool operator==(const DiaryEmber&) const = default;
};

// The published SplitMix64, its state started at seed + γ.
class DiarySplitMix64 {
public:
    explicit DiarySplitMix64(std::uint64_t seed) noexcept : state_(seed + kGamma) {}
    std::uint64_t next() noexcept;
    // In [0, 1), from the top 53 bits.
    double unit() noexcept;
    double in(double low, double high) noexcept { return low + (high - low) * unit(); }

private:
    static constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15ULL;
    std::uint64_t state_;
};

// The celebration's script: births from 1.4 s, none at or after 6 s.
std::vector<DiaryEmber> makeEmbers(std::int64_t seed);

// One ember's square in a field of `width` by `height` at `elapsed` seconds
// into the run; none while it is unborn, dead, or blinked off (`index` is its
// place in the script).
struct DiaryEmberSquare {
    double x = 0;
    double y = 0;
    double size = 0;
    double opacity = 0;
    Rgba color{};
    bool operator==(const DiaryEmberSquare&) const = default;
};
std::optional<DiaryEmberSquare> diaryEmberSquare(const DiaryEmber& ember, std::size_t index, double elapsed, double width,
                                                 double height) noexcept;

class DiaryStreakFlameModel {
public:
    using Instant = concurrencykit::Clock::Instant;
    static constexpr double kRollDelay = 0.55;
    static constexpr double kRunRest = 7.45;
    static constexpr double kRollDuration = 0.3;

    struct Run {
        std::int64_t id = 0;
        Instant start{};
        std::int64_t target = 0;
        std::vector<DiaryEmber> embers;
    };
    struct Options {
        std::shared_ptr<concurrencykit::Executor> executor;
        std::shared_ptr<concurrencykit::Clock> clock;  // the system's monotonic clock by default
    };

    // `changed` is told after every change of the count or the run.
    DiaryStreakFlameModel(std::int64_t streak, std::function<void()> changed, Options options = {});
    ~DiaryStreakFlameModel();
    DiaryStreakFlameModel(const DiaryStreakFlameModel&) = delete;
    DiaryStreakFlameModel& operator=(const DiaryStreakFlameModel&) = delete;

    // The view comes on screen: the task starts (again), the first time after
    // handling the first value.
    void appear(bool reduceMotion);
    // The view leaves the screen: the task stops, the state stays.
    void disappear();
    void setStreak(std::int64_t streak);
    void setReduceMotion(bool reduceMotion);

    std::int64_t streak() const noexcept { return streak_; }
    std::optional<std::int64_t> shownStreak() const noexcept { return shownStreak_; }
    // The count on display: the shown streak, else the streak.
    std::int64_t displayedStreak() const noexcept { return shownStreak_.value_or(streak_); }
    const std::optional<Run>& run() const noexcept { return run_; }
    // Seconds since the run's start on the model's clock; 0 without a run.
    double elapsed() const;
    // The count's roll: the value it leaves and how far it has gone (0 to 1,
    // ease-in-out over 0.3 s); 1 when no roll has happened.
    std::int64_t rollFrom() const noexcept { return rollFrom_; }
    double rollProgress() const;
    const std::shared_ptr<concurrencykit::Clock>& clock() const noexcept { return options_.clock; }

private:
    static concurrencykit::Task<void> celebrate(DiaryStreakFlameModel* self, std::int64_t id);
    void handleStreakChange(std::int64_t value);
    void startRun(std::int64_t target);
    void endRun();
    void restartTask();
    void notify();

    std::int64_t streak_;
    std::optional<std::int64_t> shownStreak_;
    std::optional<Run> run_;
    bool reduceMotion_ = false;
    bool appeared_ = false;
    bool shownOnce_ = false;
    std::int64_t rollFrom_ = 0;
    std::optional<Instant> rollStart_;
    std::function<void()> changed_;
    Options options_;
    std::optional<concurrencykit::TaskHandle<void>> task_;
};

}  // namespace lumora::ui
