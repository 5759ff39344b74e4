#pragma once

// The beat of music, from its sound. Every 10 ms the samples give the energy
// of a low band (kicks) and a high band (clicks, snares); the rise of each
// band's log energy, half-wave rectified, less its mean over the 50 ms either
// side, is the onset envelope. Every 100 ms the last 8 s of it give the tempo
// (the lag of the strongest autocorrelation between 60 and 180 beats a
// minute, mildly preferring those near 120) and the phase (the comb at that
// period that collects the most onset strength). A beat is followed only
// while its periodicity stands out clearly and onsets keep landing on it:
// a steady tone, noise or silence has none, and a beat that stops is let go
// of about a second after its last onset.
//
// Time is the feeder's clock: each batch of samples says when its last
// sample was heard, and the samples run on from there at their own rate
// (a gap longer than a quarter second counts as silence).
//
// One thread feeds; any thread reads (beat, pulse). Qt-free.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <span>
#include <vector>

namespace lumora::scenerunner::animation {

class BeatTracker {
public:
    static constexpr double hopSeconds = 0.01;
    static constexpr double windowSeconds = 8;
    static constexpr double minimumBpm = 60, maximumBpm = 180;
    // How clearly the periodicity must stand out (its autocorrelation at the
    // beat's lag against that at none) before the beat is followed.
    static constexpr float minimumConfidence = 0.3f;

    struct Beat {
        double period = 0;                                            // seconds from beat to beat; 0: no steady beat
        double at = 0;                                                // one beat, on the feeder's clock
        double lastHeard = -std::numeric_limits<double>::infinity();  // the last onset heard on the beat
        float confidence = 0;                                         // 0 … 1
        double heardUntil = 0;                                        // when the last sample fed was heard
        double bpm() const { return period > 0 ? 60 / period : 0; }
        // Whether the beat goes on at that time: steady, and an onset on it
        // not longer than about a second before.
        bool steadyAt(double clock) const;
        // 0 between beats … 1 on a beat, a smooth bump a half period wide;
        // 0 without a steady beat at that time.
        float pulse(double clock) const;
    };

    // More of the music, mono at `rate` Hz, its last sample heard at `clock`
    // seconds; non-finite samples count as silence, huge ones as 16 times full
    // scale. A new rate starts over.
    void feed(std::span<const float> samples, int rate, double clock);
    // Forgets everything heard (a new piece of music, the tap stopped).
    void reset();

    Beat beat() const;
    float pulse(double clock) const { return beat().pulse(clock); }

private:
    void hop(float lowEnergy, float highEnergy);
    void analyse();

    // The feeder's state.
    std::mutex feeding_;
    int rate_ = 0;
    std::size_t hopSamples_ = 0;
    bool anchored_ = false;
    double anchor_ = 0;                     // the clock time of the first sample
    std::int64_t samplesHeard_ = 0;         // since the anchor, gaps included
    float low1_ = 0, low2_ = 0, high_ = 0;  // the band filters
    float lowCoefficient_ = 0, highCoefficient_ = 0;
    double lowSum_ = 0, highSum_ = 0;
    std::size_t inHop_ = 0;
    float lastLow_ = -70, lastHigh_ = -70;  // the last hop's log energies (the silence floor at first)
    std::vector<float> rises_;              // the raw onset strength of the last hops, a ring
    std::size_t ringStart_ = 0;
    std::int64_t hops_ = 0;  // hops since the anchor
    int sinceAnalysis_ = 0;
    std::vector<float> envelope_, centred_;  // scratch of the analysis

    mutable std::mutex published_;
    Beat beat_;
};

}  // namespace lumora::scenerunner::animation
