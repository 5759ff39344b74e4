#pragma once

// The webcam pipeline over the system's cameras: lists them and follows
// their hotplug, opens one, and hands every frame, converted to BGRA, to the
// registered outputs and the bound previews. All of its own work runs on the
// serial executor "com.fernhollow.camera.session"; frames arrive on the
// camera's output thread.

#include <map>
#include <mutex>

#include "Camera/CameraEngine.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Multicast.h"
#include "VideoCapture/VideoCapture.h"

namespace lumora::camera {

struct CameraSize {
    int width;
    int height;
};
// The picture size of a preset.
CameraSize cameraSize(CameraPreset preset);

// A BGR24 frame as tightly packed BGRA (alpha 255), flipped left to right
// when `mirrored`. Damaged geometry gives an empty buffer.
images::PixelBuffer bgraFrame(const videocapture::VideoFrame& frame, bool mirrored);

struct CameraEngineParameters {
    CameraPreset preset = CameraPreset::medium;
    // Mirror the outputs' frames too, not only the preview (built-in cameras only).
    bool mirrorsOutput = true;
    std::shared_ptr<videocapture::VideoDeviceSource> devices;  // null: the system's
    std::shared_ptr<concurrencykit::Executor> session;         // null: a serial executor of its own
};

std::shared_ptr<CameraEngine> makeCameraEngine(CameraEngineParameters parameters = {});

}  // namespace lumora::camera
