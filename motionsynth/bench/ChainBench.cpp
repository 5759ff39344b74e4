// The whole chain on the synthetic packs, one speaking thread: one second of
// 24 kHz speech in 20 ms deltas through ABP_, each batch into the ACC_ body
// and face chains (4 denoising steps), polled until every result is back.
// Goal: at most 250 ms per second of speech on one core, in every round,
// on a quiet machine and with every core busy (load:1); the chain is the
// delay before the first audio a person hears. On each path of the matrix
// kernel. Also counts heap allocations per rollout (one batch: body and face).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "motionsynth/include/MotionSynth.h"
#include "motionsynth/mlmodel/Gemm.h"
#include "tests/support/BackgroundLoad.h"

namespace {
std::atomic<uint64_t> allocations{0};
}

// Replaces the global operator new for the whole program, so allocations made on the controller's
// worker count too. malloc(0) may return null, which would look like exhaustion, hence at least
// one byte.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both forms must call free, to match the malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// State shared by the callbacks and the benchmark loop. The three counts only ever grow; a round
// takes a snapshot and waits for the difference.
struct Chain {
    LumGenerationController* controller = nullptr;
    LumBodyContext* body = nullptr;
    LumFaceContext* face = nullptr;
    int contexts = 0, results = 0, batches = 0;
};
// Outlives a single benchmark run, so the models load and the callbacks are registered once for
// all variants.
Chain chain;

void onBodyContext(const char*, uint64_t, bool, LumBodyContext* context) {
    // The chain owns one body context at a time: the old one goes before the new handle takes its
    // place. The count rises whatever the other arguments report, so the wait for it ends on a
    // failed request too.
    ACC_DestroyBodyGenerationContext(chain.body);
    chain.body = context;
    ++chain.contexts;
}
void onFaceContext(const char*, uint64_t, bool, LumFaceContext* context) {
    ACC_DestroyFaceGenerationContext(chain.face);
    chain.face = context;
    ++chain.contexts;
}
void onBody(const char*, const float*, int, int, bool, bool, bool, float) { ++chain.results; }
void onFace(const char*, const float*, int, const float*, int, int, int, bool, float, int, int) { ++chain.results; }

// On the speaking thread, inside ABP_ calls.
void onBatch(const char* id, LumEncodedBatch* batch, const float* input, int count, int rate, bool first, bool last) {
    static const float target[3] = {0.0f, 0.0f, 1.0f};
    LumBodyContext* body = ACC_GenerateBodyFromBatch(chain.controller, id, chain.body, batch, first, last, target, 0.0f, 4, 35, 3, 0);
    LumFaceContext* face = ACC_GenerateFaceFromBatch(chain.controller, id, chain.face, batch, input, count, rate, first, last, 4, 28, 3, 0);
    // The old contexts go only after both calls have taken them; the returned successors then feed
    // the next batch.
    ACC_DestroyBodyGenerationContext(chain.body);
    ACC_DestroyFaceGenerationContext(chain.face);
    chain.body = body;
    chain.face = face;
    ACC_DestroyEncodedBatch(batch);
    ++chain.batches;
}

// Results arrive only through polling, and there is no timeout, so the value must be a count of
// callbacks that are sure to come.
void pollUntil(int& counter, int value) {
    while (counter < value) {
        ACC_PollCallbacks(chain.controller);
        std::this_thread::yield();
    }
}

void BM_SpeechThroughBodyAndFace(benchmark::State& state, lum::mlmodel::GemmPath path) {
    if (!chain.controller) {
        chain.controller = ACC_Create();
        bool loaded = false;
        std::thread([&] { loaded = ACC_LoadModels(chain.controller); }).join();
        if (!loaded) {
            state.SkipWithError("models did not load");
            return;
        }
        ACC_SetBodyContextResultCallback(chain.controller, onBodyContext);
        ACC_SetFaceContextResultCallback(chain.controller, onFaceContext);
        ACC_SetBodyBatchResultCallback(chain.controller, onBody);
        ACC_SetFaceBatchResultCallback(chain.controller, onFace);
    }
    // The kernel path is a setting of the whole process, so the one found here is put back after
    // the loop.
    const lum::mlmodel::GemmPath before = lum::mlmodel::gemmPath();
    if (!lum::mlmodel::useGemmPath(path)) {
        state.SkipWithError("the processor lacks this path");
        return;
    }
    lumora::testsupport::BackgroundLoad load(state.range(0) != 0);
    std::vector<float> keyframes(2 * 427, 0.0f);
    // A frame of 427 values is 183 followed by 61 groups of four; the first value of each group
    // becomes 1. The last one set in frame 0 is 183 + 4 x 60 = 423.
    for (int f = 0; f < 2; ++f)
        for (int j = 0; j < 61; ++j) keyframes[size_t(f * 427 + 183 + 4 * j)] = 1.0f;
    std::vector<float> speech(24000);
    for (size_t i = 0; i < speech.size(); ++i) speech[i] = 0.4f * std::sin(0.02f * float(i));
    uint64_t counted = 0;
    int rollouts = 0;
    for (auto _ : state) {
        // Creating the two starting contexts is setup: neither its time nor its allocations are
        // measured.
        state.PauseTiming();
        const int contexts = chain.contexts;
        ACC_RequestBodyGenerationContext(chain.controller, "bench", 1, keyframes.data(), int(keyframes.size()), 0);
        ACC_RequestFaceGenerationContext(chain.controller, "bench", 2, nullptr, 0);
        pollUntil(chain.contexts, contexts + 2);
        const uint64_t before = allocations.load();
        state.ResumeTiming();

        const int batches = chain.batches, results = chain.results;
        LumAudioBatchProcessor* processor = ABP_Create(24000, chain.controller);
        ABP_SetBatchCallback(processor, onBatch);
        // 24000 / 480 gives exactly 50 deltas, so no read passes the end of the speech.
        for (size_t at = 0; at < speech.size(); at += 480)
            ABP_ProcessAudioDelta(processor, "bench", speech.data() + at, 480, 24000);
        ABP_Finish(processor, "bench");
        ABP_Destroy(processor);
        // Batches come out inside the ABP_ calls, so their number is final here; each owes one
        // body and one face result.
        pollUntil(chain.results, results + 2 * (chain.batches - batches));
        counted += allocations.load() - before;
        rollouts += chain.batches - batches;
    }
    state.counters["rollouts"] = benchmark::Counter(double(rollouts), benchmark::Counter::kAvgIterations);
    state.counters["allocs_per_rollout"] = rollouts ? double(counted) / double(rollouts) : 0.0;
    state.counters["spinners"] = load.spinners();
    lum::mlmodel::useGemmPath(before);
}
// Real time, because the work runs largely on the controller's worker, which the calling thread's
// CPU time would leave out.
BENCHMARK_CAPTURE(BM_SpeechThroughBodyAndFace, baseline, lum::mlmodel::GemmPath::baseline)
    ->ArgName("load")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_SpeechThroughBodyAndFace, avx2, lum::mlmodel::GemmPath::avx2)
    ->ArgName("load")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
