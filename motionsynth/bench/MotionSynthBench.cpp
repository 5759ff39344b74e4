// Speed of the model runtime on the synthetic packs, one thread: the matrix
// kernel on each of its paths, one denoiser prediction, the predictions of
// one rollout, and opening all ten packs (those three on the path the
// processor gets). Goals: kernel >= 20 GFLOP/s at 55x256 by 256x1024 and, on
// the AVX2 path, at least half the core's FP32 peak, which the kernel's
// benchmark measures beside it (`peak_GFLOP/s`; `of_peak` is the kernel's
// rate over it); denoiser <= 25 ms, rollout <= 250 ms, opening <= 1 s.
#include <benchmark/benchmark.h>

#include <immintrin.h>
#include <time.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "motionsynth/mlmodel/Gemm.h"
#include "motionsynth/runtime/ModelCatalogue.h"
#include "motionsynth/runtime/ModelSession.h"

namespace {

using lum::InputF;
using lum::ModelSession;
using lum::TensorF;

// Models refuse the main thread: open them on a short-lived worker.
std::unique_ptr<ModelSession> openSession(int32_t id) {
    std::unique_ptr<ModelSession> session;
    std::thread([&] { session = std::make_unique<ModelSession>(id, lum::InferenceOptions{}); }).join();
    return session;
}

struct Inputs {
    std::vector<TensorF> tensors;
    std::vector<InputF> inputs;
};

Inputs inputsOf(int32_t id) {
    Inputs out;
    std::mt19937 random(static_cast<unsigned>(id));
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    const auto* entry = lum::coreml::catalogueEntry(id);
    for (const auto& input : entry->inputs) {
        TensorF t;
        t.shape = input.warmupShape;
        int64_t n = 1;
        for (int64_t d : t.shape) n *= d;
        t.data.resize(static_cast<std::size_t>(n));
        for (auto& v : t.data) v = value(random);
        out.tensors.push_back(std::move(t));
    }
    for (std::size_t k = 0; k < entry->inputs.size(); ++k) out.inputs.push_back({entry->inputs[k].name, &out.tensors[k]});
    return out;
}

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The limit: one core's FP32 peak with AVX2 and FMA, from fused multiply-adds
// in twelve independent chains of eight lanes (more than the FMA latency
// times the units that issue them), in GFLOP per second of this thread's CPU.
[[gnu::target("avx2,fma")]] double fmaPeakGflops() {
    constexpr int kChains = 12;
    constexpr long kRounds = 10'000'000;
    __m256 chains[kChains];
    for (int i = 0; i < kChains; ++i) chains[i] = _mm256_set1_ps(0.01f * static_cast<float>(i));
    const __m256 scale = _mm256_set1_ps(0.9999999f);
    const __m256 offset = _mm256_set1_ps(1e-7f);
    const double start = threadSeconds();
    for (long round = 0; round < kRounds; ++round) {
        for (auto& chain : chains) chain = _mm256_fmadd_ps(chain, scale, offset);
    }
    const double seconds = threadSeconds() - start;
    __m256 sum = chains[0];
    for (int i = 1; i < kChains; ++i) sum = _mm256_add_ps(sum, chains[i]);
    benchmark::DoNotOptimize(sum);
    return seconds > 0 ? 2.0 * 8 * kChains * static_cast<double>(kRounds) / seconds / 1e9 : 0;
}

// Over fp32 panels, or over half-precision ones as the weights of the packs are kept.
void BM_Kernel(benchmark::State& state, lum::mlmodel::GemmPath path, bool halfWeights) {
    const lum::mlmodel::GemmPath before = lum::mlmodel::gemmPath();
    if (!lum::mlmodel::useGemmPath(path)) {
        state.SkipWithError("the processor lacks this path");
        return;
    }
    const int64_t M = 55, K = 256, N = 1024;
    std::vector<float> a(static_cast<std::size_t>(M * K), 0.5f);
    std::vector<float> b(static_cast<std::size_t>(K * N), 0.25f);
    std::vector<float> c(static_cast<std::size_t>(M * N));
    lum::mlmodel::PackedMatrix packed;
    if (halfWeights) packed.packWeights(b.data(), K, N, N, 1);
    else packed.pack(b.data(), K, N, N, 1);
    const bool peakKnown = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const double peak = peakKnown ? fmaPeakGflops() : 0;
    const double start = threadSeconds();
    for (auto _ : state) {
        lum::mlmodel::gemm(a.data(), M, K, packed, nullptr, c.data(), N);
        benchmark::DoNotOptimize(c.data());
    }
    const double seconds = threadSeconds() - start;
    state.counters["GFLOP/s"] = benchmark::Counter(2.0 * M * K * N / 1e9, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_GFLOP/s"] = peak;
    const double rate = seconds > 0 ? 2.0 * M * K * N * static_cast<double>(state.iterations()) / seconds / 1e9 : 0;
    state.counters["of_peak"] = peak > 0 ? rate / peak : 0;
    lum::mlmodel::useGemmPath(before);
}
BENCHMARK_CAPTURE(BM_Kernel, baseline, lum::mlmodel::GemmPath::baseline, false);
BENCHMARK_CAPTURE(BM_Kernel, avx2, lum::mlmodel::GemmPath::avx2, false);
BENCHMARK_CAPTURE(BM_Kernel, baseline_half, lum::mlmodel::GemmPath::baseline, true);
BENCHMARK_CAPTURE(BM_Kernel, avx2_half, lum::mlmodel::GemmPath::avx2, true);

void BM_DenoiserPrediction(benchmark::State& state) {
    auto session = openSession(204);
    auto in = inputsOf(204);
    session->init_bound_output("velocity", {1, 9, 32});
    for (auto _ : state) {
        session->run_bound(in.inputs, {});
        benchmark::DoNotOptimize(session->get_bound_output(0));
    }
}
BENCHMARK(BM_DenoiserPrediction)->Unit(benchmark::kMillisecond);

void BM_RolloutPredictions(benchmark::State& state) {
    const int32_t ids[] = {201, 207, 203, 208, 204, 205, 202};
    std::vector<std::unique_ptr<ModelSession>> sessions;
    std::vector<Inputs> inputs;
    for (int32_t id : ids) {
        sessions.push_back(openSession(id));
        inputs.push_back(inputsOf(id));
    }
    const char* tokens[] = {"idx_hubert", "idx_beats"};
    for (auto _ : state) {
        benchmark::DoNotOptimize(sessions[0]->run(inputs[0].inputs, {}, {}));
        benchmark::DoNotOptimize(sessions[1]->run_multi_i64(inputs[1].inputs, {}, tokens));
        benchmark::DoNotOptimize(sessions[2]->run(inputs[2].inputs, {}, {}));
        benchmark::DoNotOptimize(sessions[3]->run(inputs[3].inputs, {}, {}));
        for (int step = 0; step < 4; ++step) benchmark::DoNotOptimize(sessions[4]->run(inputs[4].inputs, {}, {}));
        for (int step = 0; step < 4; ++step) benchmark::DoNotOptimize(sessions[5]->run(inputs[5].inputs, {}, {}));
        benchmark::DoNotOptimize(sessions[6]->run(inputs[6].inputs, {}, {}));
    }
}
BENCHMARK(BM_RolloutPredictions)->Unit(benchmark::kMillisecond);

void BM_OpenTenPacks(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::unique_ptr<ModelSession>> sessions;
        std::thread([&] {
            for (const auto& entry : lum::coreml::modelCatalogue())
                sessions.push_back(std::make_unique<ModelSession>(entry.id, lum::InferenceOptions{}));
        }).join();
        benchmark::DoNotOptimize(sessions.data());
    }
}
BENCHMARK(BM_OpenTenPacks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
