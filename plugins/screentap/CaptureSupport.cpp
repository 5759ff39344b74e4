#include "plugins/screentap/CaptureSupport.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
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

namespace {

// Shrinking by area: output pixel i of an axis covers the source span
// [i * s, (i + 1) * s), s = source / output, and each source pixel in it
// counts with its share of that span, in 1/256ths. The shares are differences
// of one rounded running sum, so those of one output pixel add up to exactly
// 256: a flat colour stays exactly that colour.
constexpr int kShareBits = 8;
constexpr int kWhole = 1 << kShareBits;

struct Shares {
    std::vector<int> first;      // the first source pixel of each output pixel
    std::vector<size_t> offset;  // where its shares begin in `share`; one more at the end
    std::vector<uint16_t> share;
};

Shares sharesOf(int source, int output) {
    Shares shares;
    const double scale = static_cast<double>(source) / output;
    for (int i = 0; i < output; ++i) {
        const double begin = i * scale;
        const double end = i + 1 == output ? source : (i + 1) * scale;
        const auto runningSum = [&](double x) {
            return static_cast<int>(std::lround((x - begin) / (end - begin) * kWhole));
        };
        int from = static_cast<int>(std::floor(begin));
        int to = std::min(source, static_cast<int>(std::ceil(end)));
        std::vector<uint16_t> own;
        for (int j = from; j < to; ++j)
            own.push_back(static_cast<uint16_t>(runningSum(std::min<double>(j + 1, end)) - runningSum(std::max<double>(j, begin))));
        // A sliver the rounding left without a share is not read at all.
        while (own.size() > 1 && own.back() == 0) own.pop_back();
        size_t lead = 0;
        while (lead + 1 < own.size() && own[lead] == 0) ++lead;
        shares.first.push_back(from + static_cast<int>(lead));
        shares.offset.push_back(shares.share.size());
        shares.share.insert(shares.share.end(), own.begin() + static_cast<std::ptrdiff_t>(lead), own.end());
    }
    shares.offset.push_back(shares.share.size());
    return shares;
}

// Rows first (whole rows at a time, which the compiler vectorizes), into one
// row of 16-bit sums (at most 255 * 256), then across that row.
void shrinkByArea(const BgraImage& image, int width, int height, cv::Mat& out) {
    const Shares across = sharesOf(image.width, width);
    const Shares down = sharesOf(image.height, height);
    const size_t values = static_cast<size_t>(image.width) * 4;
    std::vector<uint16_t> rows(values);
    out.create(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y) {
        uint16_t* sum = rows.data();
        for (size_t t = down.offset[y]; t < down.offset[y + 1]; ++t) {
            const int row = down.first[y] + static_cast<int>(t - down.offset[y]);
            const uint8_t* source = image.pixels + static_cast<size_t>(row) * static_cast<size_t>(image.stride);
            const uint16_t share = down.share[t];
            if (t == down.offset[y]) {
                for (size_t k = 0; k < values; ++k) sum[k] = static_cast<uint16_t>(share * source[k]);
            } else {
                for (size_t k = 0; k < values; ++k) sum[k] = static_cast<uint16_t>(sum[k] + share * source[k]);
            }
        }
        uint8_t* target = out.ptr<uint8_t>(y);
        for (int x = 0; x < width; ++x) {
            uint32_t total[4] = {0, 0, 0, 0};
            const uint16_t* pixel = sum + static_cast<size_t>(across.first[x]) * 4;
            for (size_t t = across.offset[x]; t < across.offset[x + 1]; ++t, pixel += 4) {
                const uint32_t share = across.share[t];
                for (int c = 0; c < 4; ++c) total[c] += share * pixel[c];
            }
            for (int c = 0; c < 4; ++c)
                target[x * 4 + c] = static_cast<uint8_t>((total[c] + (1u << (2 * kShareBits - 1))) >> (2 * kShareBits));
        }
    }
}

}  // namespace

bool scaleImage(const BgraImage& image, int32_t width, int32_t height, cv::Mat& out) {
    if (!usable(image, width, height)) return false;
    if (width <= image.width && height <= image.height && (width < image.width || height < image.height)) {
        shrinkByArea(image, width, height, out);
        return true;
    }
    useOpenCvOnCallingThreadOnly();
    const cv::Mat source(image.height, image.width, CV_8UC4, const_cast<uint8_t*>(image.pixels),
                         static_cast<size_t>(image.stride));
    cv::resize(source, out, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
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
