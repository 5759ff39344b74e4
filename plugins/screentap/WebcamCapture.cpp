#include "plugins/screentap/WebcamCapture.h"

#include <chrono>
#include <vector>

namespace screentap {

WebcamCapture::WebcamCapture(std::shared_ptr<VideoDeviceSource> source, std::string faceCascade)
    : source_(std::move(source)), detector_(std::move(faceCascade)) {}

WebcamCapture::~WebcamCapture() {
    stop();
    stopFaceTracking();
}

std::unique_ptr<VideoSession> WebcamCapture::open(Kind kind, const VideoDevice& device, std::string& error) {
    auto& generation = kind == Kind::webcam ? webcamGeneration_ : faceGeneration_;
    const uint64_t current = ++generation;
    return source_->open(
        device, 640, 480, [this, kind, current](const BgraImage& frame) { onFrame(kind, current, frame); },
        [this, kind, current](const std::string& reason) { onFailure(kind, current, reason); }, error);
}

std::unique_ptr<VideoSession> WebcamCapture::release(Kind kind) {
    std::lock_guard lock(sessions_);
    ++(kind == Kind::webcam ? webcamGeneration_ : faceGeneration_);
    return std::move(kind == Kind::webcam ? session_ : faceSession_);
}

bool WebcamCapture::start(const VideoDevice& device) {
    stop();
    std::lock_guard lock(sessions_);
    std::string error;
    session_ = open(Kind::webcam, device, error);
    if (!session_) {
        debugLog("Webcam input error: %s", error.c_str());
        return false;
    }
    running = true;
    debugLog("Webcam capture started: %s", device.name.c_str());
    return true;
}

void WebcamCapture::stop() {
    release(Kind::webcam).reset();  // waits for its thread, outside our locks
    running = false;
}

bool WebcamCapture::startFaceTracking(const VideoDevice& device) {
    stopFaceTracking();
    std::lock_guard lock(sessions_);
    std::string error;
    faceSession_ = open(Kind::face, device, error);
    if (!faceSession_) return false;
    debugLog("Face tracking started on: %s", device.name.c_str());
    return true;
}

void WebcamCapture::stopFaceTracking() { release(Kind::face).reset(); }

void WebcamCapture::setFaceTrackingCameraName(std::optional<std::string> name) {
    std::lock_guard lock(sessions_);
    faceCameraName_ = std::move(name);
}

std::optional<std::string> WebcamCapture::faceTrackingCameraName() {
    std::lock_guard lock(sessions_);
    return faceCameraName_;
}

void WebcamCapture::onFailure(Kind kind, uint64_t generation, const std::string& reason) {
    // The session's thread is ending; its object goes at the next stop or start.
    if (kind == Kind::webcam && generation == webcamGeneration_.load()) {
        running = false;
        debugLog("Webcam capture ended: %s", reason.c_str());
    } else if (kind == Kind::face && generation == faceGeneration_.load()) {
        debugLog("Face tracking ended: %s", reason.c_str());
    }
}

void WebcamCapture::onFrame(Kind kind, uint64_t generation, const BgraImage& frame) {
    std::lock_guard serial(queue_);
    const uint64_t now = nowNanoseconds();
    if (kind == Kind::face) {
        if (generation != faceGeneration_.load()) return;
        if (!faceTrackingEnabled.load() || faceCallback.load() == nullptr) return;
        if (!intervalPasses(lastFaceTrackTime_, now, faceTrackingDelayMs.load(), false)) return;
        runFaceDetection(frame);
        return;
    }
    if (generation != webcamGeneration_.load()) return;
    const FrameCallback deliver = callback.load();
    if (deliver == nullptr) return;
    if (!intervalPasses(lastFrameTime_, now, delayMs.load(), false)) return;
    const int32_t width = outputWidth.load();
    const int32_t height = outputHeight.load();
    const auto jpeg = encodeToJpeg(frame, jpegQuality.load(), width, height);
    if (!jpeg.empty()) deliverFrame(deliver, jpeg.data(), jpeg.size(), width, height);
}

void WebcamCapture::runFaceDetection(const BgraImage& frame) {
    const auto started = std::chrono::steady_clock::now();
    ++faceFrameId_;
    std::string error;
    const auto faces = detector_.detect(frame, error);
    if (!faces) {
        debugLog("Vision error: %s", error.c_str());
        return;
    }
    std::vector<FaceDetection> records(faces->size());
    for (size_t i = 0; i < faces->size(); ++i) {
        const DetectedFace& face = (*faces)[i];
        records[i] = FaceDetection{static_cast<float>(face.x),      static_cast<float>(face.y),
                                   static_cast<float>(face.width),  static_cast<float>(face.height),
                                   static_cast<float>(face.confidence), {},
                                   static_cast<int32_t>(i)};
    }
    FaceDetectionList list{};
    list.faces = records.empty() ? nullptr : records.data();
    list.count = static_cast<int32_t>(records.size());
    list.frameId = faceFrameId_;
    list.processingMs =
        std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (const FaceCallback deliver = faceCallback.load()) deliverFaces(deliver, list);
}

}  // namespace screentap
