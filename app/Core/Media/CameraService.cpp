/*
 * Turns capture and preview requests into engine starts and stops on one serial executor. A
 * request sets its flag and reconcile then starts or stops the engine to match; an observer task
 * feeds the engine's own running changes back through handleRunning. Both paths end in
 * updateState, which tells analytics and the state readers. Frames go another way: the engine's
 * output hands them to the frame store, which has its own lock, so latestFrame reads a still
 * without the executor.
 */
#include "Core/Media/CameraService.h"

#include "FernhollowLogger/ExceptionText.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::core {

using namespace concurrencykit;
using analytics::AnalyticsEvent;
using analytics::AnalyticsProperties;
using camera::CameraPermission::Status;

namespace cameraservice {
namespace {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("CameraService");
    return instance;
}

}  // namespace
}  // namespace cameraservice

CameraAuthorization cameraAuthorization(Status status) {
    switch (status) {
        case Status::notDetermined: return CameraAuthorization::notDetermined;
        case Status::authorized: return CameraAuthorization::authorized;
        case Status::denied: return CameraAuthorization::denied;
        case Status::restricted: return CameraAuthorization::restricted;
    }
    // Reached only by a value outside the enum; it counts as denied.
    return CameraAuthorization::denied;
}

AnalyticsEvent CameraAnalytics::analyticsEvent() const {
    // One overload for each alternative of the variant: std::visit does not compile when one is
    // missing.
    struct Visitor {
        AnalyticsEvent operator()(const CameraToggle& e) const {
            return AnalyticsEvent("camera_toggle", AnalyticsProperties{{"enabled", e.enabled}});
        }
        AnalyticsEvent operator()(const PermissionPrompt& e) const {
            return AnalyticsEvent("permission_prompt", AnalyticsProperties{{"permission", e.permission}, {"context", e.context}});
        }
        AnalyticsEvent operator()(const PermissionResult& e) const {
            return AnalyticsEvent("permission_result",
                                  AnalyticsProperties{{"permission", e.permission}, {"result", e.result}, {"context", e.context}});
        }
    };
    return std::visit(Visitor{}, event);
}

// The rate becomes a gap in nanoseconds: 5 a second gives 200,000,000. A rate of zero or less
// counts as 1, which also avoids a division by zero.
CameraFrameStore::CameraFrameStore(int frameRate, StillEncoder encoder)
    : encoder_(std::move(encoder)),
      options_{images::ConversionFormat::jpeg(0.6), images::ImageSize{1280, 1280}},
      minIntervalNs_(1'000'000'000 / std::max(frameRate, 1)) {}

void CameraFrameStore::receive(const images::SampleBuffer& sample) {
    std::lock_guard lock(mutex_);
    if (!sample.presentationTime) return;
    const std::int64_t pts = *sample.presentationTime;
    if (!state_.firstPTS) state_.firstPTS = pts;
    if (pts - *state_.firstPTS < kSettlingNs) return;  // the camera settles during its first second
    // With a 200 ms gap and a first frame at 10.0 s, a frame at 11.0 s passes, 11.1 s is dropped
    // and 11.2 s passes. A time that runs backwards is dropped too.
    if (state_.lastPTS && (pts < *state_.lastPTS || pts - *state_.lastPTS < minIntervalNs_)) return;
    // Set before the encoding, so a frame without an image or one that fails to encode still uses
    // up its slot.
    state_.lastPTS = pts;
    if (!sample.imageBuffer) return;
    try {
        state_.image = encoder_(*sample.imageBuffer, options_);
    } catch (...) {
        // A frame that cannot be encoded is dropped; the previous still stays.
    }
}

void CameraFrameStore::reset() {
    std::lock_guard lock(mutex_);
    state_ = {};
}

std::optional<images::CompressedImage> CameraFrameStore::latest() const {
    std::lock_guard lock(mutex_);
    return state_.image;
}

// Defined only here, so other code cannot build the constructor's first argument and has to go
// through make.
struct CameraService::Private {};

std::shared_ptr<CameraService> CameraService::make(std::shared_ptr<camera::CameraEngine> engine,
                                                   std::shared_ptr<CameraAnalyticsProtocol> analytics, StillEncoder encoder) {
    return std::make_shared<CameraService>(Private{}, std::move(engine), std::move(analytics), std::move(encoder));
}

// The output's callback owns the frame store and not the service, so a late frame finds a live
// store and the output does not keep the service alive.
CameraService::CameraService(Private, std::shared_ptr<camera::CameraEngine> engine,
                             std::shared_ptr<CameraAnalyticsProtocol> analytics, StillEncoder encoder)
    : engine_(std::move(engine)),
      frames_(std::make_shared<CameraFrameStore>(5, std::move(encoder))),
      framesOutput_(std::make_shared<camera::CameraOutput>(
          [frames = frames_](const images::SampleBuffer& sample) { frames->receive(sample); })),
      analytics_(std::move(analytics)),
      executor_(SerialExecutor::make("CameraService", globalExecutor())) {}

CameraAuthorization CameraService::authorization() const {
    return cameraAuthorization(camera::CameraPermission::status());
}

Task<bool> CameraService::requestAccess() { co_return co_await camera::CameraPermission::requestAccess() == Status::authorized; }

AsyncStream<CameraState> CameraService::stateUpdates() {
    auto [stream, continuation] = makeStream<CameraState>(BufferingPolicy::unbounded());
    std::weak_ptr<CameraService> weak = weak_from_this();
    // Registered on the executor, where updateState runs: the reader gets the current state first
    // and then the later changes, with none lost in between.
    executor_->enqueue([weak, continuation]() mutable {
        auto self = weak.lock();
        if (!self) return continuation.finish();
        const std::uint64_t id = self->nextReader_++;
        self->continuations_.emplace(id, continuation);
        continuation.yield(self->state_);
        continuation.setOnTermination([weak, id](StreamTermination) {
            if (auto service = weak.lock()) {
                // The removal goes back to the executor, since updateState walks the same map
                // there.
                service->executor_->enqueue([weak, id] {
                    if (auto owner = weak.lock()) owner->continuations_.erase(id);
                });
            }
        });
    });
    // A structured binding is not moved by a plain return.
    return std::move(stream);
}

Task<void> CameraService::startCapture() {
    auto self = shared_from_this();
    co_await on(executor_);
    isCapturing_ = true;
    ensureObserver();
    // Added before the engine is started for this request, so the first frames already reach the
    // store.
    co_await engine_->addOutput(framesOutput_);
    co_await reconcile();
}

Task<void> CameraService::stopCapture() {
    auto self = shared_from_this();
    co_await on(executor_);
    isCapturing_ = false;
    co_await engine_->removeOutput(framesOutput_);
    // After the output is gone: in the other order, a frame between the two steps would put a
    // still back.
    frames_->reset();
    co_await reconcile();
}

Task<void> CameraService::startPreview() {
    auto self = shared_from_this();
    co_await on(executor_);
    isPreviewing_ = true;
    ensureObserver();
    co_await reconcile();
}

Task<void> CameraService::stopPreview() {
    auto self = shared_from_this();
    co_await on(executor_);
    isPreviewing_ = false;
    co_await reconcile();
}

// On the executor; the flags are read as they are when each step runs.
Task<void> CameraService::reconcile() {
    if (!isCapturing_ && !isPreviewing_) {
        co_await engine_->stop();
        updateState();
        co_return;
    }
    // Kept for after the handler, because co_await is not allowed inside a catch block and the
    // cleanup below needs one.
    std::exception_ptr failure;
    try {
        co_await engine_->start();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        running_ = true;
        updateState();
        co_return;
    }
    cameraservice::logger().error([&] { return "camera start failed: " + fernhollowlogger::describeException(failure); });
    isCapturing_ = false;
    running_ = false;
    co_await engine_->removeOutput(framesOutput_);
    frames_->reset();
    updateState();
}

Task<void> CameraService::selectDevice(std::string id) {
    auto self = shared_from_this();
    co_await on(executor_);
    try {
        co_await engine_->selectDevice(std::move(id));
    } catch (...) {
        const auto failure = std::current_exception();
        cameraservice::logger().error([&] { return "select device failed: " + fernhollowlogger::describeException(failure); });
    }
}

Task<void> CameraService::switchCamera() {
    auto self = shared_from_this();
    co_await on(executor_);
    try {
        co_await engine_->switchCamera();
    } catch (...) {
        const auto failure = std::current_exception();
        cameraservice::logger().error([&] { return "switch camera failed: " + fernhollowlogger::describeException(failure); });
    }
}

Task<std::optional<images::CompressedImage>> CameraService::latestFrame() { co_return frames_->latest(); }

void CameraService::ensureObserver() {
    if (observer_) return;
    // Started by the first capture or preview; later calls find it set and return. It gets a weak
    // pointer, so it does not keep the service alive.
    observer_ = spawn(executor_, observe(weak_from_this()));
}

Task<void> CameraService::observe(std::weak_ptr<CameraService> weak) {
    AsyncStream<bool> updates;
    {
        auto self = weak.lock();
        if (!self) co_return;
        updates = self->engine_->runningUpdates();
    }
    while (auto running = co_await updates.next()) {
        // Locked anew for each value and released before the next wait, so an idle loop does not
        // hold the service.
        auto self = weak.lock();
        if (!self) co_return;
        co_await self->handleRunning(*running);
    }
}

Task<void> CameraService::handleRunning(bool running) {
    running_ = running;
    if (!running && (isCapturing_ || isPreviewing_)) {
        // The camera stopped by itself (unplugged, interrupted): both requests end.
        isCapturing_ = false;
        isPreviewing_ = false;
        co_await engine_->removeOutput(framesOutput_);
        frames_->reset();
    } else if (running && !isCapturing_ && !isPreviewing_) {
        // A running report that arrives after both requests ended, such as a late true following
        // stopCapture, is answered with another stop.
        co_await engine_->stop();
        running_ = false;
    }
    updateState();
}

void CameraService::updateState() {
    // Preview alone does not count as active: with isPreviewing_ and running_ true but
    // isCapturing_ false, the state stays inactive.
    const CameraState next = isCapturing_ && running_ ? CameraState::active : CameraState::inactive;
    // An unchanged state ends here, so analytics and readers hear of a change once.
    if (next == state_) return;
    state_ = next;
    if (analytics_) analytics_->log(CameraAnalytics{CameraAnalytics::CameraToggle{next == CameraState::active}});
    for (auto& [id, continuation] : continuations_) continuation.yield(next);
}

}  // namespace lumora::core
