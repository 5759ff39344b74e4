#pragma once
// The ScreenCapture_ entry points the renderer binds by name, and the one
// seam tests use to put a fake camera behind them.

#include <cstdint>
#include <functional>
#include <memory>

#include "plugins/screentap/ScreenCaptureTypes.h"

extern "C" {
int32_t ScreenCapture_Initialize(FrameCallback callback, int32_t delayMs, int32_t width, int32_t height, int32_t quality);
void ScreenCapture_Shutdown(void);
int32_t ScreenCapture_Start(void);
void ScreenCapture_Stop(void);
int32_t ScreenCapture_IsCapturing(void);
void ScreenCapture_SetDelay(int32_t ms);
void ScreenCapture_SetOutputResolution(int32_t width, int32_t height);
void ScreenCapture_SetJpegQuality(int32_t quality);
int32_t ScreenCapture_IsDisplayAvailable(void);
void ScreenCapture_EnableDisplayCapture(int32_t enabled);
void ScreenCapture_SetWebcamCallback(FrameCallback callback);
void ScreenCapture_EnableWebcamCapture(int32_t enabled);
int32_t ScreenCapture_IsWebcamCapturing(void);
void ScreenCapture_SetWebcamDelay(int32_t ms);
void ScreenCapture_SetWebcamOutputResolution(int32_t width, int32_t height);
void ScreenCapture_SetWebcamJpegQuality(int32_t quality);
int32_t ScreenCapture_IsWebcamAvailable(void);
int32_t ScreenCapture_GetWebcamCount(void);
int32_t ScreenCapture_GetWebcamName(int32_t index, char16_t* buffer, int32_t capacity);
int32_t ScreenCapture_SetWebcamDevice(const char16_t* name);
void ScreenCapture_SetFaceTrackingCamera(const char16_t* name);
void ScreenCapture_SetFaceTrackingDelay(int32_t ms);
void ScreenCapture_SetFaceTrackerCallback(FaceCallback callback);
void ScreenCapture_EnableFaceTracking(int32_t enabled);
int32_t ScreenCapture_IsFaceTrackingEnabled(void);
void ScreenCapture_SetWindowFocusCallback(WindowFocusCallback callback);
void ScreenCapture_EnableWindowFocusMonitoring(int32_t enabled);
int32_t ScreenCapture_IsWindowFocusMonitoringEnabled(void);
int32_t ScreenCapture_GetCurrentForegroundWindow(ForegroundWindowInfo* info);
void ScreenCapture_EnableCursorIndicator(int32_t enabled);
int32_t ScreenCapture_IsCursorIndicatorEnabled(void);
int32_t ScreenCapture_CaptureImmediate(void);
void ScreenCapture_SetDebugCallback(DebugCallback callback);
}

namespace screentap {

class VideoDeviceSource;

// Where the next Initialize gets its cameras (V4L2 unless replaced).
void setVideoDeviceSourceFactory(std::function<std::unique_ptr<VideoDeviceSource>()> factory);

}  // namespace screentap
