/*
 * Supplies two haptics engines: the system's, which reports no support and throws from start and
 * play, and an in-memory one that records what was played. The latter guards its state with one
 * mutex and counts as running while starts exceed stops, so play needs a successful start first.
 */
#include "Haptics/Haptics.h"

namespace lumora::platform {

namespace {

class UnsupportedHapticsEngine final : public HapticsEngine {
public:
    bool supportsHaptics() const override { return false; }
    concurrencykit::Task<void> start() override {
        throw HapticsError("haptics are not supported on this device");
        // Never reached, but it makes the function a coroutine, so the error arrives through the
        // task.
        co_return;
    }
    void play(const HapticPattern&) override { throw HapticsError("haptics are not supported on this device"); }
    concurrencykit::Task<void> stop() override { co_return; }
};

}  // namespace

std::shared_ptr<HapticsEngine> systemHapticsEngine() {
    static const auto engine = std::make_shared<UnsupportedHapticsEngine>();
    return engine;
}

concurrencykit::Task<void> InMemoryHapticsEngine::start() {
    std::string failure;
    {
        std::lock_guard lock(mutex_);
        // The swap empties the stored text, so it fails one start only, and that start is not
        // counted.
        failure.swap(startFailure_);
        if (failure.empty()) ++starts_;
    }
    if (!failure.empty()) throw HapticsError(failure);
    co_return;
}

void InMemoryHapticsEngine::play(const HapticPattern& pattern) {
    std::lock_guard lock(mutex_);
    if (starts_ == stops_) throw HapticsError("the haptics engine is not running");
    played_.push_back(pattern);
}

concurrencykit::Task<void> InMemoryHapticsEngine::stop() {
    {
        std::lock_guard lock(mutex_);
        // Stopping an idle engine changes nothing, so stops_ never passes starts_.
        if (stops_ < starts_) ++stops_;
    }
    co_return;
}

std::vector<HapticPattern> InMemoryHapticsEngine::played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

int InMemoryHapticsEngine::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

int InMemoryHapticsEngine::stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
}

void InMemoryHapticsEngine::failNextStart(std::string text) {
    std::lock_guard lock(mutex_);
    startFailure_ = std::move(text);
}

}  // namespace lumora::platform
