#pragma once
// Shared by the screentap tests: debug lines caught from the module, JPEG
// decoding, and pictures to capture.

#include <turbojpeg.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/screentap/CaptureSupport.h"

namespace screentap::testing {

class DebugLines {
public:
    // Catches the lines from now on (earlier ones are dropped).
    static void install() {
        {
            std::lock_guard lock(mutex());
            lines().clear();
        }
        g_debugCallback = &DebugLines::receive;
    }
    static std::vector<std::string> all() {
        std::lock_guard lock(mutex());
        return lines();
    }
    static bool contains(const std::string& needle) {
        for (const auto& line : all()) {
            if (line.find(needle) != std::string::npos) return true;
        }
        return false;
    }
    static size_t count(const std::string& needle) {
        size_t n = 0;
        for (const auto& line : all()) n += line.find(needle) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    static void receive(const char* line) {
        std::lock_guard lock(mutex());
        lines().emplace_back(line);
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
};

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
};

inline Decoded decodeJpeg(const uint8_t* data, size_t size) {
    Decoded out;
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &out.width, &out.height, &subsampling,
                            &colorspace) == 0) {
        out.bgra.resize(static_cast<size_t>(out.width) * out.height * 4);
        if (tjDecompress2(handle, data, static_cast<unsigned long>(size), out.bgra.data(), out.width, 0, out.height,
                          TJPF_BGRX, 0) != 0) {
            out = {};
        }
    }
    tjDestroy(handle);
    return out;
}

// Four solid quadrants: red, green / blue, white (top row first).
inline std::vector<uint8_t> quadrants(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            const uint8_t b = bottom ? 255 : 0;
            const uint8_t g = (!bottom && right) || (bottom && right) ? 255 : 0;
            const uint8_t r = (!bottom && !right) || (bottom && right) ? 255 : 0;
            p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
        }
    }
    return pixels;
}

// Mean of one channel (0 blue, 1 green, 2 red) over a block.
inline double blockMean(const Decoded& image, int x0, int y0, int x1, int y1, int channel) {
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) sum += image.bgra[(static_cast<size_t>(y) * image.width + x) * 4 + channel];
    }
    return sum / ((x1 - x0) * (y1 - y0));
}

// Polls (bounded) for something no callback announces.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The astronaut fixture as BGRA.
inline Decoded astronaut() {
    FILE* file = std::fopen(SCREENTAP_FIXTURES "/astronaut-320.jpg", "rb");
    if (file == nullptr) return {};
    std::vector<uint8_t> bytes(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return decodeJpeg(bytes.data(), bytes.size());
}

}  // namespace screentap::testing
