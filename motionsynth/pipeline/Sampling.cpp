/*
 * Supplies the numerical steps around the generation models. Starting noise comes from a pre-drawn
 * table or the generator, integrateDenoiser then carries it from time 0.001 to 1 in Euler steps,
 * and style weights and token indices are turned into model input vectors. The noise cursor and
 * the generator belong to the caller and carry over between calls, so the order of draws affects
 * later results. The timing helpers add elapsed time to a caller's record.
 */
#include "motionsynth/pipeline/Sampling.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace lum::pipeline {

namespace {

constexpr size_t kEmbedding = 256;
constexpr size_t kRows = 1025;
constexpr size_t kMaxStyles = 8;

}  // namespace

int32_t denoiseSteps(int32_t configured) { return configured > 0 ? configured : 4; }

float denoiseTime(int32_t k, int32_t steps) {
    // The end point is returned exactly, free of rounding. With 4 steps the times are 0.001,
    // 0.25075, 0.5005, 0.75025 and 1, so each dt is about 0.24975.
    if (k >= steps) return 1.0f;
    return std::fma(float(k) / float(steps), 0.999f, 0.001f);
}

void eulerUpdate(std::span<float> x, std::span<const float> v, float dt) {
    const size_t count = std::min(x.size(), v.size());
    for (size_t e = 0; e < count; ++e) x[e] = std::fma(dt, v[e], x[e]);
}

// The inputs are passed unchanged to each run, so they must refer to the x and t updated here.
// Output 0 must hold at least as many values as x.
bool integrateDenoiser(ModelSession& denoiser, std::span<const InputF> inputs, TensorF& x, TensorF& t, int32_t steps,
                       const std::atomic<bool>& abort) {
    for (int32_t k = 0; k < steps; ++k) {
        // The flag is read between runs, so a run in progress finishes first. After an abort x is
        // left partly integrated.
        if (abort.load()) return false;
        t.data.assign(1, denoiseTime(k, steps));
        denoiser.run_bound(inputs, {});
        eulerUpdate(x.data, {denoiser.get_bound_output(0), x.data.size()}, denoiseTime(k + 1, steps) - denoiseTime(k, steps));
    }
    return true;
}

bool hasRolloutTokens(std::span<const int64_t> hubert, std::span<const int64_t> beats, int32_t rollouts) {
    // Rejecting non-positive counts first keeps a negative one from becoming a huge size_t. Three
    // rollouts need 54 tokens in each stream.
    if (rollouts < 1) return false;
    const size_t needed = 18 * size_t(rollouts);
    return hubert.size() >= needed && beats.size() >= needed;
}

float NormalDraw::next(std::mt19937& generator) {
    if (cached_) {
        const float value = *cached_;
        cached_.reset();
        return value;
    }
    float u1, u2, s;
    // Points outside the unit circle are redrawn, and s = 0 is excluded because its logarithm is
    // not finite. Each try uses two generator outputs, so the number consumed varies. Draws of
    // 0.75 and 0.5 give u1 = 0.5, u2 = 0, s = 0.25 and a returned value of about 1.665.
    do {
        const float c1 = float(double(generator()) / 4294967296.0);
        const float c2 = float(double(generator()) / 4294967296.0);
        u1 = std::fma(2.0f, c1, -1.0f);
        u2 = std::fma(2.0f, c2, -1.0f);
        s = std::fma(u1, u1, u2 * u2);
    } while (s > 1.0f || s == 0.0f);
    const float f = std::sqrt(-2.0f * std::log(s) / s);
    cached_ = u2 * f;
    return u1 * f;
}

void startingNoise(bool tablesValid, const std::vector<float>& table, uint64_t& cursor, std::mt19937& generator,
                   std::span<float> out) {
    // Testing the cursor first keeps the subtraction from wrapping. With 100 values, cursor 90 and
    // 20 wanted, the generator fills the whole output and the cursor stays at 90.
    if (tablesValid && cursor <= table.size() && table.size() - cursor >= out.size()) {
        std::copy_n(table.begin() + std::ptrdiff_t(cursor), out.size(), out.begin());
        cursor += out.size();
        return;
    }
    NormalDraw draw;
    for (float& value : out) value = draw.next(generator);
}

void buildStyleVector(int32_t defaultStyle, std::span<const StyleWeight> entries, std::span<float> out) {
    std::fill(out.begin(), out.end(), 0.0f);
    std::vector<StyleWeight> collected;
    for (const StyleWeight& entry : entries) {
        // The negated comparison also drops NaN weights, and the unsigned cast makes a negative
        // style fail the range test.
        if (!(entry.weight > 0.0f) || uint32_t(entry.style) >= out.size()) continue;
        auto seen = std::find_if(collected.begin(), collected.end(), [&](const StyleWeight& w) { return w.style == entry.style; });
        // Repeats are merged before sorting, so a style competes for the eight places with its
        // total weight.
        if (seen != collected.end()) seen->weight += entry.weight;
        else collected.push_back(entry);
    }
    if (collected.empty()) {
        if (uint32_t(defaultStyle) < out.size()) {
            out[size_t(defaultStyle)] = 1.0f;
        } else {
            static std::atomic<bool> logged{false};
            if (!logged.exchange(true))
                std::fprintf(stderr, "[AnimationInference] default style %d has no slot; style vector left zero\n",
                             defaultStyle);
        }
        return;
    }
    // Insertion sort: stable, and the list holds at most one entry per slot.
    for (size_t a = 1; a < collected.size(); ++a)
        for (size_t b = a; b > 0 && collected[b].weight > collected[b - 1].weight; --b)
            std::swap(collected[b], collected[b - 1]);
    // The cut comes before the sum so that the kept weights add up to 1; weights 3 and 1 become
    // 0.75 and 0.25.
    if (collected.size() > kMaxStyles) collected.resize(kMaxStyles);
    float sum = 0.0f;
    for (const StyleWeight& w : collected) sum += w.weight;
    for (const StyleWeight& w : collected) out[size_t(w.style)] = w.weight / sum;
}

void lookupTokenEmbeddings(const std::vector<float>& codebooks, const TensorI& indices, int codebook, TensorF& out) {
    const size_t n = indices.data.size();
    out.shape = {1, int64_t(n), int64_t(kEmbedding)};
    out.data.resize(n * kEmbedding);
    // Any codebook number other than 1 selects the first book. The second starts at 1025 * 256 =
    // 262400, so index 5 there reads row 6, from float 263936.
    const size_t book = size_t(codebook == 1 ? 1 : 0) * kRows * kEmbedding;
    for (size_t i = 0; i < n; ++i) {
        const int64_t index = indices.data[i];
        const size_t row = index >= -1 && index <= 1023 ? size_t(index + 1) : 0;
        const size_t from = book + row * kEmbedding;
        // A table too short for the row yields zeros instead of a read past its end.
        if (from + kEmbedding <= codebooks.size())
            std::copy_n(codebooks.begin() + std::ptrdiff_t(from), kEmbedding, out.data.begin() + std::ptrdiff_t(i * kEmbedding));
        else
            std::fill_n(out.data.begin() + std::ptrdiff_t(i * kEmbedding), kEmbedding, 0.0f);
    }
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    return double(ns) / 1e6;
}

void PhaseClock::lap(size_t phase) {
    if (!timing_) return;
    const auto now = std::chrono::steady_clock::now();
    // Laps of the same phase add up. Reusing now as the next mark leaves no gap between
    // consecutive laps.
    timing_->phaseMs[phase] += double(std::chrono::duration_cast<std::chrono::nanoseconds>(now - mark_).count()) / 1e6;
    mark_ = now;
}

// Call after the last lap, since phase time added later would not be taken out of otherMs.
void finishTimings(GenerationTiming& timing, std::chrono::steady_clock::time_point start) {
    timing.totalMs = millisecondsSince(start);
    double phases = 0.0;
    for (double p : timing.phaseMs) phases += p;
    timing.otherMs = timing.totalMs - phases;
}

}  // namespace lum::pipeline
