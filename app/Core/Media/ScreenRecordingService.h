#pragma once

// Lets the character see the user's screen during a conversation: while
// sharing is on it captures the active display at 5 frames a second, encodes
// each frame to a JPEG still and keeps only the newest. A still is kept only
// while the capture that produced it is current, so none goes out after
// sharing stopped. Main thread, except the frame handler.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Media/StillEncoder.h"
#include "ScreenCapture/ScreenCaptureSession.h"

namespace lumora::core {

enum class ScreenCaptureStatus { off, activating, on };

class ScreenCapturing {
public:
    virtual ~ScreenCapturing() = default;
    virtual ScreenCaptureStatus status() const = 0;
    virtual concurrencykit::Task<void> start() = 0;
    virtual concurrencykit::Task<void> stop() = 0;
};

class ScreenCaptureGating {
public:
    virtual ~ScreenCaptureGating() = default;
    virtual concurrencykit::Task<void> prepare() = 0;
    virtual concurrencykit::Task<void> stopCapture() = 0;
    virtual concurrencykit::Task<std::optional<images::CompressedImage>> latestFrame() = 0;
};

class ScreenRecordingService final : public ScreenCapturing,
                                     public ScreenCaptureGating,
                                     public std::enable_shared_from_this<ScreenRecordingService> {
public:
    static std::shared_ptr<ScreenRecordingService> make(std::shared_ptr<screencapture::ScreenCaptureAnalyticsProtocol> analytics,
                                                        screencapture::ScreenCaptureSessionFactory makeSession,
                                                        StillEncoder encoder);

    // Every capture uses these.
    static screencapture::ScreenCaptureConfiguration captureConfiguration();
    static images::ConversionOptions stillOptions();

    ScreenCaptureStatus status() const override { return status_; }
    concurrencykit::ChangeObservers& observers() noexcept { return observers_; }
    concurrencykit::Task<void> start() override;
    concurrencykit::Task<void> stop() override;

    concurrencykit::Task<void> prepare() override { co_return; }
    concurrencykit::Task<void> stopCapture() override { return stop(); }
    concurrencykit::Task<std::optional<images::CompressedImage>> latestFrame() override;

    // The capture's output thread.
    void handleFrame(const screencapture::CapturedFrame& frame, std::uint64_t generation);

    struct Private;
    ScreenRecordingService(Private, std::shared_ptr<screencapture::ScreenCaptureAnalyticsProtocol> analytics,
                           screencapture::ScreenCaptureSessionFactory makeSession, StillEncoder encoder);

private:
    struct Holder {
        std::shared_ptr<screencapture::ScreenCaptureSession> capture;
        std::optional<concurrencykit::TaskHandle<void>> loop;
    };

    static concurrencykit::Task<void> followStates(std::weak_ptr<ScreenRecordingService> weak,
                                                   std::shared_ptr<screencapture::ScreenCaptureSession> capture,
                                                   concurrencykit::AsyncStream<screencapture::ScreenCaptureState> states);
    void setStatus(ScreenCaptureStatus status);
    void logToggle(bool enabled);
    // Drops the still and any still still being encoded.
    std::uint64_t dropStills();

    ScreenCaptureStatus status_ = ScreenCaptureStatus::off;
    mutable std::mutex latestMutex_;
    std::optional<images::CompressedImage> latest_;
    std::uint64_t generation_ = 0;  // under latestMutex_
    StillEncoder encoder_;
    std::shared_ptr<screencapture::ScreenCaptureAnalyticsProtocol> analytics_;
    screencapture::ScreenCaptureSessionFactory makeSession_;
    Holder holder_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::core
