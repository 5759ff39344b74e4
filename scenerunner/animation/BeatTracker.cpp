#include "BeatTracker.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace lumora::scenerunner::animation {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr std::size_t windowHops = std::size_t(BeatTracker::windowSeconds / BeatTracker::hopSeconds);
// Half the envelope: enough periods at the slowest tempo to tell a beat from chance.
constexpr std::size_t leastHops = windowHops / 2;
constexpr int hopsPerAnalysis = 10;
constexpr int localMeanHops = 5;  // either side
constexpr double lowHz = 150, highHz = 2000;
constexpr float floorDecibels = -70;  // quieter than this is silence
constexpr float deadDecibels = 1;
constexpr double gapSeconds = 0.25;   // samples missing this long count as silence
constexpr double onBeatShare = 0.15;  // an onset this close to the grid (in periods) is on the beat

float decibels(double meanSquare) { return float(10 * std::log10(std::max(meanSquare, 1e-7))); }

// Parabolic peak offset (−0.5 … 0.5) through three neighbouring values.
double peakOffset(double before, double at, double after) {
    const double curve = before - 2 * at + after;
    if (!(curve < 0)) return 0;
    return std::clamp(0.5 * (before - after) / curve, -0.5, 0.5);
}

}  // namespace

bool BeatTracker::Beat::steadyAt(double clock) const {
    if (!(period > 0) || confidence < minimumConfidence || !std::isfinite(clock)) return false;
    return clock - lastHeard <= std::max(1.0, period + 0.35);
}

float BeatTracker::Beat::pulse(double clock) const {
    if (!steadyAt(clock)) return 0;
    const double u = (clock - at) / period;
    const double distance = std::abs(u - std::round(u));  // 0 … 0.5 periods from the nearest beat
    if (distance >= 0.25) return 0;
    const double c = std::cos(2 * pi * distance);
    return float(c * c);
}

void BeatTracker::reset() {
    std::lock_guard feeding(feeding_);
    rate_ = 0;
    anchored_ = false;
    samplesHeard_ = 0;
    low1_ = low2_ = high_ = 0;
    lowSum_ = highSum_ = 0;
    inHop_ = 0;
    lastLow_ = lastHigh_ = floorDecibels;
    rises_.clear();
    ringStart_ = 0;
    hops_ = 0;
    sinceAnalysis_ = 0;
    std::lock_guard published(published_);
    beat_ = {};
}

BeatTracker::Beat BeatTracker::beat() const {
    std::lock_guard published(published_);
    return beat_;
}

void BeatTracker::feed(std::span<const float> samples, int rate, double clock) {
    if (rate < 4000 || rate > 768000 || !std::isfinite(clock)) return;
    if (rate != rate_) {
        reset();
        std::lock_guard feeding(feeding_);
        rate_ = rate;
        hopSamples_ = std::size_t(rate) / 100;
        lowCoefficient_ = float(1 - std::exp(-2 * pi * lowHz / rate));
        highCoefficient_ = float(1 - std::exp(-2 * pi * highHz / rate));
    }
    std::lock_guard feeding(feeding_);
    const double hopDuration = double(hopSamples_) / rate_;
    if (!anchored_) {
        anchor_ = clock - double(samples.size()) / rate_;
        anchored_ = true;
    } else {
        // Sound that never came (the player stalled, the tap lost some) is silence.
        const double gap = clock - (anchor_ + double(samplesHeard_ + std::int64_t(samples.size())) / rate_);
        if (gap > gapSeconds) {
            const auto missing = std::int64_t(gap / hopDuration);
            for (std::int64_t i = 0; i < std::min<std::int64_t>(missing, windowHops); ++i) hop(0, 0);
            hops_ += std::max<std::int64_t>(0, missing - std::int64_t(windowHops));
            samplesHeard_ += missing * std::int64_t(hopSamples_) - std::int64_t(inHop_);
            inHop_ = 0;
            lowSum_ = highSum_ = 0;
        }
    }
    for (const float sample : samples) {
        // Full scale is 1; far past it a float filter would overflow and stay not-a-number.
        const float v = std::isfinite(sample) ? std::clamp(sample, -16.0f, 16.0f) : 0.0f;
        // Two one-pole low passes keep the kick; what a third one leaves above 2 kHz, the clicks.
        low1_ += lowCoefficient_ * (v - low1_);
        low2_ += lowCoefficient_ * (low1_ - low2_);
        high_ += highCoefficient_ * (v - high_);
        const float above = v - high_;
        lowSum_ += double(low2_) * low2_;
        highSum_ += double(above) * above;
        if (++inHop_ == hopSamples_) {
            hop(float(lowSum_ / double(hopSamples_)), float(highSum_ / double(hopSamples_)));
            lowSum_ = highSum_ = 0;
            inHop_ = 0;
        }
    }
    samplesHeard_ += std::int64_t(samples.size());
    std::lock_guard published(published_);
    beat_.heardUntil = anchor_ + double(samplesHeard_) / rate_;
}

void BeatTracker::hop(float lowEnergy, float highEnergy) {
    const float low = decibels(lowEnergy), high = decibels(highEnergy);
    // The first decibel of a rise is not an onset: a steady tone's energy ripples that much from hop to hop.
    const float rise = std::max(0.0f, low - lastLow_ - deadDecibels) + std::max(0.0f, high - lastHigh_ - deadDecibels);
    lastLow_ = low;
    lastHigh_ = high;
    if (rises_.size() < windowHops) rises_.push_back(rise);
    else {
        rises_[ringStart_] = rise;
        ringStart_ = (ringStart_ + 1) % windowHops;
    }
    ++hops_;
    if (++sinceAnalysis_ >= hopsPerAnalysis) {
        sinceAnalysis_ = 0;
        analyse();
    }
}

void BeatTracker::analyse() {
    const std::size_t n = rises_.size();
    Beat found;
    if (n < leastHops) {
        std::lock_guard published(published_);
        found.heardUntil = beat_.heardUntil;
        beat_ = found;
        return;
    }
    const double hopDuration = double(hopSamples_) / rate_;
    // The envelope in order, each rise less its local mean, rectified, then lightly smoothed.
    envelope_.resize(n);
    centred_.resize(n);
    for (std::size_t i = 0; i < n; ++i) centred_[i] = rises_[(ringStart_ + i) % n];
    double running = 0;
    std::size_t from = 0, to = 0;  // the local window [from, to)
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t wantFrom = i >= localMeanHops ? i - localMeanHops : 0;
        const std::size_t wantTo = std::min(n, i + localMeanHops + 1);
        while (to < wantTo) running += centred_[to++];
        while (from < wantFrom) running -= centred_[from++];
        envelope_[i] = std::max(0.0f, centred_[i] - float(running / double(to - from)));
    }
    for (std::size_t i = 0; i < n; ++i) {
        const float before = i > 0 ? envelope_[i - 1] : envelope_[i], after = i + 1 < n ? envelope_[i + 1] : envelope_[i];
        centred_[i] = 0.25f * before + 0.5f * envelope_[i] + 0.25f * after;
    }
    envelope_.swap(centred_);  // envelope_: the smoothed onset strength
    const double mean = std::accumulate(envelope_.begin(), envelope_.end(), 0.0) / double(n);
    for (std::size_t i = 0; i < n; ++i) centred_[i] = float(envelope_[i] - mean);
    double energy = 0;
    for (const float x : centred_) energy += double(x) * x;
    energy /= double(n);

    // A mean rise of a hundredth of a decibel a hop is no music to follow.
    if (mean > 0.01 && energy > 0) {
        const auto lagOf = [&](double bpm) { return 60 / bpm / hopDuration; };
        const auto shortest = std::size_t(std::floor(lagOf(maximumBpm))), longest = std::size_t(std::ceil(lagOf(minimumBpm)));
        std::vector<double> correlation(longest + 2, 0.0);
        for (std::size_t lag = shortest - 1; lag <= longest + 1 && lag < n; ++lag) {
            // Four sums side by side: the loop runs on the vector unit.
            float sums[4] = {0, 0, 0, 0};
            std::size_t i = lag;
            for (; i + 4 <= n; i += 4)
                for (std::size_t k = 0; k < 4; ++k) sums[k] += centred_[i + k] * centred_[i + k - lag];
            double sum = double(sums[0]) + sums[1] + sums[2] + sums[3];
            for (; i < n; ++i) sum += double(centred_[i]) * centred_[i - lag];
            correlation[lag] = sum / double(n - lag) / energy;
        }
        std::size_t best = 0;
        double bestScore = -1;
        for (std::size_t lag = shortest; lag <= longest; ++lag) {
            const double bpm = 60 / (double(lag) * hopDuration);
            // A mild preference for tempi near 120: of a beat and its double, the likelier.
            const double octaves = std::log2(bpm / 120);
            const double score = correlation[lag] * std::exp(-0.5 * octaves * octaves);
            if (score > bestScore) {
                bestScore = score;
                best = lag;
            }
        }
        const double lag = double(best) + peakOffset(correlation[best - 1], correlation[best], correlation[best + 1]);
        found.confidence = float(std::clamp(correlation[best], 0.0, 1.0));
        if (found.confidence >= minimumConfidence) {
            // The phase: the comb of that period through the envelope that gathers most, recent beats counting more.
            const double olderBeat = std::exp(-lag * hopDuration / 4.0);  // 4 s to count e⁻¹ as much
            const auto comb = [&](double offset) {
                double sum = 0, weights = 0, weight = std::exp(-offset * hopDuration / 4.0);
                for (double at = double(n - 1) - offset; at >= 0; at -= lag, weight *= olderBeat) {
                    sum += weight * envelope_[std::size_t(std::lround(at))];
                    weights += weight;
                }
                return weights > 0 ? sum / weights : 0.0;
            };
            const auto steps = std::size_t(std::ceil(lag));
            std::vector<double> scores(steps);
            for (std::size_t offset = 0; offset < steps; ++offset) scores[offset] = comb(double(offset));
            const auto top = std::size_t(std::max_element(scores.begin(), scores.end()) - scores.begin());
            const double strength = scores[top];
            const double offset =
                double(top) + peakOffset(scores[(top + steps - 1) % steps], strength, scores[(top + 1) % steps]);
            const double beatHop = double(n - 1) - offset;   // in the envelope
            const double first = double(hops_) - double(n);  // the envelope's first hop, since the anchor
            const auto clockOf = [&](double hop) { return anchor_ + (first + hop + 0.5) * hopDuration; };
            found.period = lag * hopDuration;
            found.at = clockOf(beatHop);
            // The latest onset that lands on the grid.
            for (std::size_t i = n; i-- > 0;) {
                const double u = (double(i) - beatHop) / lag;
                if (envelope_[i] >= 0.3 * strength && std::abs(u - std::round(u)) <= onBeatShare) {
                    found.lastHeard = clockOf(double(i));
                    break;
                }
            }
        }
    }
    std::lock_guard published(published_);
    found.heardUntil = beat_.heardUntil;
    beat_ = found;
}

}  // namespace lumora::scenerunner::animation
