#include "plugins/screentap/CaptureSupport.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>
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

// What one shrink from one size to another needs, kept per thread: the screen
// and the stream keep their sizes from frame to frame.
struct ShrinkPlan {
    int sourceWidth = 0, sourceHeight = 0, width = 0, height = 0;
    Shares down;
    // Across: every output pixel reads `taps` source pixels from `first`, the
    // ones past its span with a share of 0 (the row has room for them). The
    // shares go by pairs of output pixels: for each tap, four copies of the
    // first pixel's share, then four of the second's.
    int taps = 0;
    std::vector<int> first;
    std::vector<float> share;
    std::vector<float> row;  // one row of sums down, and `taps` + 1 pixels of zeros
    // Down: the rows of one output row, and their shares 16 times over.
    std::vector<const uint8_t*> sources;
    std::vector<uint16_t> weights;

    void prepare(int sw, int sh, int w, int h) {
        if (sw == sourceWidth && sh == sourceHeight && w == width && h == height) return;
        down = sharesOf(sh, h);
        const Shares across = sharesOf(sw, w);
        taps = 1;
        for (int x = 0; x < w; ++x) taps = std::max(taps, static_cast<int>(across.offset[x + 1] - across.offset[x]));
        const size_t pairs = (static_cast<size_t>(w) + 1) / 2;
        first.assign(pairs * 2, sw);  // an odd width's last pair reads zeros only
        std::copy(across.first.begin(), across.first.end(), first.begin());
        share.assign(pairs * static_cast<size_t>(taps) * 8, 0.0f);
        for (int x = 0; x < w; ++x)
            for (size_t t = across.offset[x]; t < across.offset[x + 1]; ++t) {
                float* at = share.data() + (static_cast<size_t>(x / 2) * static_cast<size_t>(taps) + (t - across.offset[x])) * 8 +
                            static_cast<size_t>(x % 2) * 4;
                std::fill(at, at + 4, static_cast<float>(across.share[t]));
            }
        row.assign((static_cast<size_t>(sw) + static_cast<size_t>(taps) + 1) * 4, 0.0f);
        size_t rows = 1;
        for (int y = 0; y < h; ++y) rows = std::max(rows, down.offset[y + 1] - down.offset[y]);
        sources.assign(rows, nullptr);
        weights.assign(rows * 16, 0);
        sourceWidth = sw;
        sourceHeight = sh;
        width = w;
        height = h;
    }
};

// Rows first, 16 values at a time in 16-bit sums (at most 255 * 256), kept as
// floats; then across that row, two output pixels at a time. Floats hold the
// sums exactly: no product or sum exceeds 255 * 256 * 256 < 2^24, so the
// result is that of integer arithmetic. Inlined into one copy per instruction
// set, as the vectors widen with it.
[[gnu::always_inline]] inline void shrinkRows(const BgraImage& image, ShrinkPlan& plan, cv::Mat& out) {
    using Bytes = uint8_t __attribute__((vector_size(16)));
    using Sums = uint16_t __attribute__((vector_size(32)));
    using Floats = float __attribute__((vector_size(64)));
    using Pair = float __attribute__((vector_size(32)));
    using Whole = int32_t __attribute__((vector_size(32)));
    using Eight = uint8_t __attribute__((vector_size(8)));
    const Shares& down = plan.down;
    const size_t values = static_cast<size_t>(image.width) * 4;
    const size_t taps = static_cast<size_t>(plan.taps);
    float* row = plan.row.data();
    const int width = plan.width;
    const int* first = plan.first.data();
    const float* shareData = plan.share.data();
    const uint8_t** sources = plan.sources.data();
    uint16_t* weights = plan.weights.data();
    for (int y = 0; y < plan.height; ++y) {
        const size_t begin = down.offset[y];
        const size_t count = down.offset[y + 1] - begin;
        for (size_t t = 0; t < count; ++t)
            sources[t] = image.pixels + static_cast<size_t>(down.first[y] + static_cast<int>(t)) * static_cast<size_t>(image.stride);
        const uint16_t* shares = down.share.data() + begin;
        for (size_t t = 0; t < count; ++t) std::fill(weights + t * 16, weights + t * 16 + 16, shares[t]);
        // A fixed number of rows unrolls into straight code: the common shrinks
        // take two to five source rows per output row.
        size_t k = 0;
        auto down16 = [&]<size_t Rows>(std::integral_constant<size_t, Rows>) {
            for (; k + 16 <= values; k += 16) {
                Sums sum = {};
                for (size_t t = 0; t < (Rows ? Rows : count); ++t) {
                    Bytes bytes;
                    std::memcpy(&bytes, sources[t] + k, sizeof bytes);
                    Sums weight;
                    std::memcpy(&weight, weights + t * 16, sizeof weight);
                    sum += weight * __builtin_convertvector(bytes, Sums);
                }
                const Floats floats = __builtin_convertvector(sum, Floats);
                std::memcpy(row + k, &floats, sizeof floats);
            }
        };
        switch (count) {
        case 2: down16(std::integral_constant<size_t, 2>{}); break;
        case 3: down16(std::integral_constant<size_t, 3>{}); break;
        case 4: down16(std::integral_constant<size_t, 4>{}); break;
        case 5: down16(std::integral_constant<size_t, 5>{}); break;
        default: down16(std::integral_constant<size_t, 0>{}); break;
        }
        for (; k < values; ++k) {
            uint16_t sum = 0;
            for (size_t t = 0; t < count; ++t) sum = static_cast<uint16_t>(sum + shares[t] * sources[t][k]);
            row[k] = sum;
        }
        uint8_t* target = out.ptr<uint8_t>(y);
        auto across = [&]<size_t Taps>(std::integral_constant<size_t, Taps>) {
            const size_t n = Taps ? Taps : taps;
            const float* share = shareData;
            for (int x = 0; x < width; x += 2, share += n * 8) {
                const float* left = row + static_cast<size_t>(first[x]) * 4;
                const float* right = row + static_cast<size_t>(first[x + 1]) * 4;
                Pair total = {};
                for (size_t t = 0; t < n; ++t) {
                    Pair value;
                    std::memcpy(&value, left + t * 4, 16);
                    std::memcpy(reinterpret_cast<float*>(&value) + 4, right + t * 4, 16);
                    Pair weight;
                    std::memcpy(&weight, share + t * 8, sizeof weight);
                    total += weight * value;
                }
                const Whole rounded = (__builtin_convertvector(total, Whole) + (1 << (2 * kShareBits - 1))) >> (2 * kShareBits);
                const Eight bytes = __builtin_convertvector(rounded, Eight);
                if (x + 2 <= width) {
                    std::memcpy(target + x * 4, &bytes, 8);
                } else {
                    std::memcpy(target + x * 4, &bytes, 4);
                }
            }
        };
        switch (taps) {
        case 2: across(std::integral_constant<size_t, 2>{}); break;
        case 3: across(std::integral_constant<size_t, 3>{}); break;
        case 4: across(std::integral_constant<size_t, 4>{}); break;
        default: across(std::integral_constant<size_t, 0>{}); break;
        }
    }
}

[[gnu::target("avx2,fma")]] void shrinkRowsWide(const BgraImage& image, ShrinkPlan& plan, cv::Mat& out) { shrinkRows(image, plan, out); }
void shrinkRowsPlain(const BgraImage& image, ShrinkPlan& plan, cv::Mat& out) { shrinkRows(image, plan, out); }

void shrinkByArea(const BgraImage& image, int width, int height, cv::Mat& out) {
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    thread_local ShrinkPlan plan;
    plan.prepare(image.width, image.height, width, height);
    out.create(height, width, CV_8UC4);
    if (wide) {
        shrinkRowsWide(image, plan, out);
    } else {
        shrinkRowsPlain(image, plan, out);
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
