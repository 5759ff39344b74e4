#pragma once
// Music with a beat, one sample at a time: on each beat a kick (a low thump
// falling from 120 to 50 Hz, gone in about a tenth of a second) and a click
// (a short 3 kHz tick), over a quieter steady 220 Hz tone that goes on after
// the beat stops. The tone program plays it; tests feed it to the tracker.

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace lumora::testing {

struct BeatSignal {
    double bpm = 120;
    double rate = 48000;
    double firstBeat = 0;                                        // seconds from the first sample
    double stopAfter = std::numeric_limits<double>::infinity();  // no beat from then on
    double kick = 0.7, click = 0.3, tone = 0.2;

    double period() const { return 60 / bpm; }

    float at(std::int64_t index) const {
        constexpr double pi = std::numbers::pi;
        const double t = double(index) / rate;
        double value = tone * std::sin(2 * pi * 220 * t);
        if (t >= firstBeat && t < stopAfter) {
            const double since = std::fmod(t - firstBeat, period());
            if (since < 0.4 && t - since < stopAfter) {
                // The thump's phase: the integral of 50 + 70·e^(−τ/30 ms) Hz.
                const double phase = 2 * pi * (50 * since + 70 * 0.03 * (1 - std::exp(-since / 0.03)));
                value += kick * std::exp(-since / 0.1) * std::sin(phase);
                value += click * std::exp(-since / 0.004) * std::sin(2 * pi * 3000 * since);
            }
        }
        return float(value);
    }
};

}  // namespace lumora::testing
