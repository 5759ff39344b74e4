#pragma once

// The application's webcam: one capture pipeline that discovers cameras,
// opens one, runs, and hands every video frame to the outputs registered
// with it. This is the face the camera service drives; the V4L2 pipeline
// implements it.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"
#include "Images/SampleBuffer.h"

namespace lumora::videocapture {
enum class AccessStatus;
}  // namespace lumora::videocapture

namespace lumora::camera {

struct CameraDevice {
    std::string id;    // the device's unique id
    std::string name;  // its display name
    bool operator==(const CameraDevice&) const = default;
};

class CameraError : public std::runtime_error {
public:
    enum class Case { notAuthorized, noDevice, cannotAddInput, cannotAddOutput };

    explicit CameraError(Case value) : std::runtime_error(description(value)), value_(value) {}
    Case value() const noexcept { return value_; }

    static const char* description(Case value) noexcept {
        switch (value) {
            case Case::notAuthorized: return "CameraError.notAuthorized";
            case Case::noDevice: return "CameraError.noDevice";
            case Case::cannotAddInput: return "CameraError.cannotAddInput";
            case Case::cannotAddOutput: return "CameraError.cannotAddOutput";
        }
        return "CameraError";
    }

private:
    Case value_;
};

// A frame receiver; registered by identity. `receive` runs on the engine's
// output thread.
class CameraOutput {
public:
    explicit CameraOutput(std::function<void(const images::SampleBuffer&)> receive) : receive(std::move(receive)) {}
    const std::function<void(const images::SampleBuffer&)> receive;
};

// Where a preview shows; the view side implements it. `show` runs on the
// engine's output thread with each frame, mirrored as the preview should be.
class CameraPreviewTarget {
public:
    virtual ~CameraPreviewTarget() = default;
    virtual void show(const images::PixelBuffer& frame) = 0;
};

// Binds a preview target to the capture pipeline it stands for. The pipeline
// holds the target weakly: a target that is gone is simply no longer shown.
class CameraPreviewSource {
public:
    virtual ~CameraPreviewSource() = default;
    virtual void bind(std::shared_ptr<CameraPreviewTarget> target) = 0;
};

// The standard source: binding calls the closure it holds (none: nothing is
// bound, the preview stays blank).
class DefaultCameraPreviewSource final : public CameraPreviewSource {
public:
    using Bind = std::function<void(std::shared_ptr<CameraPreviewTarget>)>;
    explicit DefaultCameraPreviewSource(Bind bind) : bind_(std::move(bind)) {}
    void bind(std::shared_ptr<CameraPreviewTarget> target) override {
        if (bind_ && target) bind_(std::move(target));
    }

private:
    Bind bind_;
};

// The picture size a preset asks the camera for.
enum class CameraPreset { low, medium, high };

class CameraEngine {
public:
    virtual ~CameraEngine() = default;

    // Throws CameraError::notAuthorized when camera access is refused, cannotAddOutput
    // when the pipeline cannot be configured, noDevice when no camera opens.
    virtual concurrencykit::Task<void> start() = 0;
    // Closes the current camera; the one selected is kept for the next start.
    virtual concurrencykit::Task<void> stop() = 0;
    // Throw CameraError::noDevice when there is no such camera.
    virtual concurrencykit::Task<void> selectDevice(std::string id) = 0;
    virtual concurrencykit::Task<void> switchCamera() = 0;
    // An output added twice is kept once; removing an unknown one does nothing.
    virtual concurrencykit::Task<void> addOutput(std::shared_ptr<CameraOutput> output) = 0;
    virtual concurrencykit::Task<void> removeOutput(std::shared_ptr<CameraOutput> output) = 0;
    // Asks for the preset's picture size from now on. Once the session was
    // configured, an open camera is opened again at it; one that refuses the
    // size stays open at the size it had.
    virtual concurrencykit::Task<void> setPreset(CameraPreset preset) = 0;
    // The open camera's identifier; none while no camera is open.
    virtual concurrencykit::Task<std::optional<std::string>> currentDeviceID() = 0;
    // Whether the session runs (what `runningUpdates` told last).
    virtual concurrencykit::Task<bool> isRunning() = 0;

    // Any thread. The camera lists as they change (unbounded).
    virtual concurrencykit::AsyncStream<std::vector<CameraDevice>> devices() = 0;
    // Any thread. Whether the pipeline runs, at each change (unbounded).
    virtual concurrencykit::AsyncStream<bool> runningUpdates() = 0;
    // Any thread.
    virtual std::shared_ptr<CameraPreviewSource> previewSource() = 0;
};

namespace CameraPermission {

enum class Status { notDetermined, authorized, denied, restricted };

// The device layer's access as a permission status.
Status statusOf(videocapture::AccessStatus access);

// Where the permission comes from. Linux has no camera prompt: the default
// source reports denied when every camera node refuses this user (EACCES,
// EPERM), else authorized, and asking returns that answer; tests replace it.
struct Source {
    std::function<Status()> status;
    std::function<concurrencykit::Task<Status>()> requestAccess;
};
void setSource(Source source);
Source defaultSource();

Status status();
concurrencykit::Task<Status> requestAccess();

}  // namespace CameraPermission

}  // namespace lumora::camera
