#include "plugins/screentap/CaptureSupport.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace screentap {

std::atomic<DebugCallback> g_debugCallback{nullptr};

namespace {

thread_local int t_callbackDepth = 0;
thread_local bool t_deferLines = false;
thread_local std::vector<std::string> t_deferredLines;

struct InsideCallback {
    InsideCallback() { ++t_callbackDepth; }
    ~InsideCallback() { --t_callbackDepth; }
};

}  // namespace

bool insideCallback() { return t_callbackDepth > 0; }

void deliverFrame(FrameCallback callback, const uint8_t* jpeg, size_t length, int32_t width, int32_t height) {
    InsideCallback inside;
    callback(jpeg, static_cast<uint64_t>(length), width, height);
}

void deliverFaces(FaceCallback callback, const FaceDetectionList& faces) {
    InsideCallback inside;
    callback(&faces);
}

void deliverFocus(WindowFocusCallback callback, const ForegroundWindowInfo& window) {
    InsideCallback inside;
    callback(&window);
}

void debugLog(const char* format, ...) {
    const DebugCallback callback = g_debugCallback.load();
    if (callback == nullptr) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (t_deferLines) {
        t_deferredLines.emplace_back(line);
        return;
    }
    InsideCallback inside;
    callback(line);
}

void deferDebugLines(bool defer) {
    t_deferLines = defer;
    if (defer) return;
    std::vector<std::string> lines;
    lines.swap(t_deferredLines);
    const DebugCallback callback = g_debugCallback.load();
    if (callback == nullptr) return;
    InsideCallback inside;
    for (const auto& line : lines) callback(line.c_str());
}

uint64_t nowNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(now.tv_nsec) + 1;
}

bool intervalPasses(uint64_t& last, uint64_t now, int32_t delayMs, bool immediate) {
    const uint64_t interval = static_cast<uint64_t>(std::max(delayMs, 0)) * 1'000'000ull;
    if (!immediate && last != 0 && now - last < interval) return false;
    last = now;
    return true;
}

namespace {

int32_t clamped(const char* what, int32_t value, int32_t low, int32_t high) {
    const int32_t result = std::clamp(value, low, high);
    if (result != value) debugLog("%s %d out of range, using %d", what, value, result);
    return result;
}

bool usable(const BgraImage& image, int32_t width, int32_t height) {
    return image.pixels != nullptr && image.width > 0 && image.height > 0 && image.stride >= image.width * 4 &&
           width > 0 && height > 0;
}

struct Encoder {
    tjhandle handle = tjInitCompress();
    cv::Mat scaled;
    ~Encoder() {
        if (handle != nullptr) tjDestroy(handle);
    }
};

}  // namespace

int32_t clampDelay(int32_t ms) { return clamped("delay (ms)", ms, 0, 60'000); }
int32_t clampDimension(int32_t pixels) { return clamped("size (px)", pixels, 16, 7680); }
int32_t clampQuality(int32_t percent) { return clamped("JPEG quality", percent, 1, 100); }

void useOpenCvOnCallingThreadOnly() {
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(0); });
}

bool scaleImage(const BgraImage& image, int32_t width, int32_t height, cv::Mat& out) {
    if (!usable(image, width, height)) return false;
    useOpenCvOnCallingThreadOnly();
    const cv::Mat source(image.height, image.width, CV_8UC4, const_cast<uint8_t*>(image.pixels),
                         static_cast<size_t>(image.stride));
    const bool shrinking = width < image.width && height < image.height;
    cv::resize(source, out, cv::Size(width, height), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    return true;
}

std::vector<uint8_t> encodeToJpeg(const BgraImage& image, int32_t quality, int32_t width, int32_t height) {
    if (!usable(image, width, height)) return {};
    useOpenCvOnCallingThreadOnly();
    thread_local Encoder encoder;
    if (encoder.handle == nullptr) return {};
    const uint8_t* pixels = image.pixels;
    int stride = image.stride;
    if (image.width != width || image.height != height) {
        if (!scaleImage(image, width, height, encoder.scaled)) return {};
        pixels = encoder.scaled.data;
        stride = static_cast<int>(encoder.scaled.step);
    }
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int result = tjCompress2(encoder.handle, pixels, width, stride, height, TJPF_BGRX, &jpeg, &size, TJSAMP_420,
                                   std::clamp(quality, 1, 100), TJFLAG_FASTDCT);
    std::vector<uint8_t> bytes;
    if (result == 0 && jpeg != nullptr) bytes.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    return bytes;
}

}  // namespace screentap
