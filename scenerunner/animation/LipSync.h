#pragma once

// The mouth of a speech, from its sound: the samples go through a small bank
// of band filters, every 10 ms the bands give where the first two formants
// lie and how much hiss there is, and from those the frame's mouth shapes are
// scored — open (a), spread (e, i), rounded (o, u), closed lips (m, b, p:
// a short dip inside voiced sound) and the narrow mouth of hissing sounds —
// with rest in silence. The two strongest are blended, scaled by loudness,
// eased in and out (quick to open, slower to close), and written onto the
// jaw and mouth channels; brows and cheeks rise a little on stressed frames.
// The samples are there before they are heard, so a frame is settled once
// 100 ms of sound after it have arrived (or the speech is complete), which is
// what lets a dip be told from a pause. Qt-free; one thread at a time.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "scenerunner/rig/Rig.h"

namespace lumora::scenerunner::animation {

using Face = std::array<float, rig::faceFloats>;

class LipSync {
public:
    static constexpr double sampleRate = 24000;
    static constexpr std::size_t hop = 240;  // 10 ms
    static constexpr double frameSeconds = double(hop) / sampleRate;

    enum class Shape { rest, open, spread, rounded, closed, narrow };

    LipSync();

    // More of the speech's sound, 24 kHz mono; non-finite samples count as silence.
    void append(std::span<const float> samples);
    // No more sound: the last frames settle.
    void complete();
    // Back to an empty speech.
    void reset();

    // The mouth at this many seconds after the speech's first sample: the
    // channels `written()` names, eased between settled frames; rest before
    // the start and after the end; the last settled frame while the sound
    // after it has not come yet.
    Face faceAt(double seconds) const;
    // The two strongest shapes of the settled frame at that time (rest twice in silence).
    std::array<Shape, 2> shapesAt(double seconds) const;
    // Which channels the mouth writes: nothing else may write them while it speaks.
    static const std::array<bool, rig::faceFloats>& written();
    // Settled frames so far.
    std::size_t settledFrames() const { return settled_.size(); }

private:
    struct Measure {
        float decibels = -120;   // mean square against full scale
        float firstFormant = 0;  // Hz, the weighted centre of the low bands
        float front = 0;         // energy of 1.7–3.6 kHz against 0.7–1.45 kHz
        float hiss = 0;          // share of energy above 4 kHz
    };
    struct Settled {
        std::array<float, 6> weights{};  // by Shape, the two strongest only
        std::array<Shape, 2> strongest{Shape::rest, Shape::rest};
        Face face{};  // eased
    };
    // A band-pass biquad (b1 = 0) twice over, for skirts steep enough that
    // the loud low bands do not spill into the high ones.
    struct Band {
        double b0 = 0, b2 = 0, a1 = 0, a2 = 0;
        struct Section {
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        };
        std::array<Section, 2> sections{};
        double energy = 0;
    };

    void measureFrame();
    void settle(bool all);
    Settled shapeFrame(std::size_t index) const;

    std::vector<Band> bands_;
    double previous_ = 0;  // the last sample, for the lift
    std::size_t inFrame_ = 0;
    double frameSquares_ = 0;
    std::vector<Measure> measures_;
    std::vector<Settled> settled_;
    Face eased_{};
    float loudnessMean_ = -40;
    bool complete_ = false;
};

}  // namespace lumora::scenerunner::animation
