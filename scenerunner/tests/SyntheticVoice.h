#pragma once

// Sound that stands for a speaking voice, for the tests of what the figure
// makes of speech: vowels through formant resonators.

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumora::scenerunner::tests {

namespace voice {
constexpr double rate = 24000;
constexpr double pi = 3.14159265358979323846;
}  // namespace voice

// A two-pole resonance of unit gain at rest: how a formant shapes a voice.
struct Resonator {
    double a, b, c, y1 = 0, y2 = 0;
    Resonator(double frequency, double bandwidth) {
        c = -std::exp(-2 * voice::pi * bandwidth / voice::rate);
        b = 2 * std::exp(-voice::pi * bandwidth / voice::rate) * std::cos(2 * voice::pi * frequency / voice::rate);
        a = 1 - b - c;
    }
    double operator()(double x) {
        const double y = a * x + b * y1 + c * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A vowel of a speaking voice: pulses at the pitch, softened as a throat
// does, through three formants, scaled to `peak`.
inline std::vector<float> vowel(double f1, double f2, double f3, double seconds, double peak = 0.3, double pitch = 120) {
    Resonator r1(f1, 80), r2(f2, 100), r3(f3, 150);
    double tilt = 0;
    std::vector<double> raw;
    const auto count = static_cast<std::size_t>(seconds * voice::rate);
    const double period = voice::rate / pitch;
    double phase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        double x = 0;
        if ((phase += 1) >= period) {
            phase -= period;
            x = 1;
        }
        tilt += 0.05 * (x - tilt);
        raw.push_back(r3(r2(r1(tilt))));
    }
    double top = 1e-9;
    for (double v : raw) top = std::max(top, std::abs(v));
    std::vector<float> out;
    for (double v : raw) out.push_back(static_cast<float>(v * peak / top));
    return out;
}

}  // namespace lumora::scenerunner::tests
