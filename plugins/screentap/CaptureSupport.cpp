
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
    std::vector<uint8_t> planes[3];  // Y, Cb, Cr of a shrink taken straight to them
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
// counts with its share of that span, in parts of `whole`. The shares are
// differences of one rounded running sum, so those of one output pixel add up
// to exactly `whole`: a flat colour stays exactly that colour.
struct Shares {
    std::vector<int> first;      // the first source pixel of each output pixel
    std::vector<size_t> offset;  // where its shares begin in `share`; one more at the end
    std::vector<uint32_t> share;
};

Shares sharesOf(int source, int output, uint32_t whole) {
    Shares shares;
    const double scale = static_cast<double>(source) / output;
    for (int i = 0; i < output; ++i) {
        const double begin = i * scale;
        const double end = i + 1 == output ? source : (i + 1) * scale;
        const auto runningSum = [&](double x) {
            return static_cast<int64_t>(std::llround((x - begin) / (end - begin) * whole));
        };
        int from = static_cast<int>(std::floor(begin));
        int to = std::min(source, static_cast<int>(std::ceil(end)));
        std::vector<uint32_t> own;
        for (int j = from; j < to; ++j)
            own.push_back(static_cast<uint32_t>(runningSum(std::min<double>(j + 1, end)) - runningSum(std::max<double>(j, begin))));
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

// Down, the shares are 1/256ths: bytes times them add up in 16 bits exactly
// (at most 255 * 256). Across, they are 1/65536ths, and each term keeps the
// high half of its 16-bit product: less than 1/256 of a level is dropped per
// term, and half of that per term is added back before rounding.
constexpr uint32_t kDownWhole = 256;
constexpr uint32_t kAcrossWhole = 65536;
// With more terms than this the dropped parts could reach half a level (and a
// flat colour could change): OpenCV's area resize takes such shrinks.
constexpr int kMostTaps = 128;

// What one shrink from one size to another needs, kept per thread: the screen
// and the stream keep their sizes from frame to frame.
struct ShrinkPlan {
    int sourceWidth = 0, sourceHeight = 0, width = 0, height = 0;
    bool fits = false;  // within kMostTaps across
    Shares down;
    // Across: every output pixel reads `quads` * 4 pixels of the row from its
    // first, the ones past its span with a share of 0 (the row has room for
    // them), each share 4 times over (one per channel). The output pixels go
    // by eights; those past the width read the row's start with no share.
    int quads = 0;
    // Exactly three source pixels to each output pixel, the same three shares
    // for all (1920 to 640, the common screen): read by phases instead.
    bool thirds = false;
    std::vector<uint16_t> thirdShares;  // each of the three shares 16 times over
    uint16_t bias = 0;
    std::vector<int> first;
    std::vector<uint16_t> share;
    std::vector<uint16_t> row;  // one row of sums down, then zeros
    // Down: the rows of one output row and their shares, 16 times over.
    std::vector<const uint8_t*> sources;
    std::vector<uint16_t> weights;

    void prepare(int sw, int sh, int w, int h) {
        if (sw == sourceWidth && sh == sourceHeight && w == width && h == height) return;
        sourceWidth = sw;
        sourceHeight = sh;
        width = w;
        height = h;
        const Shares across = sharesOf(sw, w, kAcrossWhole);
        int taps = 1;
        for (int x = 0; x < w; ++x) taps = std::max(taps, static_cast<int>(across.offset[x + 1] - across.offset[x]));
        fits = taps <= kMostTaps;
        if (!fits) return;
        down = sharesOf(sh, h, kDownWhole);
        quads = (taps + 3) / 4;
        thirds = sw == 3 * w && w % 8 == 0;
        bias = static_cast<uint16_t>(128 + taps / 2);
        const size_t padded = (static_cast<size_t>(w) + 7) / 8 * 8;
        const size_t perPixel = static_cast<size_t>(quads) * 16;
        first.assign(padded, 0);
        std::copy(across.first.begin(), across.first.end(), first.begin());
        share.assign(padded * perPixel, 0);
        for (int x = 0; x < w; ++x)
            for (size_t t = across.offset[x]; t < across.offset[x + 1]; ++t) {
                // A whole share (an axis kept as it is) becomes the largest 16-bit one.
                const auto part = static_cast<uint16_t>(std::min<uint32_t>(across.share[t], kAcrossWhole - 1));
                uint16_t* at = share.data() + static_cast<size_t>(x) * perPixel + (t - across.offset[x]) * 4;
                std::fill(at, at + 4, part);
            }
        thirdShares.assign(48, 0);
        if (thirds)
            for (size_t j = 0; j < 3; ++j) std::fill_n(thirdShares.begin() + static_cast<std::ptrdiff_t>(j * 16), 16, share[j * 4]);
        row.assign((static_cast<size_t>(sw) + static_cast<size_t>(quads) * 4) * 4, 0);
        size_t rows = 1;
        for (int y = 0; y < h; ++y) rows = std::max(rows, down.offset[y + 1] - down.offset[y]);
        sources.assign(rows, nullptr);
        weights.assign(rows * 16, 0);
    }
};

// Rows first, 16 values at a time in 16-bit sums; then across that row, eight
// output pixels at a time (by thirds, across the sums while they are still in
// registers). Inlined into one copy per instruction set, as the
// vectors widen with it.
// Where the shrink puts its rows: `row(y)` is where output row y goes, and
// `done(y)` follows once it is there.
struct MatRows {
    cv::Mat& out;
    uint8_t* row(int y) { return out.ptr<uint8_t>(y); }
    [[gnu::always_inline]] void done(int) {}
};

// The rows taken on at once to the JPEG's planes, 4:2:0, as libjpeg's own
// conversion computes them (its fixed-point factors of the JFIF formulas),
// the chroma from the average of each 2x2 block. A pair of rows at a time
// waits in a buffer that stays in the first-level cache, so the shrink's
// output is never written out and read back as pixels. For widths that are
// a multiple of 16 and even heights only.
struct PlaneRows {
    uint8_t* luma;
    uint8_t* blue;  // Cb
    uint8_t* red;   // Cr
    int width;
    uint8_t* pair;  // two rows of width * 4 bytes, with room for eight pixels more each

    uint8_t* row(int y) { return pair + static_cast<size_t>(y & 1) * (static_cast<size_t>(width) + 8) * 4; }

    [[gnu::always_inline]] void done(int y) {
        if ((y & 1) == 0) return;
        using Words = uint32_t __attribute__((vector_size(32)));
        using Ints = int32_t __attribute__((vector_size(32)));
        using Eight = uint8_t __attribute__((vector_size(8)));
        const uint8_t* upper = row(0);
        const uint8_t* lower = row(1);
        uint8_t* lumaUpper = luma + static_cast<size_t>(y - 1) * static_cast<size_t>(width);
        uint8_t* lumaLower = lumaUpper + width;
        const size_t chromaRow = static_cast<size_t>(y / 2) * static_cast<size_t>(width / 2);
        // The helpers take their vectors by reference and are always inlined,
        // so they are built for the caller's instruction set.
        auto channels = [](const Words& pixels, Ints& r, Ints& g, Ints& b) __attribute__((always_inline)) {
            r = __builtin_convertvector((pixels >> 16) & 0xff, Ints);
            g = __builtin_convertvector((pixels >> 8) & 0xff, Ints);
            b = __builtin_convertvector(pixels & 0xff, Ints);
        };
        auto lumaOf = [&](const Words& pixels, uint8_t* to) __attribute__((always_inline)) {
            Ints r, g, b;
            channels(pixels, r, g, b);
            const Eight levels = __builtin_convertvector((19595 * r + 38470 * g + 7471 * b + 32768) >> 16, Eight);
            std::memcpy(to, &levels, sizeof levels);
        };
        for (int x = 0; x < width; x += 16) {
            Words a[2], b[2];
            std::memcpy(a, upper + x * 4, sizeof a);
            std::memcpy(b, lower + x * 4, sizeof b);
            lumaOf(a[0], lumaUpper + x);
            lumaOf(a[1], lumaUpper + x + 8);
            lumaOf(b[0], lumaLower + x);
            lumaOf(b[1], lumaLower + x + 8);
            // Each channel summed over the eight 2x2 blocks of the 16 columns.
            Ints r, g, bl;
            {
                Ints rs[4], gs[4], bs[4];
                channels(a[0], rs[0], gs[0], bs[0]);
                channels(a[1], rs[1], gs[1], bs[1]);
                channels(b[0], rs[2], gs[2], bs[2]);
                channels(b[1], rs[3], gs[3], bs[3]);
                auto blocks = [](const Ints* c, Ints& sums) __attribute__((always_inline)) {
                    const Ints left = c[0] + c[2], right = c[1] + c[3];
                    sums = __builtin_shufflevector(left, right, 0, 2, 4, 6, 8, 10, 12, 14) +
                           __builtin_shufflevector(left, right, 1, 3, 5, 7, 9, 11, 13, 15);
                };
                blocks(rs, r);
                blocks(gs, g);
                blocks(bs, bl);
            }
            // Four pixels' sums: the factors' 16 bits of fraction and 2 more.
            constexpr int32_t kOffset = (128 << 18) + (1 << 17) - 1;
            const Ints cb = (kOffset + 32768 * bl - 11059 * r - 21709 * g) >> 18;
            const Ints cr = (kOffset + 32768 * r - 27439 * g - 5329 * bl) >> 18;
            const Eight cbLevels = __builtin_convertvector(cb, Eight), crLevels = __builtin_convertvector(cr, Eight);
            std::memcpy(blue + chromaRow + x / 2, &cbLevels, sizeof cbLevels);
            std::memcpy(red + chromaRow + x / 2, &crLevels, sizeof crLevels);
        }
    }
};

// The rows of the image in memory, `rows` at least; negative when they will not come.
int32_t reach(const RowFeed* feed, const BgraImage& image, int32_t rows) { return feed != nullptr && *feed ? (*feed)(rows) : image.height; }

template <class Sink>
[[gnu::always_inline]] inline bool shrinkRows(const BgraImage& image, ShrinkPlan& plan, Sink& sink, const RowFeed* feed) {
    using Bytes = uint8_t __attribute__((vector_size(16)));
    using Sums = uint16_t __attribute__((vector_size(32)));
    using Products = uint32_t __attribute__((vector_size(64)));
    using Levels = uint8_t __attribute__((vector_size(32)));
    const Shares& down = plan.down;
    const size_t values = static_cast<size_t>(image.width) * 4;
    uint16_t* row = plan.row.data();
    const int width = plan.width;
    const int* first = plan.first.data();
    const uint16_t* shareData = plan.share.data();
    const uint8_t** sources = plan.sources.data();
    uint16_t* weights = plan.weights.data();
    const Sums bias = Sums{} + plan.bias;
    // By thirds: pixels 3x, 3x + 1 and 3x + 2 of four output pixels each
    // gathered into one vector from halves of the three vectors of sums down
    // that hold those twelve pixels, so no sum needs folding. Their half i holds
    // pixels 2i and 2i + 1 of the twelve.
    const uint16_t* thirdShares = plan.thirdShares.data();
    auto thirdsOf = [&](const Sums* sums, Sums& levels) __attribute__((always_inline)) {
        // Read where they are used: held in registers, they would be
        // widened once and multiplied at 32 bits.
        Sums weight[3];
        std::memcpy(weight, thirdShares, sizeof weight);
        const Sums first = __builtin_shufflevector(sums[0], sums[1], 0, 1, 2, 3, 4, 5, 6, 7, 24, 25, 26, 27, 28, 29, 30, 31);
        const Sums second = __builtin_shufflevector(sums[0], sums[2], 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23);
        const Sums third = __builtin_shufflevector(sums[1], sums[2], 0, 1, 2, 3, 4, 5, 6, 7, 24, 25, 26, 27, 28, 29, 30, 31);
        const Sums phase[3] = {
            __builtin_shufflevector(first, second, 0, 1, 2, 3, 20, 21, 22, 23, 8, 9, 10, 11, 28, 29, 30, 31),
            __builtin_shufflevector(first, third, 4, 5, 6, 7, 16, 17, 18, 19, 12, 13, 14, 15, 24, 25, 26, 27),
            __builtin_shufflevector(second, third, 0, 1, 2, 3, 20, 21, 22, 23, 8, 9, 10, 11, 28, 29, 30, 31)};
        Sums total = bias;
        for (int j = 0; j < 3; ++j) {
            const Products product = __builtin_convertvector(phase[j], Products) * __builtin_convertvector(weight[j], Products);
            total += __builtin_convertvector(product >> 16, Sums);
        }
        levels = total >> 8;
    };
    int32_t arrived = 0;
    for (int y = 0; y < plan.height; ++y) {
        const size_t begin = down.offset[y];
        const size_t count = down.offset[y + 1] - begin;
        if (const int32_t needed = down.first[y] + static_cast<int32_t>(count); needed > arrived) {
            arrived = reach(feed, image, needed);
            if (arrived < needed) return false;
        }
        for (size_t t = 0; t < count; ++t)
            sources[t] = image.pixels + static_cast<size_t>(down.first[y] + static_cast<int>(t)) * static_cast<size_t>(image.stride);
        const uint32_t* shares = down.share.data() + begin;
        for (size_t t = 0; t < count; ++t) std::fill(weights + t * 16, weights + t * 16 + 16, static_cast<uint16_t>(shares[t]));
        // The next output row's new source rows are fetched while this one is
        // summed: a screen grab just written by the X server is rarely in cache.
        const int fresh = down.first[y] + static_cast<int>(count);
        const int nextEnd = y + 1 < plan.height ? down.first[y + 1] + static_cast<int>(down.offset[y + 2] - down.offset[y + 1]) : fresh;
        // Rows yet to arrive are not fetched: the X server may be writing them.
        const size_t ahead = static_cast<size_t>(std::clamp(std::min(nextEnd, arrived) - fresh, 0, 3));
        const uint8_t* aheadRow = image.pixels + static_cast<size_t>(std::min(fresh, image.height - 1)) * static_cast<size_t>(image.stride);
        // A fixed number of rows unrolls into straight code: the common shrinks
        // take two to five source rows per output row.
        size_t k = 0;
        auto down16 = [&]<size_t Rows>(std::integral_constant<size_t, Rows>) __attribute__((always_inline)) {
            // The rows' addresses and shares in registers: the stores into the
            // row could otherwise alias them.
            const uint8_t* from[Rows ? Rows : 1];
            Sums weight[Rows ? Rows : 1];
            for (size_t t = 0; t < Rows; ++t) {
                from[t] = sources[t];
                weight[t] = Sums{} + static_cast<uint16_t>(shares[t]);
            }
            auto sumDown = [&](size_t at, Sums& sum) __attribute__((always_inline)) {
                sum = Sums{};
                for (size_t t = 0; t < (Rows ? Rows : count); ++t) {
                    Bytes bytes;
                    std::memcpy(&bytes, (Rows ? from[t] : sources[t]) + at, sizeof bytes);
                    Sums share;
                    if constexpr (Rows != 0) {
                        share = weight[t];
                    } else {
                        std::memcpy(&share, weights + t * 16, sizeof share);
                    }
                    sum += share * __builtin_convertvector(bytes, Sums);
                }
            };
            if (plan.thirds) {
                // Eight output pixels at a time from 96 bytes of each row, their
                // sums down kept in registers for the pass across.
                uint8_t* target = sink.row(y);
                for (size_t x = 0; k + 96 <= values; k += 96, x += 8) {
                    for (size_t a = 0; a < ahead; ++a) {
                        const uint8_t* next = aheadRow + a * static_cast<size_t>(image.stride) + k;
                        __builtin_prefetch(next);
                        __builtin_prefetch(next + 95);
                    }
                    Sums sums[6];
                    for (size_t i = 0; i < 6; ++i) sumDown(k + i * 16, sums[i]);
                    Sums fours[2];
                    thirdsOf(sums, fours[0]);
                    thirdsOf(sums + 3, fours[1]);
                    const Levels levels = __builtin_convertvector(
                        __builtin_shufflevector(fours[0], fours[1], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                                19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31),
                        Levels);
                    std::memcpy(target + x * 4, &levels, sizeof levels);
                }
                return;
            }
            auto sixteen = [&](size_t at) __attribute__((always_inline)) {
                Sums sum;
                sumDown(at, sum);
                std::memcpy(row + at, &sum, sizeof sum);
            };
            // A cache line at a time, with one fetch ahead per line of each new row.
            for (; k + 64 <= values; k += 64) {
                for (size_t a = 0; a < ahead; ++a) __builtin_prefetch(aheadRow + a * static_cast<size_t>(image.stride) + k);
                sixteen(k);
                sixteen(k + 16);
                sixteen(k + 32);
                sixteen(k + 48);
            }
            for (; k + 16 <= values; k += 16) sixteen(k);
        };
        switch (count) {
        case 1: down16(std::integral_constant<size_t, 1>{}); break;
        case 2: down16(std::integral_constant<size_t, 2>{}); break;
        case 3: down16(std::integral_constant<size_t, 3>{}); break;
        case 4: down16(std::integral_constant<size_t, 4>{}); break;
        case 5: down16(std::integral_constant<size_t, 5>{}); break;
        default: down16(std::integral_constant<size_t, 0>{}); break;
        }
        if (plan.thirds) {
            sink.done(y);
            continue;
        }
        for (; k < values; ++k) {
            uint16_t sum = 0;
            for (size_t t = 0; t < count; ++t) sum = static_cast<uint16_t>(sum + shares[t] * sources[t][k]);
            row[k] = sum;
        }
        uint8_t* target = sink.row(y);
        auto across = [&]<int Quads>(std::integral_constant<int, Quads>) __attribute__((always_inline)) {
            const int n = Quads ? Quads : plan.quads;
            const uint16_t* share = shareData;
            // One pixel's sum, in four parts (one per quad lane). The helpers
            // take their results by reference and are always inlined, so they
            // are built for the caller's instruction set.
            auto sum = [&](int x, Sums& total) __attribute__((always_inline)) {
                const uint16_t* at = row + static_cast<size_t>(first[x]) * 4;
                const uint16_t* weights = share + static_cast<size_t>(x) * static_cast<size_t>(n) * 16;
                total = Sums{};
                for (int q = 0; q < n; ++q) {
                    Sums value;
                    std::memcpy(&value, at + q * 16, sizeof value);
                    Sums weight;
                    std::memcpy(&weight, weights + q * 16, sizeof weight);
                    const Products product = __builtin_convertvector(value, Products) * __builtin_convertvector(weight, Products);
                    total += __builtin_convertvector(product >> 16, Sums);
                }
            };
            // Two pixels' parts folded to [a a b b], in lanes of 4.
            auto pair = [&](int x, Sums& folded) __attribute__((always_inline)) {
                Sums a, b;
                sum(x, a);
                sum(x + 1, b);
                folded = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23) +
                         __builtin_shufflevector(a, b, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
            };
            // Four pixels folded to [a c b d], rounded to levels.
            auto four = [&](int x, Sums& levels) __attribute__((always_inline)) {
                Sums ab, cd;
                pair(x, ab);
                pair(x + 2, cd);
                levels = (__builtin_shufflevector(ab, cd, 0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27) +
                          __builtin_shufflevector(ab, cd, 4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28, 29, 30, 31) + bias) >> 8;
            };
            for (int x = 0; x < width; x += 8) {
                Sums fours[2];
                four(x, fours[0]);
                four(x + 4, fours[1]);
                const Levels levels = __builtin_convertvector(
                    __builtin_shufflevector(fours[0], fours[1], 0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19, 24, 25,
                                            26, 27, 20, 21, 22, 23, 28, 29, 30, 31),
                    Levels);
                if (x + 8 <= width) {
                    std::memcpy(target + x * 4, &levels, sizeof levels);
                } else {
                    std::memcpy(target + x * 4, &levels, static_cast<size_t>(width - x) * 4);
                }
            }
        };
        switch (plan.quads) {
        case 1: across(std::integral_constant<int, 1>{}); break;
        case 2: across(std::integral_constant<int, 2>{}); break;
        default: across(std::integral_constant<int, 0>{}); break;
        }
        sink.done(y);
    }
    return true;
}

template <class Sink>
[[gnu::target("avx2,fma")]] bool shrinkRowsWide(const BgraImage& image, ShrinkPlan& plan, Sink& sink, const RowFeed* feed) {
    return shrinkRows(image, plan, sink, feed);
}
template <class Sink>
bool shrinkRowsPlain(const BgraImage& image, ShrinkPlan& plan, Sink& sink, const RowFeed* feed) {
    return shrinkRows(image, plan, sink, feed);
}

// The plan for this shrink on this thread; null when it is too steep for our own passes.
ShrinkPlan* shrinkPlan(const BgraImage& image, int width, int height) {
    thread_local ShrinkPlan plan;
    plan.prepare(image.width, image.height, width, height);
    return plan.fits ? &plan : nullptr;
}

// False when the feed's rows did not come.
template <class Sink>
bool shrinkInto(const BgraImage& image, ShrinkPlan& plan, Sink& sink, const RowFeed* feed) {
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return wide ? shrinkRowsWide(image, plan, sink, feed) : shrinkRowsPlain(image, plan, sink, feed);
}

// How a shrink of our own went: done, not ours to do (OpenCV or the encoder
// takes it), or given up for rows the feed did not bring.
enum class Shrunk { done, notOurs, lost };

Shrunk outcome(bool complete) { return complete ? Shrunk::done : Shrunk::lost; }

// Not ours when the shrink is too steep for our own passes.
Shrunk shrinkByArea(const BgraImage& image, int width, int height, cv::Mat& out, const RowFeed* feed) {
    ShrinkPlan* plan = shrinkPlan(image, width, height);
    if (plan == nullptr) return Shrunk::notOurs;
    out.create(height, width, CV_8UC4);
    MatRows rows{out};
    return outcome(shrinkInto(image, *plan, rows, feed));
}

bool isShrink(const BgraImage& image, int32_t width, int32_t height) {
    return width <= image.width && height <= image.height && (width < image.width || height < image.height);
}

// Shrinks straight to the encoder's planes; not ours where PlaneRows does not
// apply or the shrink is too steep.
Shrunk shrinkToPlanes(const BgraImage& image, int width, int height, Encoder& encoder, const RowFeed* feed) {
    if (width % 16 != 0 || height % 2 != 0 || !isShrink(image, width, height)) return Shrunk::notOurs;
    ShrinkPlan* plan = shrinkPlan(image, width, height);
    if (plan == nullptr) return Shrunk::notOurs;
    const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
    encoder.planes[0].resize(area);
    encoder.planes[1].resize(area / 4);
    encoder.planes[2].resize(area / 4);
    thread_local std::vector<uint8_t> pair;
    pair.resize((static_cast<size_t>(width) + 8) * 8);
    PlaneRows rows{encoder.planes[0].data(), encoder.planes[1].data(), encoder.planes[2].data(), width, pair.data()};
    return outcome(shrinkInto(image, *plan, rows, feed));
}

bool scaleFed(const BgraImage& image, int32_t width, int32_t height, cv::Mat& out, const RowFeed* feed) {
    if (!usable(image, width, height)) return false;
    const bool shrinking = isShrink(image, width, height);
    if (shrinking) {
        const Shrunk shrunk = shrinkByArea(image, width, height, out, feed);
        if (shrunk != Shrunk::notOurs) return shrunk == Shrunk::done;
    }
    if (reach(feed, image, image.height) < image.height) return false;
    useOpenCvOnCallingThreadOnly();
    const cv::Mat source(image.height, image.width, CV_8UC4, const_cast<uint8_t*>(image.pixels),
                         static_cast<size_t>(image.stride));
    cv::resize(source, out, cv::Size(width, height), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    return true;
}

std::vector<uint8_t> encodeFed(const BgraImage& image, int32_t quality, int32_t width, int32_t height, const RowFeed* feed) {
    if (!usable(image, width, height)) return {};
    useOpenCvOnCallingThreadOnly();
    thread_local Encoder encoder;
    if (encoder.handle == nullptr) return {};
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    int result = -1;
    const Shrunk shrunk = shrinkToPlanes(image, width, height, encoder, feed);
    if (shrunk == Shrunk::lost) return {};
    if (shrunk == Shrunk::done) {
        // libjpeg's colour conversion and chroma averaging are done by then.
        const unsigned char* planes[3] = {encoder.planes[0].data(), encoder.planes[1].data(), encoder.planes[2].data()};
        const int strides[3] = {width, width / 2, width / 2};
        result = tjCompressFromYUVPlanes(encoder.handle, planes, width, strides, height, TJSAMP_420, &jpeg, &size,
                                         std::clamp(quality, 1, 100), TJFLAG_FASTDCT);
    } else {
        const uint8_t* pixels = image.pixels;
        int stride = image.stride;
        if (image.width != width || image.height != height) {
            if (!scaleFed(image, width, height, encoder.scaled, feed)) return {};
            pixels = encoder.scaled.data;
            stride = static_cast<int>(encoder.scaled.step);
        } else if (reach(feed, image, image.height) < image.height) {
            return {};
        }
        result = tjCompress2(encoder.handle, pixels, width, stride, height, TJPF_BGRX, &jpeg, &size, TJSAMP_420,
                             std::clamp(quality, 1, 100), TJFLAG_FASTDCT);
    }
    std::vector<uint8_t> bytes;
    if (result == 0 && jpeg != nullptr) bytes.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    return bytes;
}

}  // namespace

bool scaleImage(const BgraImage& image, int32_t width, int32_t height, cv::Mat& out) {
    return scaleFed(image, width, height, out, nullptr);
}

std::vector<uint8_t> encodeToJpeg(const BgraImage& image, int32_t quality, int32_t width, int32_t height) {
    return encodeFed(image, quality, width, height, nullptr);
}

std::vector<uint8_t> encodeStreamFrame(const BgraImage& grab, cv::Mat& stream, int32_t streamWidth, int32_t streamHeight,
                                       int32_t quality, int32_t width, int32_t height, const RowFeed& feed) {
    if (width == streamWidth && height == streamHeight) return encodeFed(grab, quality, width, height, &feed);
    if (!scaleFed(grab, streamWidth, streamHeight, stream, &feed)) return {};
    return encodeToJpeg(BgraImage{stream.data, streamWidth, streamHeight, static_cast<int32_t>(stream.step)}, quality, width, height);
}

}  // namespace screentap
