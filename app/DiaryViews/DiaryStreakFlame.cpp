#include "DiaryViews/DiaryStreakFlame.h"

#include <chrono>
#include <cmath>
#include <numbers>

#include "ConcurrencyKit/Executor.h"
#include "UIComponents/Animation.h"

namespace lumora::ui {
namespace diary_streak_flame {

constexpr double kFieldUnit = 26;  // the flame's width the script is measured in

DiaryEmber makeEmber(double birth, bool late, DiarySplitMix64& random) {
    DiaryEmber ember;
    ember.birth = birth;
    ember.life = late ? random.in(0.9, 1.3) : random.in(1.3, 1.7);
    ember.startX = random.in(-0.2, 0.2) * kFieldUnit;
    ember.driftAmplitude = random.in(0.1, 0.3) * kFieldUnit;
    ember.driftFrequency = random.in(0.8, 1.8);
    ember.driftPhase = random.in(0, 2 * std::numbers::pi);
    ember.riseSpeed = random.in(1.5, 1.9) * kFieldUnit;
    const double colour = random.unit();
    const double small = std::max(1.0, std::round(kFieldUnit * 0.055));
    const double large = std::max(1.0, std::round(kFieldUnit * 0.07));
    if (colour < 0.3) {
        ember.color = Color::Label::primary;
        ember.size = small;
    } else {
        ember.color = colour < 0.58 ? Color::Accent::scarlet
                      : colour < 0.8 ? Color::Accent::terracotta
                      : colour < 0.9 ? Color::Accent::chartreuse
                                     : Color::Accent::indigo;
        ember.size = large;
    }
    ember.flickers = random.unit() < 0.4;
    ember.brightness = late ? 0.55 : 1.0;
    return ember;
}

double seconds(concurrencykit::Clock::Duration duration) { return std::chrono::duration<double>(duration).count(); }

concurrencykit::Clock::Duration duration(double seconds) {
    return std::chrono::duration_cast<concurrencykit::Clock::Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace diary_streak_flame

std::uint64_t DiarySplitMix64::next() noexcept {
    state_ += kGamma;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double DiarySplitMix64::unit() noexcept { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

std::vector<DiaryEmber> makeEmbers(std::int64_t seed) {
    DiarySplitMix64 random(static_cast<std::uint64_t>(seed));
    std::vector<DiaryEmber> embers;
    double t = 1.4;
    while (t < 6) {
        const bool late = t >= 5;
        const DiaryEmber ember = diary_streak_flame::makeEmber(t, late, random);
        if (t >= 2.2 && t < 5 && random.unit() < 0.15) {
            DiaryEmber first = ember;
            first.color = Color::Accent::chartreuse;
            DiaryEmber second = ember;
            second.color = Color::Accent::indigo;
            second.startX += ember.size;
            embers.push_back(first);
            embers.push_back(second);
        } else {
            embers.push_back(ember);
        }
        t += t < 2.2 ? random.in(0.35, 0.5) : t < 2.7 ? random.in(0.18, 0.3) : t < 5 ? random.in(0.22, 0.34) : random.in(0.5, 0.8);
    }
    return embers;
}

std::optional<DiaryEmberSquare> diaryEmberSquare(const DiaryEmber& ember, std::size_t index, double elapsed, double width,
                                                 double height) noexcept {
    const double age = elapsed - ember.birth;
    if (!(age >= 0 && age < ember.life)) return std::nullopt;
    if (ember.flickers) {
        const auto frame = static_cast<std::int64_t>(age * 30);
        if ((13 * static_cast<std::int64_t>(index) + frame) % 11 == 0) return std::nullopt;
    }
    const double sway = ember.driftAmplitude * std::sin(ember.driftPhase + ember.driftFrequency * age * 2 * std::numbers::pi);
    const double x = std::round(width / 2 + ember.startX + sway - ember.size / 2);
    const double y = std::round((height - 2) - ember.riseSpeed * age - ember.size / 2);
    const double share = age / ember.life;
    const double fade = share < 0.6 ? 1 : 1 - (share - 0.6) / 0.4;
    return DiaryEmberSquare{x, y, ember.size, ember.brightness * fade, ember.color};
}

DiaryStreakFlameModel::DiaryStreakFlameModel(std::int64_t streak, std::function<void()> changed, Options options)
    : streak_(streak), changed_(std::move(changed)), options_(std::move(options)) {
    if (!options_.executor) options_.executor = concurrencykit::mainExecutor();
    if (!options_.clock) options_.clock = concurrencykit::Clock::system();
}

DiaryStreakFlameModel::~DiaryStreakFlameModel() {
    if (task_) task_->cancel();
}

void DiaryStreakFlameModel::appear(bool reduceMotion) {
    appeared_ = true;
    reduceMotion_ = reduceMotion;
    if (!shownOnce_) {
        shownOnce_ = true;
        handleStreakChange(streak_);
    }
    restartTask();
}

void DiaryStreakFlameModel::disappear() {
    appeared_ = false;
    if (task_) task_->cancel();
    task_.reset();
}

void DiaryStreakFlameModel::setStreak(std::int64_t streak) {
    if (streak == streak_) return;
    streak_ = streak;
    if (appeared_) handleStreakChange(streak);
    notify();
}

void DiaryStreakFlameModel::setReduceMotion(bool reduceMotion) {
    if (reduceMotion == reduceMotion_) return;
    reduceMotion_ = reduceMotion;
    if (!reduceMotion) return;
    shownStreak_ = streak_;
    rollStart_.reset();
    endRun();
}

void DiaryStreakFlameModel::handleStreakChange(std::int64_t value) {
    if (reduceMotion_) {
        shownStreak_ = value;
        rollStart_.reset();
        endRun();
        return;
    }
    if (!shownStreak_) {
        shownStreak_ = value;
        startRun(value);
    } else if (*shownStreak_ < value) {
        startRun(value);
    } else if (value < *shownStreak_) {
        shownStreak_ = value;
        rollStart_.reset();
        endRun();
    }
}

void DiaryStreakFlameModel::startRun(std::int64_t target) {
    const std::int64_t id = (run_ ? run_->id : 0) + 1;
    run_ = Run{id, options_.clock->now(), target, makeEmbers(id)};
    restartTask();
    notify();
}

void DiaryStreakFlameModel::endRun() {
    const bool had = run_.has_value();
    run_.reset();
    if (had) restartTask();
    notify();
}

void DiaryStreakFlameModel::restartTask() {
    if (task_) task_->cancel();
    task_.reset();
    if (!appeared_) return;
    concurrencykit::SpawnOptions options;
    options.name = "streak celebration";
    options.priority = concurrencykit::TaskPriority::userInitiated;
    options.clock = options_.clock;
    task_ = concurrencykit::spawn(options_.executor, celebrate(this, run_ ? run_->id : 0), std::move(options));
}

// The task is cancelled before the model goes, and a cancelled sleep throws,
// so `self` is only used while the model lives.
concurrencykit::Task<void> DiaryStreakFlameModel::celebrate(DiaryStreakFlameModel* self, std::int64_t id) {
    if (id == 0) co_return;
    try {
        co_await concurrencykit::sleepFor(diary_streak_flame::duration(kRollDelay));
    } catch (const concurrencykit::CancellationError&) {
        co_return;
    }
    if (concurrencykit::isCancelled()) co_return;
    if (self->run_) {
        self->rollFrom_ = self->displayedStreak();
        self->rollStart_ = self->options_.clock->now();
        self->shownStreak_ = self->run_->target;
        self->notify();
    }
    try {
        co_await concurrencykit::sleepFor(diary_streak_flame::duration(kRunRest));
    } catch (const concurrencykit::CancellationError&) {
        co_return;
    }
    if (concurrencykit::isCancelled()) co_return;
    // No restart: the task for "no run" would end at once.
    self->run_.reset();
    self->notify();
}

double DiaryStreakFlameModel::elapsed() const {
    if (!run_) return 0;
    return diary_streak_flame::seconds(options_.clock->now() - run_->start);
}

double DiaryStreakFlameModel::rollProgress() const {
    if (!rollStart_) return 1;
    const double since = diary_streak_flame::seconds(options_.clock->now() - *rollStart_);
    return uicomponents::Curve::easeInOut(kRollDuration).fraction(since);
}

void DiaryStreakFlameModel::notify() {
    if (changed_) changed_();
}

}  // namespace lumora::ui
