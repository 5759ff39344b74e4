/*
 * One service stands behind three interfaces: control of the camera, its preview, and the newest
 * still. The request flags, the published state and the list of state readers belong to a serial
 * executor, while stills live in a store with its own mutex, because they arrive on the camera's
 * output thread. The service has to be owned by a shared_ptr, since its coroutines and its
 * observer take strong or weak pointers to it.
 */
#pragma once

// Owns the webcam for the whole app. It switches the camera on for capture
// (stills of the user for the voice agent) and for preview, and off when
// neither is wanted; while capturing it keeps only the newest frame, encoded
// as a JPEG still, after the first second and at most five a second of media
// time. Errors are logged, never thrown to callers.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/Analytics.h"
#include "Analytics/AnalyticsInteractionSource.h"
#include "Analytics/PermissionResult.h"
#include "Camera/CameraEngine.h"
#include "Core/Analytics/MicrophoneAnalytics.h"
#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Media/StillEncoder.h"

namespace lumora::core {

// What state readers are told; it concerns capture, and preview alone leaves it inactive.
enum class CameraState { inactive, active, failed };
inline bool isActive(CameraState state) { return state == CameraState::active; }

enum class CameraAuthorization { notDetermined, denied, restricted, authorized };
CameraAuthorization cameraAuthorization(camera::CameraPermission::Status status);

// Holds one event of one of three kinds; analyticsEvent gives it its name and properties.
struct CameraAnalytics {
    struct CameraToggle {
        bool enabled = false;
        bool operator==(const CameraToggle&) const = default;
    };
    // The same permission events as the microphone's, with the permission "camera".
    using PermissionPrompt = MicrophoneAnalytics::PermissionPrompt;
    using PermissionResult = MicrophoneAnalytics::PermissionResult;
    std::variant<CameraToggle, PermissionPrompt, PermissionResult> event;
    bool operator==(const CameraAnalytics&) const = default;

    analytics::AnalyticsEvent analyticsEvent() const;
};

// The service accepts a null pointer to this and then logs nothing.
class CameraAnalyticsProtocol {
public:
    virtual ~CameraAnalyticsProtocol() = default;
    virtual void log(const CameraAnalytics& event) = 0;
};

class CameraAnalyticsProvider final : public CameraAnalyticsProtocol {
public:
    explicit CameraAnalyticsProvider(analytics::Analytics analytics = analytics::Analytics()) : analytics_(std::move(analytics)) {}
    void log(const CameraAnalytics& event) override { analytics_.track(event.analyticsEvent()); }

private:
    analytics::Analytics analytics_;
};

// The newest still of the camera, shared by the service and the capture thread.
class CameraFrameStore {
public:
    // In media time, counted from the first frame that carries a time after construction or a
    // reset.
    static constexpr std::int64_t kSettlingNs = 1'000'000'000;

    CameraFrameStore(int frameRate, StillEncoder encoder);

    // On the camera's output thread. Encodes under the lock: a reader waits for one encoding at most.
    void receive(const images::SampleBuffer& sample);
    // Forgets the times along with the still, so the next frame begins a new settling second.
    void reset();
    // Empty until a frame has passed the time checks and been encoded, and again after a reset.
    std::optional<images::CompressedImage> latest() const;

    // Set in the constructor and not changed afterwards, so it is read without the lock.
    const images::ConversionOptions& options() const noexcept { return options_; }

private:
    // Everything a reset clears, kept together so that one assignment does it.
    struct State {
        std::optional<images::CompressedImage> image;
        std::optional<std::int64_t> firstPTS;
        // The last frame let through, encoded or not; the next must be at least minIntervalNs_
        // later.
        std::optional<std::int64_t> lastPTS;
    };

    // Guards state_; mutable because latest is const.
    mutable std::mutex mutex_;
    State state_;
    StillEncoder encoder_;
    images::ConversionOptions options_;
    std::int64_t minIntervalNs_;
};

class CameraControlling {
public:
    virtual ~CameraControlling() = default;
    virtual concurrencykit::AsyncStream<CameraState> stateUpdates() = 0;
    virtual concurrencykit::AsyncStream<std::vector<camera::CameraDevice>> devices() = 0;
    virtual CameraAuthorization authorization() const = 0;
    virtual concurrencykit::Task<bool> requestAccess() = 0;
    virtual concurrencykit::Task<void> startCapture() = 0;
    virtual concurrencykit::Task<void> stopCapture() = 0;
    virtual concurrencykit::Task<void> selectDevice(std::string id) = 0;
    virtual concurrencykit::Task<void> switchCamera() = 0;
};

class CameraPreviewing {
public:
    virtual ~CameraPreviewing() = default;
    virtual std::shared_ptr<camera::CameraPreviewSource> previewSource() = 0;
    virtual concurrencykit::Task<void> startPreview() = 0;
    virtual concurrencykit::Task<void> stopPreview() = 0;
};

// For a reader of stills, which can also end the capture but not start it.
class CameraFrameProviding {
public:
    virtual ~CameraFrameProviding() = default;
    virtual concurrencykit::Task<std::optional<images::CompressedImage>> latestFrame() = 0;
    virtual concurrencykit::Task<void> stopCapture() = 0;
};

class CameraService final : public CameraControlling,
                            public CameraPreviewing,
                            public CameraFrameProviding,
                            public std::enable_shared_from_this<CameraService> {
public:
    // Use this to build a service: shared_from_this and weak_from_this work only on an object
    // owned by a shared_ptr.
    static std::shared_ptr<CameraService> make(std::shared_ptr<camera::CameraEngine> engine,
                                               std::shared_ptr<CameraAnalyticsProtocol> analytics, StillEncoder encoder);

    concurrencykit::AsyncStream<CameraState> stateUpdates() override;
    concurrencykit::AsyncStream<std::vector<camera::CameraDevice>> devices() override { return engine_->devices(); }
    CameraAuthorization authorization() const override;
    concurrencykit::Task<bool> requestAccess() override;
    concurrencykit::Task<void> startCapture() override;
    // Overrides the method of both CameraControlling and CameraFrameProviding.
    concurrencykit::Task<void> stopCapture() override;
    concurrencykit::Task<void> selectDevice(std::string id) override;
    concurrencykit::Task<void> switchCamera() override;

    std::shared_ptr<camera::CameraPreviewSource> previewSource() override { return engine_->previewSource(); }
    concurrencykit::Task<void> startPreview() override;
    concurrencykit::Task<void> stopPreview() override;

    concurrencykit::Task<std::optional<images::CompressedImage>> latestFrame() override;

    struct Private;
    CameraService(Private, std::shared_ptr<camera::CameraEngine> engine, std::shared_ptr<CameraAnalyticsProtocol> analytics,
                  StillEncoder encoder);

private:
    // Brings the engine in line with the two request flags, so a request sets its flag first and
    // calls this last.
    concurrencykit::Task<void> reconcile();
    void ensureObserver();
    static concurrencykit::Task<void> observe(std::weak_ptr<CameraService> weak);
    concurrencykit::Task<void> handleRunning(bool running);
    void updateState();

    std::shared_ptr<camera::CameraEngine> engine_;
    // Declared before framesOutput_, whose initializer captures it; members are initialized in the
    // order they are declared.
    std::shared_ptr<CameraFrameStore> frames_;
    std::shared_ptr<camera::CameraOutput> framesOutput_;
    std::shared_ptr<CameraAnalyticsProtocol> analytics_;
    std::shared_ptr<concurrencykit::Executor> executor_;
    // This flag and the next are what was asked for; running_ is what is known of the engine.
    bool isCapturing_ = false;
    bool isPreviewing_ = false;
    bool running_ = false;
    // The last state published; updateState compares the new one with it.
    CameraState state_ = CameraState::inactive;
    // Open state streams by reader number; an entry goes when its stream terminates.
    std::map<std::uint64_t, concurrencykit::StreamContinuation<CameraState>> continuations_;
    std::uint64_t nextReader_ = 0;
    std::optional<concurrencykit::TaskHandle<void>> observer_;
};

}  // namespace lumora::core
