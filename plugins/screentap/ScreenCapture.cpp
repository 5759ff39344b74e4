// Module state and the exports. The exports serialise on one mutex that is
// never held while calling out (debug lines made under it are sent after it
// is released); the exports that start, stop or release objects are refused
// from inside a callback, since they wait for the very thread it runs on.

#include "plugins/screentap/ScreenCapture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/screentap/CaptureSupport.h"
#include "plugins/screentap/DisplayCapture.h"
#include "plugins/screentap/Text.h"
#include "plugins/screentap/VideoDeviceSource.h"
#include "plugins/screentap/WebcamCapture.h"
#include "plugins/screentap/WindowFocus.h"

namespace screentap {
namespace {

constexpr auto kDisplayStartWait = std::chrono::seconds(5);

struct Module {
    std::atomic<bool> initialised{false};
    std::atomic<bool> capturing{false};
    std::atomic<bool> displayEnabled{true};
    std::atomic<bool> webcamEnabled{false};
    std::atomic<bool> cursor{false};
    std::mutex exportMutex;
    // Written under the export mutex; read by the setters without it.
    std::atomic<std::shared_ptr<DisplayCapture>> display;
    std::atomic<std::shared_ptr<WebcamCapture>> webcam;
    std::atomic<std::shared_ptr<WindowFocusMonitor>> focus;
    std::mutex factoryMutex;  // never held while anything else is taken
    std::function<std::unique_ptr<VideoDeviceSource>()> sourceFactory = makeV4L2DeviceSource;

    std::unique_ptr<VideoDeviceSource> makeSource() {
        std::function<std::unique_ptr<VideoDeviceSource>()> factory;
        {
            std::lock_guard lock(factoryMutex);
            factory = sourceFactory;
        }
        return factory();
    }
};

Module& module() {
    static Module* instance = new Module();  // outlives every thread at exit
    return *instance;
}

// The export mutex with deferred debug lines.
class ExportLock {
public:
    ExportLock() : lock_(module().exportMutex) { deferDebugLines(true); }
    ~ExportLock() {
        lock_.unlock();
        deferDebugLines(false);
    }

private:
    std::unique_lock<std::mutex> lock_;
};

// Lifecycle exports from inside a callback would wait for their own thread.
bool refusedInCallback(const char* what) {
    if (!insideCallback()) return false;
    debugLog("%s refused: called from inside a callback", what);
    return true;
}

template <typename F>
auto guarded(F&& body, decltype(body()) onFailure) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        debugLog("ScreenCapture: %s", e.what());
    } catch (...) {
        debugLog("ScreenCapture: unexpected failure");
    }
    return onFailure;
}

template <typename F>
void guardedVoid(F&& body) noexcept {
    guarded(
        [&] {
            body();
            return 0;
        },
        0);
}

// Display start with the bounded wait; a start that succeeds only after the
// wait is stopped, so nothing runs unseen.
bool startDisplay(DisplayCapture& display) {
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool success = false;
    };
    auto outcome = std::make_shared<Outcome>();
    display.start([outcome](bool success) {
        std::lock_guard lock(outcome->mutex);
        outcome->finished = true;
        outcome->success = success;
        outcome->done.notify_all();
    });
    bool finished = false;
    bool success = false;
    {
        std::unique_lock lock(outcome->mutex);
        finished = outcome->done.wait_for(lock, kDisplayStartWait, [&] { return outcome->finished; });
        success = outcome->success;
    }
    if (!finished) {
        debugLog("ScreenCapture_Start: display capture timed out");
        display.stop();
        success = false;
    }
    if (!success) {
        debugLog("ScreenCapture_Start: display capture failed");
        display.stop();
    }
    return success;
}

int32_t copyName(const std::string& name, char16_t* buffer, int32_t capacity) {
    return static_cast<int32_t>(copyTerminated(toUtf16(name), buffer, static_cast<size_t>(capacity)));
}

}  // namespace

void setVideoDeviceSourceFactory(std::function<std::unique_ptr<VideoDeviceSource>()> factory) {
    std::lock_guard lock(module().factoryMutex);
    module().sourceFactory = factory ? std::move(factory) : std::function(makeV4L2DeviceSource);
}

}  // namespace screentap

using namespace screentap;

extern "C" {

int32_t ScreenCapture_Initialize(FrameCallback callback, int32_t delayMs, int32_t width, int32_t height,
                                 int32_t quality) {
    return guarded(
        [&] {
            if (refusedInCallback("ScreenCapture_Initialize")) return 0;
            ExportLock lock;
            Module& m = module();
            if (m.initialised.load()) return 0;
            auto display = std::make_shared<DisplayCapture>();
            display->callback = callback;
            display->delayMs = clampDelay(delayMs);
            display->outputWidth = clampDimension(width);
            display->outputHeight = clampDimension(height);
            display->jpegQuality = clampQuality(quality);
            display->showCursor = m.cursor.load();
            display->displayEnabled = m.displayEnabled.load();
            m.webcam.store(std::make_shared<WebcamCapture>(std::shared_ptr<VideoDeviceSource>(m.makeSource())));
            m.focus.store(std::make_shared<WindowFocusMonitor>());
            m.display.store(std::move(display));
            m.initialised = true;
            debugLog("ScreenCapture initialized (delay=%dms, %dx%d, q=%d)", delayMs, width, height, quality);
            return 0;
        },
        0);
}

void ScreenCapture_Shutdown(void) {
    guardedVoid([] {
        if (refusedInCallback("ScreenCapture_Shutdown")) return;
        ExportLock lock;
        Module& m = module();
        if (!m.initialised.load()) return;
        // Each object's threads are joined before it is released.
        if (auto display = m.display.exchange(nullptr)) display->stop();
        if (auto webcam = m.webcam.exchange(nullptr)) {
            webcam->stop();
            webcam->stopFaceTracking();
        }
        if (auto focus = m.focus.exchange(nullptr)) focus->stop();
        m.initialised = false;
        m.capturing = false;
        debugLog("ScreenCapture shutdown");
    });
}

int32_t ScreenCapture_Start(void) {
    return guarded(
        [] {
            if (refusedInCallback("ScreenCapture_Start")) return 3;
            ExportLock lock;
            Module& m = module();
            if (!m.initialised.load()) return 1;
            if (m.capturing.load()) return 2;
            bool displayStarted = false;
            const bool displayWanted = m.displayEnabled.load();
            if (displayWanted) {
                if (auto display = m.display.load()) displayStarted = startDisplay(*display);
            }
            bool webcamStarted = false;
            if (m.webcamEnabled.load()) {
                auto webcam = m.webcam.load();
                if (webcam) {
                    if (const auto device = webcam->source().defaultDevice()) webcamStarted = webcam->start(*device);
                }
            }
            // Something must really run: a display that started (or was not
            // wanted and nothing else was asked for), or a webcam that started.
            const bool nothingAsked = !displayWanted && !m.webcamEnabled.load();
            if (displayStarted || webcamStarted || nothingAsked) {
                m.capturing = true;
                return 0;
            }
            return 3;
        },
        3);
}

void ScreenCapture_Stop(void) {
    guardedVoid([] {
        if (refusedInCallback("ScreenCapture_Stop")) return;
        ExportLock lock;
        Module& m = module();
        if (auto display = m.display.load()) display->stop();
        if (auto webcam = m.webcam.load()) webcam->stop();
        m.capturing = false;
        debugLog("ScreenCapture stopped");
    });
}

int32_t ScreenCapture_IsCapturing(void) { return module().capturing.load() ? 1 : 0; }

void ScreenCapture_SetDelay(int32_t ms) {
    if (auto display = module().display.load()) display->delayMs = clampDelay(ms);
}

void ScreenCapture_SetOutputResolution(int32_t width, int32_t height) {
    if (auto display = module().display.load()) {
        display->outputWidth = clampDimension(width);
        display->outputHeight = clampDimension(height);
    }
}

void ScreenCapture_SetJpegQuality(int32_t quality) {
    if (auto display = module().display.load()) display->jpegQuality = clampQuality(quality);
}

int32_t ScreenCapture_IsDisplayAvailable(void) { return 1; }

void ScreenCapture_EnableDisplayCapture(int32_t enabled) {
    module().displayEnabled = enabled != 0;
    if (auto display = module().display.load()) display->displayEnabled = enabled != 0;
}

void ScreenCapture_SetWebcamCallback(FrameCallback callback) {
    if (auto webcam = module().webcam.load()) webcam->callback = callback;
}

void ScreenCapture_EnableWebcamCapture(int32_t enabled) {
    guardedVoid([enabled] {
        module().webcamEnabled = enabled != 0;
        if (refusedInCallback("ScreenCapture_EnableWebcamCapture")) return;
        ExportLock lock;
        auto webcam = module().webcam.load();
        if (!webcam) return;
        if (enabled == 0) {
            webcam->stop();
        } else if (!webcam->running.load()) {
            if (const auto device = webcam->source().defaultDevice()) webcam->start(*device);
        }
    });
}

int32_t ScreenCapture_IsWebcamCapturing(void) {
    auto webcam = module().webcam.load();
    return webcam && webcam->running.load() ? 1 : 0;
}

void ScreenCapture_SetWebcamDelay(int32_t ms) {
    if (auto webcam = module().webcam.load()) webcam->delayMs = clampDelay(ms);
}

void ScreenCapture_SetWebcamOutputResolution(int32_t width, int32_t height) {
    if (auto webcam = module().webcam.load()) {
        webcam->outputWidth = clampDimension(width);
        webcam->outputHeight = clampDimension(height);
    }
}

void ScreenCapture_SetWebcamJpegQuality(int32_t quality) {
    if (auto webcam = module().webcam.load()) webcam->jpegQuality = clampQuality(quality);
}

int32_t ScreenCapture_IsWebcamAvailable(void) {
    return guarded(
        [] {
            if (auto webcam = module().webcam.load()) return webcam->source().defaultDevice() ? 1 : 0;
            return module().makeSource()->defaultDevice() ? 1 : 0;
        },
        0);
}

int32_t ScreenCapture_GetWebcamCount(void) {
    return guarded(
        [] {
            if (auto webcam = module().webcam.load()) return static_cast<int32_t>(webcam->source().devices().size());
            return static_cast<int32_t>(module().makeSource()->devices().size());
        },
        0);
}

int32_t ScreenCapture_GetWebcamName(int32_t index, char16_t* buffer, int32_t capacity) {
    return guarded(
        [&] {
            if (buffer == nullptr || capacity <= 0 || index < 0) return 0;
            std::vector<VideoDevice> devices;
            if (auto webcam = module().webcam.load()) {
                devices = webcam->source().devices();
            } else {
                devices = module().makeSource()->devices();
            }
            if (static_cast<size_t>(index) >= devices.size()) return 0;
            return copyName(devices[static_cast<size_t>(index)].name, buffer, capacity);
        },
        0);
}

int32_t ScreenCapture_SetWebcamDevice(const char16_t* name) {
    return guarded(
        [name] {
            if (refusedInCallback("ScreenCapture_SetWebcamDevice")) return 2;
            ExportLock lock;
            auto webcam = module().webcam.load();
            if (!module().initialised.load() || !webcam) return 1;
            std::optional<std::string> wanted;
            if (name != nullptr) wanted = fromRendererText(name);
            const auto device = webcam->source().find(wanted);
            if (!device) return 2;
            if (!webcam->running.load()) return 0;
            webcam->stop();
            return webcam->start(*device) ? 0 : 2;
        },
        2);
}

void ScreenCapture_SetFaceTrackingCamera(const char16_t* name) {
    guardedVoid([name] {
        if (auto webcam = module().webcam.load()) {
            webcam->setFaceTrackingCameraName(name != nullptr ? std::optional(fromRendererText(name)) : std::nullopt);
        }
    });
}

void ScreenCapture_SetFaceTrackingDelay(int32_t ms) {
    if (auto webcam = module().webcam.load()) webcam->faceTrackingDelayMs = clampDelay(ms);
}

void ScreenCapture_SetFaceTrackerCallback(FaceCallback callback) {
    if (auto webcam = module().webcam.load()) webcam->faceCallback = callback;
}

void ScreenCapture_EnableFaceTracking(int32_t enabled) {
    guardedVoid([enabled] {
        if (refusedInCallback("ScreenCapture_EnableFaceTracking")) return;
        ExportLock lock;
        auto webcam = module().webcam.load();
        if (!webcam) return;
        webcam->faceTrackingEnabled = enabled != 0;
        if (enabled == 0) {
            webcam->stopFaceTracking();
            return;
        }
        const auto name = webcam->faceTrackingCameraName();
        const auto device = webcam->source().find(name);
        if (!device) {
            debugLog("Face tracking: camera not found: %s", name ? name->c_str() : "(null)");
            return;
        }
        webcam->startFaceTracking(*device);
    });
}

int32_t ScreenCapture_IsFaceTrackingEnabled(void) {
    auto webcam = module().webcam.load();
    return webcam && webcam->faceTrackingEnabled.load() ? 1 : 0;
}

void ScreenCapture_SetWindowFocusCallback(WindowFocusCallback callback) {
    if (auto focus = module().focus.load()) focus->callback = callback;
}

void ScreenCapture_EnableWindowFocusMonitoring(int32_t enabled) {
    guardedVoid([enabled] {
        if (refusedInCallback("ScreenCapture_EnableWindowFocusMonitoring")) return;
        ExportLock lock;
        auto focus = module().focus.load();
        if (!focus) return;
        if (enabled != 0) {
            focus->start();
        } else {
            focus->stop();
        }
    });
}

int32_t ScreenCapture_IsWindowFocusMonitoringEnabled(void) {
    auto focus = module().focus.load();
    return focus && focus->enabled.load() ? 1 : 0;
}

int32_t ScreenCapture_GetCurrentForegroundWindow(ForegroundWindowInfo* info) {
    return guarded(
        [info] {
            if (info == nullptr) return -1;
            std::memset(info, 0, sizeof *info);
            const auto application = frontmostApplication();
            if (!application) return -1;
            fill(*info, *application);
            return 0;
        },
        -1);
}

void ScreenCapture_EnableCursorIndicator(int32_t enabled) {
    module().cursor = enabled != 0;
    if (auto display = module().display.load()) display->showCursor = enabled != 0;
}

int32_t ScreenCapture_IsCursorIndicatorEnabled(void) { return module().cursor.load() ? 1 : 0; }

int32_t ScreenCapture_CaptureImmediate(void) {
    auto display = module().display.load();
    if (!module().initialised.load() || !display) return 1;
    display->captureImmediate();
    return 0;
}

void ScreenCapture_SetDebugCallback(DebugCallback callback) { g_debugCallback = callback; }

}  // extern "C"
