#pragma once
// Up to two camera sessions, the webcam session (JPEG stills for the
// renderer) and the face session (face reports only), on one serial path:
// frames of both are handled one at a time, so encoding and detection never
// overlap. A device that fails ends its session, logged.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "plugins/screentap/FaceDetector.h"
#include "plugins/screentap/VideoDeviceSource.h"

namespace screentap {

class WebcamCapture {
public:
    // Keeps the source alive as long as it is: the exports read it without a lock.
    explicit WebcamCapture(std::shared_ptr<VideoDeviceSource> source, std::string faceCascade = {});
    ~WebcamCapture();
    WebcamCapture(const WebcamCapture&) = delete;
    WebcamCapture& operator=(const WebcamCapture&) = delete;

    std::atomic<bool> running{false};
    std::atomic<bool> faceTrackingEnabled{false};
    std::atomic<int32_t> delayMs{500};
    std::atomic<int32_t> outputWidth{640};
    std::atomic<int32_t> outputHeight{480};
    std::atomic<int32_t> jpegQuality{85};
    std::atomic<int32_t> faceTrackingDelayMs{100};
    std::atomic<FrameCallback> callback{nullptr};
    std::atomic<FaceCallback> faceCallback{nullptr};

    VideoDeviceSource& source() { return *source_; }

    bool start(const VideoDevice& device);
    void stop();
    bool startFaceTracking(const VideoDevice& device);
    void stopFaceTracking();

    void setFaceTrackingCameraName(std::optional<std::string> name);
    std::optional<std::string> faceTrackingCameraName();

private:
    enum class Kind { webcam, face };
    // A new session of that kind (its older frames are dropped from now on).
    std::unique_ptr<VideoSession> open(Kind kind, const VideoDevice& device, std::string& error);
    // The session of that kind, to be destroyed by the caller outside our locks.
    std::unique_ptr<VideoSession> release(Kind kind);
    void onFrame(Kind kind, uint64_t generation, const BgraImage& frame);
    void onFailure(Kind kind, uint64_t generation, const std::string& reason);
    void runFaceDetection(const BgraImage& frame);

    const std::shared_ptr<VideoDeviceSource> source_;
    // The serial path both sessions deliver on.
    std::mutex queue_;
    FaceDetector detector_;
    uint64_t lastFrameTime_ = 0;
    uint64_t lastFaceTrackTime_ = 0;
    uint64_t faceFrameId_ = 0;
    // Sessions and their generations: frames of a session being replaced are dropped.
    std::mutex sessions_;
    std::unique_ptr<VideoSession> session_;
    std::unique_ptr<VideoSession> faceSession_;
    std::atomic<uint64_t> webcamGeneration_{0};
    std::atomic<uint64_t> faceGeneration_{0};
    std::optional<std::string> faceCameraName_;
};

}  // namespace screentap
