#pragma once
// The main display as a thin stream of JPEG stills: a thread of its own with
// its own X connection (xcb, so a lost server ends this thread, not the
// process) grabs the screen through shared memory at most once per
// interval, scales it to the fixed 640 x 480 stream size, draws the cursor
// when asked, and hands the frame to the per-sample path: interval rule,
// immediate capture, scaling to the output size, JPEG, callback.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "plugins/screentap/ScreenCaptureTypes.h"

namespace screentap {

class DisplayCapture {
public:
    static constexpr int32_t kStreamWidth = 640;
    static constexpr int32_t kStreamHeight = 480;

    DisplayCapture() = default;
    ~DisplayCapture();
    DisplayCapture(const DisplayCapture&) = delete;
    DisplayCapture& operator=(const DisplayCapture&) = delete;

    std::atomic<bool> displayEnabled{false};
    std::atomic<bool> showCursor{false};
    std::atomic<bool> running{false};
    std::atomic<int32_t> delayMs{0};
    std::atomic<int32_t> outputWidth{0};
    std::atomic<int32_t> outputHeight{0};
    std::atomic<int32_t> jpegQuality{0};
    std::atomic<FrameCallback> callback{nullptr};

    // Starts the capture thread; `completion` runs on it exactly once, with
    // true when the display is being captured.
    void start(std::function<void(bool)> completion);
    // Ends the thread and waits for it.
    void stop();
    // One frame now, regardless of interval and displayEnabled.
    void captureImmediate();

private:
    void run(std::function<void(bool)> completion);
    bool stopping();

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<bool> immediate_{false};
    uint64_t lastCaptureTime_ = 0;
};

}  // namespace screentap
