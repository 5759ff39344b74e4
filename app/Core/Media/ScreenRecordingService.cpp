/*
 * Holds one screen capture at a time and keeps its newest still. start builds the session and
 * spawns a loop that turns the session's states into the status, while frames go through
 * handleFrame on the capture's thread. The still and the generation number, which both sides use,
 * sit under latestMutex_. A capture ends through stop or through a stopped state seen by the loop,
 * and both ways release the holder and drop the still.
 */
#include "Core/Media/ScreenRecordingService.h"

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"

namespace lumora::core {

using namespace concurrencykit;
using namespace screencapture;

struct ScreenRecordingService::Private {};

std::shared_ptr<ScreenRecordingService> ScreenRecordingService::make(std::shared_ptr<ScreenCaptureAnalyticsProtocol> analytics,
                                                                     ScreenCaptureSessionFactory makeSession,
                                                                     StillEncoder encoder) {
    return std::make_shared<ScreenRecordingService>(Private{}, std::move(analytics), std::move(makeSession),
                                                    std::move(encoder));
}

ScreenRecordingService::ScreenRecordingService(Private, std::shared_ptr<ScreenCaptureAnalyticsProtocol> analytics,
                                               ScreenCaptureSessionFactory makeSession, StillEncoder encoder)
    : encoder_(std::move(encoder)), analytics_(std::move(analytics)), makeSession_(std::move(makeSession)) {
    concurrencykit::assertMainThread();
}

ScreenCaptureConfiguration ScreenRecordingService::captureConfiguration() {
    return {ScreenCaptureConfiguration::Video{5, true, std::nullopt, 3, fourCharCode("BGRA")}};
}

images::ConversionOptions ScreenRecordingService::stillOptions() {
    return {images::ConversionFormat::jpeg(0.6), images::ImageSize{1920, 1280}};
}

std::uint64_t ScreenRecordingService::dropStills() {
    std::lock_guard lock(latestMutex_);
    latest_.reset();
    // The new number makes encodings begun under the old one stale: a frame of generation 4 that
    // finishes when the number is 5 is thrown away.
    return ++generation_;
}

Task<void> ScreenRecordingService::start() {
    // A held capture means sharing is on or starting, so a second start does nothing.
    if (holder_.capture) co_return;
    auto capture = makeSession_(captureConfiguration(), ActiveDisplayContentFilter{true, false}, NativeSizeCompositor{});
    if (!capture) co_return;
    const std::uint64_t generation = dropStills();
    // The handler carries its capture's number and holds the service weakly, so the capture does
    // not keep the service alive.
    capture->addOutput(std::make_shared<ScreenCaptureSessionOutput>(
        [weak = weak_from_this(), generation](const CapturedFrame& frame) {
            if (auto self = weak.lock()) self->handleFrame(frame, generation);
        }));
    // Subscribed before the start, so the loop sees its "activating".
    auto loop = spawn(mainExecutor(), followStates(weak_from_this(), capture, capture->sharedState()));
    // Filled before the capture starts, because the loop compares its own capture with the held
    // one when a stop comes.
    holder_ = Holder{capture, loop};
    capture->start();
}

Task<void> ScreenRecordingService::stop() {
    if (!holder_.capture) co_return;
    auto self = shared_from_this();
    auto capture = holder_.capture;
    // The loop, status, holder and still are settled before the wait below, so a start made during
    // that wait finds an empty holder and is not disturbed when the old capture ends.
    if (holder_.loop) holder_.loop->cancel();
    setStatus(ScreenCaptureStatus::off);
    holder_ = {};
    dropStills();
    try {
        co_await capture->stop();
    } catch (...) {
        // A capture that fails to stop is gone for us all the same.
    }
}

Task<std::optional<images::CompressedImage>> ScreenRecordingService::latestFrame() {
    std::lock_guard lock(latestMutex_);
    co_return latest_;
}

void ScreenRecordingService::handleFrame(const CapturedFrame& frame, std::uint64_t generation) {
    std::optional<images::CompressedImage> still;
    try {
        // Encoded outside the lock, so latestFrame does not have to wait for an encoding.
        still = encoder_(frame.pixelBuffer, stillOptions());
    } catch (...) {
        return;  // this frame only; the previous still stays
    }
    std::lock_guard lock(latestMutex_);
    // An encoding that ends after its capture was stopped or replaced keeps nothing.
    if (generation == generation_) latest_ = std::move(still);
}

Task<void> ScreenRecordingService::followStates(std::weak_ptr<ScreenRecordingService> weak,
                                                std::shared_ptr<ScreenCaptureSession> capture,
                                                AsyncStream<ScreenCaptureState> states) {
    while (auto state = co_await states.next()) {
        auto self = weak.lock();
        if (!self) co_return;
        // Comes before the status changes: a loop that stop has cancelled must not overwrite the
        // status with an old state.
        checkCancellation();
        const bool running = std::holds_alternative<ScreenCaptureState::Running>(state->value);
        const bool stopped = std::holds_alternative<ScreenCaptureState::Stopped>(state->value);
        const ScreenCaptureStatus next = running ? ScreenCaptureStatus::on
                                         : std::holds_alternative<ScreenCaptureState::Activating>(state->value)
                                             ? ScreenCaptureStatus::activating
                                             : ScreenCaptureStatus::off;
        self->setStatus(next);
        // The comparison leaves a newer capture alone when the stopped state belongs to an earlier
        // one.
        if (stopped && self->holder_.capture == capture) {
            // Stopped by failure, the user or the system: released, not asked to stop again.
            self->holder_ = {};
            self->dropStills();
            co_return;
        }
    }
}

void ScreenRecordingService::setStatus(ScreenCaptureStatus status) {
    if (status == status_) return;
    const ScreenCaptureStatus old = status_;
    status_ = status;
    observers_.notify();
    // Only a change to or from on is logged: off, activating, off logs nothing, while off,
    // activating, on, off logs true and then false.
    if (status == ScreenCaptureStatus::on || old == ScreenCaptureStatus::on) logToggle(status == ScreenCaptureStatus::on);
}

void ScreenRecordingService::logToggle(bool enabled) {
    if (analytics_) {
        analytics_->log(ScreenCaptureAnalytics{
            ScreenCaptureAnalytics::ScreenShareToggle{enabled, analytics::AnalyticsInteractionSource::conversation}});
    }
}

}  // namespace lumora::core
