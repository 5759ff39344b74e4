/*
 * Turns speech samples into mouth shapes and face channel values, frame by frame. append() filters
 * each sample into bands and sums their energy; once a frame is full, measureFrame() boils the
 * sums down to loudness and three spectral figures. settle() takes the measures in order, has
 * shapeFrame() weigh the shapes from a frame and its neighbours, and eases the face on from the
 * one before, so a frame is settled once. complete() flushes what is left, after which sound is
 * ignored until reset(). faceAt() and shapesAt() only read settled frames.
 */
#include "LipSync.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "Channel.h"
#include "scenerunner/rig/Names.h"

namespace lumora::scenerunner::animation {

namespace {

// Band centres in Hz: dense where the first two formants move.
constexpr std::array<double, 17> centres = {200,  300,  400,  550,  700,  850,  1000, 1200, 1450,
                                            1750, 2100, 2500, 3000, 3600, 4500, 5600, 7000};
constexpr double quality = 2.5;
// A frame settles once this many frames after it have arrived.
constexpr std::size_t lookahead = 10;
// Below this a frame is silence; above `voiced` it is sound the lips shape.
constexpr float silentDecibels = -50;
// Sound between the two limits still moves the mouth, but neither raises the brows nor counts as
// the voice around a closure.
constexpr float voicedDecibels = -40;
// After the last sound the mouth gets this many silent frames to close.
constexpr std::size_t closingFrames = 20;
// Easing time constants, in seconds.
constexpr double attackSeconds = 0.02;
constexpr double releaseSeconds = 0.06;

// What each shape writes, in its full strength.
struct Target {
    std::string_view name;
    float weight;
};
// One row per shape, indexed by its enum value; rest has none and so moves nothing. Shapes may
// share a channel such as jawOpen: settle() adds their parts.
const std::array<std::vector<std::pair<std::size_t, float>>, 6>& shapeTargets() {
    static const auto table = [] {
        const auto make = [](std::initializer_list<Target> targets) {
            std::vector<std::pair<std::size_t, float>> out;
            for (const auto& t : targets) out.emplace_back(channel(t.name), t.weight);
            return out;
        };
        std::array<std::vector<std::pair<std::size_t, float>>, 6> result;
        result[std::size_t(LipSync::Shape::open)] = make({{"jawOpen", 0.65f},
                                                          {"mouthLowerDownLeft", 0.35f},
                                                          {"mouthLowerDownRight", 0.35f},
                                                          {"mouthUpperUpLeft", 0.15f},
                                                          {"mouthUpperUpRight", 0.15f}});
        result[std::size_t(LipSync::Shape::spread)] = make({{"jawOpen", 0.2f},
                                                            {"mouthStretchLeft", 0.45f},
                                                            {"mouthStretchRight", 0.45f},
                                                            {"mouthSmileLeft", 0.2f},
                                                            {"mouthSmileRight", 0.2f},
                                                            {"mouthUpperUpLeft", 0.1f},
                                                            {"mouthUpperUpRight", 0.1f}});
        result[std::size_t(LipSync::Shape::rounded)] = make({{"jawOpen", 0.25f}, {"mouthFunnel", 0.55f}, {"mouthPucker", 0.6f}});
        result[std::size_t(LipSync::Shape::closed)] =
            make({{"mouthClose", 0.3f}, {"mouthPressLeft", 0.5f}, {"mouthPressRight", 0.5f}, {"mouthRollLower", 0.2f}});
        result[std::size_t(LipSync::Shape::narrow)] = make({{"jawOpen", 0.12f},
                                                            {"mouthStretchLeft", 0.25f},
                                                            {"mouthStretchRight", 0.25f},
                                                            {"mouthUpperUpLeft", 0.2f},
                                                            {"mouthUpperUpRight", 0.2f}});
        return result;
    }();
    return table;
}

// Stress lifts these a little.
const std::vector<std::pair<std::size_t, float>>& stressTargets() {
    static const std::vector<std::pair<std::size_t, float>> table = {{channel("browInnerUp"), 0.3f},
                                                                     {channel("browOuterUpLeft"), 0.2f},
                                                                     {channel("browOuterUpRight"), 0.2f},
                                                                     {channel("cheekSquintLeft"), 0.15f},
                                                                     {channel("cheekSquintRight"), 0.15f}};
    return table;
}

float clamp01(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

}  // namespace

// Band-pass biquads with a gain of 1 at the centre. Their b1 is zero and so not stored. The top
// centre, 7000 Hz, needs a sampleRate above 14000 Hz.
LipSync::LipSync() {
    for (const double centre : centres) {
        const double w0 = 2 * std::numbers::pi * centre / sampleRate;
        const double alpha = std::sin(w0) / (2 * quality);
        const double a0 = 1 + alpha;
        Band band;
        band.b0 = alpha / a0;
        band.b2 = -alpha / a0;
        band.a1 = -2 * std::cos(w0) / a0;
        band.a2 = (1 - alpha) / a0;
        bands_.push_back(band);
    }
}

const std::array<bool, rig::faceFloats>& LipSync::written() {
    static const auto mask = [] {
        std::array<bool, rig::faceFloats> result{};
        for (const auto& targets : shapeTargets())
            for (const auto& [c, w] : targets) result[c] = true;
        for (const auto& [c, w] : stressTargets()) result[c] = true;
        return result;
    }();
    return mask;
}

// Clears the filters' memory but keeps their coefficients, which only the constructor works out.
void LipSync::reset() {
    for (auto& band : bands_) {
        band.sections = {};
        band.energy = 0;
    }
    previous_ = 0;
    inFrame_ = 0;
    frameSquares_ = 0;
    measures_.clear();
    settled_.clear();
    eased_ = {};
    loudnessMean_ = -40;
    complete_ = false;
}

void LipSync::append(std::span<const float> samples) {
    if (complete_) return;
    for (float raw : samples) {
        // The filters feed their output back, so a single NaN let in would stay in them for good.
        const double x = std::isfinite(raw) ? std::clamp(double(raw), -4.0, 4.0) : 0.0;
        frameSquares_ += x * x;
        // Lifted 6 dB an octave, as speech analysis does, so the second
        // formant stands out of the first's slope.
        const double lifted = x - 0.95 * previous_;
        previous_ = x;
        for (auto& band : bands_) {
            double y = lifted;
            for (auto& section : band.sections) {
                const double out = band.b0 * y + band.b2 * section.x2 - band.a1 * section.y1 - band.a2 * section.y2;
                section.x2 = section.x1;
                section.x1 = y;
                section.y2 = section.y1;
                section.y1 = out;
                y = out;
            }
            band.energy += y * y;
        }
        if (++inFrame_ == hop) measureFrame();
    }
    settle(false);
}

void LipSync::complete() {
    if (complete_) return;
    if (inFrame_ > 0) {
        // The last part-frame, padded with silence.
        const std::vector<float> pad(hop - inFrame_, 0.0f);
        // Fills the frame exactly, so append() measures it. This has to come before complete_ is
        // set, or append() would turn the padding away.
        append(pad);
    }
    complete_ = true;
    // Without these, faceAt() would drop from the face of the last sound straight to an empty one.
    for (std::size_t i = 0; i < closingFrames; ++i) measures_.push_back({});
    settle(true);
}

void LipSync::measureFrame() {
    Measure m;
    const double meanSquare = frameSquares_ / double(hop);
    // The small term keeps the logarithm finite: pure silence reads −120 dB, a mean square of 0.01
    // reads −20.
    m.decibels = static_cast<float>(10 * std::log10(meanSquare + 1e-12));
    double low = 0, lowLog = 0, middle = 0, high = 0, hiss = 0, all = 0;
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        const double e = bands_[b].energy / double(hop);
        all += e;
        if (centres[b] <= 1000) {
            low += e;
            // Averaged over log frequency, weighted by energy: equal energy at 400 and 850 Hz
            // alone would give about 583 Hz, their geometric mean.
            lowLog += e * std::log(centres[b]);
        }
        if (centres[b] >= 700 && centres[b] <= 1450) middle += e;
        if (centres[b] >= 1750 && centres[b] <= 3600) high += e;
        if (centres[b] >= 4500) hiss += e;
        bands_[b].energy = 0;
    }
    m.firstFormant = low > 0 ? static_cast<float>(std::exp(lowLog / low)) : 0.0f;
    m.front = middle > 0 ? static_cast<float>(high / middle) : 0.0f;
    m.hiss = all > 0 ? static_cast<float>(hiss / all) : 0.0f;
    measures_.push_back(m);
    inFrame_ = 0;
    frameSquares_ = 0;
}

LipSync::Settled LipSync::shapeFrame(std::size_t index) const {
    Settled out;
    const Measure& m = measures_[index];
    std::array<double, 6> score{};
    // A dip inside voiced sound is the lips closing on a stop or a nasal.
    const auto loudestWithin = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
        float loudest = -120;
        for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(from, 0);
             i <= std::min<std::ptrdiff_t>(to, std::ptrdiff_t(measures_.size()) - 1); ++i)
            loudest = std::max(loudest, measures_[std::size_t(i)].decibels);
        return loudest;
    };
    const auto i = std::ptrdiff_t(index);
    const float before = loudestWithin(i - 12, i - 1);
    const float after = loudestWithin(i + 1, i + 12);
    // The quieter side decides, so there must be voice on both: the start and end of speech do not
    // pass for closed lips. With −20 dB before and −25 after, the frame has to lie below −37 to
    // count.
    const float around = std::min(before, after);
    double amount = 0;
    if (around > voicedDecibels && m.decibels < around - 12) {
        score[std::size_t(Shape::closed)] = 1;
        amount = 1;
    } else if (m.decibels >= silentDecibels) {
        // 450 Hz or less gives 0 and 700 or more gives 1 once clamped; 575 gives 0.5.
        const double openness = (m.firstFormant - 450.0) / (700.0 - 450.0);
        // Measured on a log scale from a ratio of 0.05 to one of 1, with about 0.22 halfway. The
        // floor of 1e-6 keeps a ratio of 0 out of the logarithm.
        const double frontness = (std::log10(std::max(m.front, 1e-6f)) - std::log10(0.05)) / (std::log10(1.0) - std::log10(0.05));
        const double o = clamp01(openness), f = clamp01(frontness), n = clamp01((m.hiss - 0.25) / 0.35);
        score[std::size_t(Shape::open)] = o * (1 - n);
        // An open front sound keeps half its spread: with o = f = 1 and no hiss the scores are 1
        // and 0.5, so two thirds go to open and one third to spread.
        score[std::size_t(Shape::spread)] = std::max((1 - o) * f, 0.5 * o * f) * (1 - n);
        score[std::size_t(Shape::rounded)] = (1 - o) * (1 - f) * (1 - n);
        score[std::size_t(Shape::narrow)] = n;
        // From 0.35 at −50 dB to 1 at −20, so quiet speech still moves the mouth.
        amount = 0.35 + 0.65 * clamp01((m.decibels - silentDecibels) / 30.0);
    }
    // The two strongest, shared out by their scores.
    std::array<std::size_t, 6> order{};
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return score[a] != score[b] ? score[a] > score[b] : a < b; });
    const double sum = score[order[0]] + score[order[1]];
    // Silence has no scores and sets no weights, which lets the face relax in settle().
    if (sum > 0 && amount > 0) {
        for (std::size_t k = 0; k < 2; ++k) {
            if (score[order[k]] <= 0) continue;
            out.weights[order[k]] = static_cast<float>(amount * score[order[k]] / sum);
            out.strongest[k] = Shape(order[k]);
        }
    }
    return out;
}

void LipSync::settle(bool all) {
    // The share of the remaining way covered in one frame. Taken from the frame's length, it keeps
    // the easing times the same if that length changes.
    const double attack = 1 - std::exp(-frameSeconds / attackSeconds);
    const double release = 1 - std::exp(-frameSeconds / releaseSeconds);
    while (settled_.size() < measures_.size() && (all || measures_.size() > settled_.size() + lookahead)) {
        const std::size_t index = settled_.size();
        Settled frame = shapeFrame(index);
        Face target{};
        for (std::size_t s = 0; s < frame.weights.size(); ++s)
            for (const auto& [c, w] : shapeTargets()[s]) target[c] += frame.weights[s] * w;
        const Measure& m = measures_[index];
        if (m.decibels > voicedDecibels) {
            // Nothing up to 4 dB above the running mean, full at 12 above. The mean takes in this
            // frame only afterwards, so a frame is judged against the speech before it.
            const float stress = clamp01((m.decibels - loudnessMean_ - 4) / 8.0);
            for (const auto& [c, w] : stressTargets()) target[c] += stress * w;
            // The speech's usual loudness, over about a second of voiced frames.
            loudnessMean_ += 0.01f * (m.decibels - loudnessMean_);
        }
        for (std::size_t c = 0; c < target.size(); ++c) {
            const float t = std::min(target[c], 1.0f);
            // eased_ carries over from frame to frame, so frames must be taken in order, each just
            // once.
            eased_[c] += static_cast<float>((t > eased_[c] ? attack : release) * (t - eased_[c]));
        }
        frame.face = eased_;
        settled_.push_back(frame);
    }
}

Face LipSync::faceAt(double seconds) const {
    if (!(seconds >= 0) || settled_.empty()) return {};
    const double position = seconds / frameSeconds;
    const auto index = static_cast<std::size_t>(position);
    // Blending needs a next frame. Until complete() the last settled face is held for a reader
    // ahead of the sound; after it the speech is over and the face is empty.
    if (index + 1 >= settled_.size()) return complete_ ? Face{} : settled_.back().face;
    const auto t = static_cast<float>(position - double(index));
    Face out;
    for (std::size_t c = 0; c < out.size(); ++c)
        out[c] = settled_[index].face[c] + t * (settled_[index + 1].face[c] - settled_[index].face[c]);
    return out;
}

// The shapes as chosen, without blending or easing, so they change at once while faceAt() lags a
// little. Past the settled frames the answer is rest, complete or not.
std::array<LipSync::Shape, 2> LipSync::shapesAt(double seconds) const {
    if (!(seconds >= 0)) return {Shape::rest, Shape::rest};
    const auto index = static_cast<std::size_t>(seconds / frameSeconds);
    if (index >= settled_.size()) return {Shape::rest, Shape::rest};
    return settled_[index].strongest;
}

}  // namespace lumora::scenerunner::animation
