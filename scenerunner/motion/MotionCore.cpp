/*
 * Turns speech audio into body and face frames through a motion library loaded at run time.
 * Callers queue audio, completions and interrupts under mutex_; pump(), run by the worker thread
 * when there is one, applies them in order and polls the library. Encoded batches come back
 * through C callbacks, wait until both generation contexts of their speech have been answered, and
 * are then generated from. The resulting frames collect in one track per speech, which take()
 * empties and reach() measures. Work that fails is replaced by held frames, so a speech's motion
 * keeps its length.
 */
#include "MotionCore.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>

#include <nlohmann/json.hpp>

#include "Foundation/FreeMemory.h"
#include "Foundation/JSONCoding.h"
#include "Foundation/UntrustedJSON.h"
#include "motionsynth/include/MotionSynth.h"
#include "scenerunner/rig/Rig.h"

namespace lumora::scenerunner::motion {

namespace {

// Samples per second, given both to the batch processor and with the audio handed to it, so the
// two have to agree.
constexpr int sampleRate = 24000;
// The number of frames a failed hop is filled with when no believable count is known.
constexpr int framesPerHop = 12;
constexpr auto pollInterval = std::chrono::milliseconds(5);
// How long after its last input the library is asked for results: a chain
// answers well within this of its last audio, even on a loaded machine.
constexpr auto resultsLinger = std::chrono::seconds(10);

void warn(const std::string& text) {
    std::cerr << "scenerunner: " << text << "\n";
}

// The library's callbacks carry an id or a tag but no pointer to a core, so the core is found
// through this one slot. A second core made while the slot is taken stays unavailable.
std::mutex slotMutex;
MotionCore* slot = nullptr;  // the one core the library's callbacks reach

}  // namespace

// Brings only the step counts into 1 to 32, with a warning for a changed one: 0 becomes 1 and 40
// becomes 32. Styles and mixes pass through as they are.
GenerationChoice clampedChoice(GenerationChoice choice) {
    const auto clampSteps = [](int& steps, const char* which) {
        const int clamped = std::clamp(steps, 1, 32);
        if (clamped != steps) warn(std::string(which) + " steps " + std::to_string(steps) + " clamped to " + std::to_string(clamped));
        steps = clamped;
    };
    clampSteps(choice.bodySteps, "body");
    clampSteps(choice.faceSteps, "face");
    return choice;
}

// Reads all or nothing: a missing key keeps its default, but one unreadable value discards the
// others too and returns the untouched defaults. Text that does not parse takes the same way out
// as text without an animationConfig object.
GenerationChoice choiceFromLaunchConfig(std::string_view text) {
    GenerationChoice choice;
    nlohmann::json json;
    try {
        json = platform::parseUntrustedJSON(text);
    } catch (const platform::DecodingError&) {
        // Null is not an object, so the check below treats a parse failure like missing settings.
        json = nullptr;
    }
    const auto config = json.is_object() ? json.find("animationConfig") : json.end();
    if (config == json.end() || !config->is_object()) {
        warn("launch configuration without readable animation settings: steps 4/4, styles 7/23");
        return choice;
    }
    const auto readInt = [](const nlohmann::json& value, std::int64_t low, std::int64_t high) -> std::optional<std::int64_t> {
        // Only JSON integers pass; a value written as 4.0 is a float and counts as unreadable.
        if (!value.is_number_integer()) return std::nullopt;
        const auto number = value.get<std::int64_t>();
        if (number < low || number > high) return std::nullopt;
        return number;
    };
    bool bad = false;
    const auto steps = [&](const char* key, int& into) {
        const auto found = config->find(key);
        if (found == config->end()) return;
        // Out-of-range steps are clamped below; only a non-number is unreadable.
        if (const auto value = readInt(*found, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max())) {
            // Narrows to what an int surely holds while staying outside 1 to 32 on both sides, so
            // clampedChoice still sees and reports the excess: 5000 becomes 1000 here and 32
            // there, -7 becomes -1 and then 1.
            into = static_cast<int>(std::clamp<std::int64_t>(*value, -1, 1000));
        } else bad = true;
    };
    // Accepts either one non-negative integer, which leaves the mix empty, or an array of at least
    // two objects with style and weight. Two is also the least that flushBatches treats as a mix.
    const auto style = [&](const char* key, int& into, std::vector<int>& styles, std::vector<float>& weights) {
        const auto found = config->find(key);
        if (found == config->end()) return;
        if (const auto value = readInt(*found, 0, std::numeric_limits<int>::max())) {
            into = static_cast<int>(*value);
            return;
        }
        if (!found->is_array() || found->size() < 2) {
            bad = true;
            return;
        }
        // Entries are gathered in locals first, so a bad one in the middle leaves no half-read
        // mix. The single style is the one with the largest weight, the first of equals: styles 3,
        // 8, 9 with weights 0.2, 0.4, 0.4 give 8.
        std::vector<int> readStyles;
        std::vector<float> readWeights;
        for (const auto& entry : *found) {
            const auto styleValue = entry.is_object() && entry.contains("style") ? readInt(entry["style"], 0, std::numeric_limits<int>::max()) : std::nullopt;
            const auto weight = entry.is_object() ? entry.find("weight") : entry.end();
            // The weight is compared as a double before it is narrowed, because a value such as
            // 1e300 does not fit a float. The negated form also turns NaN away.
            if (!styleValue || weight == entry.end() || !weight->is_number() ||
                !(std::abs(weight->get<double>()) <= std::numeric_limits<float>::max())) {
                bad = true;
                return;
            }
            readStyles.push_back(static_cast<int>(*styleValue));
            readWeights.push_back(weight->get<float>());
        }
        // The dominant style stands for the mix where a single one is asked.
        into = readStyles[static_cast<std::size_t>(std::max_element(readWeights.begin(), readWeights.end()) - readWeights.begin())];
        styles = std::move(readStyles);
        weights = std::move(readWeights);
    };
    // Filled apart from choice, which has to keep the defaults for the unreadable case.
    GenerationChoice read;
    steps("denoiseStepsBody", read.bodySteps);
    steps("denoiseStepsFace", read.faceSteps);
    style("animationStyle", read.bodyStyle, read.bodyMixStyles, read.bodyMixWeights);
    style("faceAnimationStyle", read.faceStyle, read.faceMixStyles, read.faceMixWeights);
    if (bad) {
        warn("launch configuration with unreadable animation settings: steps 4/4, styles 7/23");
        return choice;
    }
    return clampedChoice(read);
}

// One queued call. Only an append carries samples, and an interrupt has no id since it ends
// whatever is running.
struct MotionCore::Input {
    enum class Kind { append, complete, interrupt } kind;
    std::string id;
    std::vector<float> samples;
};

// The single list of library functions used here. It expands once into typed pointers and once
// into symbol lookups, so a function added to it is both declared and bound.
#define MOTION_SYMBOLS(X)                                                                                            \
    X(ACC_Create) X(ACC_Destroy) X(ACC_LoadModels) X(ACC_SetNoiseData) X(ACC_PollCallbacks)                        \
    X(ACC_CancelCurrentGenerationChain) X(ACC_SetBodyContextResultCallback) X(ACC_SetFaceContextResultCallback)    \
    X(ACC_SetBodyBatchResultCallback) X(ACC_SetFaceBatchResultCallback) X(ACC_RequestBodyGenerationContext)        \
    X(ACC_RequestFaceGenerationContext) X(ACC_GenerateBodyFromBatch) X(ACC_GenerateFaceFromBatch) X(ACC_GenerateBodyFromBatchMix) X(ACC_GenerateFaceFromBatchMix)                  \
    X(ACC_DestroyEncodedBatch) X(ACC_DestroyBodyGenerationContext) X(ACC_DestroyFaceGenerationContext)             \
    X(ABP_Create) X(ABP_Destroy) X(ABP_SetBatchCallback) X(ABP_ProcessAudioDelta) X(ABP_Finish) X(ABP_Reset)

struct MotionCore::Library {
// The type comes from the header's declaration, so calls through the pointer are checked by the
// compiler. decltype does not evaluate its operand, so this creates no link-time need for the
// library.
#define MOTION_POINTER(name) decltype(&::name) name = nullptr;
    MOTION_SYMBOLS(MOTION_POINTER)
#undef MOTION_POINTER
    LumGenerationController* controller = nullptr;
    LumAudioBatchProcessor* processor = nullptr;

    // Binds every function by name; false (with a warning) for a missing
    // file or symbol. The library stays mapped for the process's life.
    bool bind(const std::string& folder) {
        const std::string path = folder + "/libMotionSynth.so";
        // RTLD_NOW makes unresolved functions fail here, where motion can still be turned off, and
        // not at a first call in mid-speech. RTLD_LOCAL keeps the library's symbols out of the
        // lookup of libraries loaded later.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            warn("no motion: " + std::string(::dlerror()));
            return false;
        }
#define MOTION_RESOLVE(symbol)                                                         \
    if (!(symbol = reinterpret_cast<decltype(symbol)>(::dlsym(handle, #symbol)))) { \
        warn("no motion: " + path + " lacks " #symbol);                                \
        return false;                                                                  \
    }
        MOTION_SYMBOLS(MOTION_RESOLVE)
#undef MOTION_RESOLVE
        return true;
    }
};

// The C callbacks, forwarded to the core in the slot.
struct Callbacks {
    // The lock covers reading the pointer only, not the call forwarded to it.
    static MotionCore* core() {
        std::lock_guard lock(slotMutex);
        return slot;
    }
    static void audioBatch(const char* id, LumEncodedBatch* batch, const float* samples, int count, int, bool first,
                           bool last) {
        if (auto* target = core()) target->batchArrived(id, batch, samples, count, first, last);
    }
    static void bodyContext(const char*, std::uint64_t tag, bool success, LumBodyContext* context) {
        if (auto* target = core()) target->contextArrived(true, tag, success, context);
    }
    static void faceContext(const char*, std::uint64_t tag, bool success, LumFaceContext* context) {
        if (auto* target = core()) target->contextArrived(false, tag, success, context);
    }
    // Both the float count and the frame count are passed on, so that framesArrived can check one
    // against the other.
    static void bodyBatch(const char* id, const float* frames, int floatCount, int frameCount, bool success, bool, bool,
                          float) {
        if (auto* target = core()) target->framesArrived(true, id, frames, floatCount, frameCount, success);
    }
    static void faceBatch(const char* id, const float* frames, int floatCount, const float*, int, int, int frameCount,
                          bool success, float, int, int) {
        if (auto* target = core()) target->framesArrived(false, id, frames, floatCount, frameCount, success);
    }
};

// Each early return leaves available_ unset, and the public calls that need the library then do
// nothing. With threaded false no worker starts, and queued inputs are handled only when pump() is
// called.
MotionCore::MotionCore(std::string libraryFolder, bool threaded) : library_(std::make_unique<Library>()) {
    // Until setHistory() brings played frames, a speech starts from four copies of the rest pose
    // and a face of zeros.
    for (int i = 0; i < 4; ++i) historyBody_.insert(historyBody_.end(), rig::restFrame().begin(), rig::restFrame().end());
    historyFace_.assign(rig::faceFloats, 0.0f);
    {
        std::lock_guard lock(slotMutex);
        if (slot) {
            warn("no motion: another motion core holds the library's callbacks");
            return;
        }
        // The slot is taken only after binding succeeds, so a failed core does not block a later
        // one.
        if (!library_->bind(libraryFolder)) return;
        slot = this;
    }
    auto& lib = *library_;
    lib.controller = lib.ACC_Create();
    if (!lib.controller) {
        warn("no motion: the generation controller could not be made");
        // Gives the slot back, since the destructor returns early for an unavailable core and
        // would not clear it.
        std::lock_guard lock(slotMutex);
        slot = nullptr;
        return;
    }
    lib.ACC_SetNoiseData(lib.controller, nullptr, 0, nullptr, 0, nullptr, 0);
    lib.ACC_SetBodyContextResultCallback(lib.controller, &Callbacks::bodyContext);
    lib.ACC_SetFaceContextResultCallback(lib.controller, &Callbacks::faceContext);
    lib.ACC_SetBodyBatchResultCallback(lib.controller, &Callbacks::bodyBatch);
    lib.ACC_SetFaceBatchResultCallback(lib.controller, &Callbacks::faceBatch);
    lib.processor = lib.ABP_Create(sampleRate, lib.controller);
    lib.ABP_SetBatchCallback(lib.processor, &Callbacks::audioBatch);
    // Set once the controller, the callbacks and the processor are in place, and before the worker
    // starts, because pump() checks it.
    available_ = true;
    if (threaded) thread_ = std::thread([this] { run(); });
}

// Both threads are joined before anything is destroyed, as they call into the library. Then the
// batches go, the processor before the controller it was created with, and the controller last.
MotionCore::~MotionCore() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (loader_.joinable()) loader_.join();
    if (!available_) return;
    auto& lib = *library_;
    for (auto& pending : batches_) lib.ACC_DestroyEncodedBatch(static_cast<LumEncodedBatch*>(pending.batch));
    batches_.clear();
    lib.ABP_Destroy(lib.processor);
    lib.ACC_DestroyBodyGenerationContext(static_cast<LumBodyContext*>(bodyContext_));
    lib.ACC_DestroyFaceGenerationContext(static_cast<LumFaceContext*>(faceContext_));
    lib.ACC_Destroy(lib.controller);
    // The slot is emptied after the controller is destroyed, so callbacks made until then still
    // find this core.
    std::lock_guard lock(slotMutex);
    slot = nullptr;
}

// Starts at most one load in the core's life: the state never returns to idle, so repeated calls
// do nothing, even after a failed load. Loading runs on its own thread and the call returns at
// once.
void MotionCore::loadModels() {
    if (!available_) return;
    auto expected = LoadState::idle;
    if (!load_.compare_exchange_strong(expected, LoadState::loading)) return;
    // The library refuses to load on the process's main thread.
    loader_ = std::thread([this] {
        const bool loaded = library_->ACC_LoadModels(library_->controller);
        if (!loaded) warn("no motion: the motion models did not load");
        {
            std::lock_guard lock(mutex_);
            load_ = loaded ? LoadState::loaded : LoadState::failed;
        }
        wake_.notify_all();
    });
}

// Copies the samples, since the span belongs to the caller and the worker reads them later.
// Nothing is generated during this call.
void MotionCore::append(const std::string& id, std::span<const float> samples) {
    if (!available_) return;
    std::vector<float> copy(samples.begin(), samples.end());
    for (float& sample : copy) {
        // Non-finite samples become silence before they reach the encoder: 0.2, NaN, 0.1 is queued
        // as 0.2, 0, 0.1.
        if (!std::isfinite(sample)) sample = 0;
    }
    {
        std::lock_guard lock(mutex_);
        inputs_.push_back(Input{Input::Kind::append, id, std::move(copy)});
    }
    wake_.notify_all();
}

void MotionCore::complete(const std::string& id) {
    if (!available_) return;
    {
        std::lock_guard lock(mutex_);
        inputs_.push_back(Input{Input::Kind::complete, id, {}});
    }
    wake_.notify_all();
}

// The tracks go at once, while the chain itself is cancelled when the worker applies the queued
// interrupt. Frames that arrive in between find no track and are dropped.
void MotionCore::interruptInference() {
    if (!available_) return;
    {
        std::lock_guard lock(mutex_);
        // Audio not yet handed to the chain is dropped.
        inputs_.clear();
        // Queued after the clear, so it is first in line and audio appended later starts a fresh
        // chain behind it.
        inputs_.push_back(Input{Input::Kind::interrupt, {}, {}});
        tracks_.clear();
    }
    wake_.notify_all();
}

// Takes effect with the next batch, even within a running speech, because flushBatches copies the
// choice for each batch.
void MotionCore::setChoice(GenerationChoice choice) {
    std::lock_guard lock(mutex_);
    choice_ = clampedChoice(choice);
}

// Expects one or more whole body frames and exactly one face frame; anything else leaves the
// earlier history in place. It has to come before a speech's first append, since apply() copies
// the history when that speech starts.
void MotionCore::setHistory(std::vector<float> bodyFrames, std::vector<float> faceFrame) {
    if (bodyFrames.empty() || bodyFrames.size() % rig::poseFloats != 0 || faceFrame.size() != rig::faceFloats) return;
    std::lock_guard lock(mutex_);
    historyBody_ = std::move(bodyFrames);
    historyFace_ = std::move(faceFrame);
}

// Gives the seconds of motion produced so far, counted from the speech's start; take() does not
// lower it. Infinity means that motion sets no limit, as when there is no library or the models
// are not loaded. An unknown speech has 0 while models load or are loaded, as its frames may still
// come.
double MotionCore::reach(const std::string& id) {
    constexpr double unlimited = std::numeric_limits<double>::infinity();
    if (!available_) return unlimited;
    std::lock_guard lock(mutex_);
    const auto found = tracks_.find(id);
    if (found == tracks_.end()) {
        const auto state = load_.load();
        return state == LoadState::loading ? 0.0 : state == LoadState::loaded ? 0.0 : unlimited;
    }
    if (found->second.noMotion) return unlimited;
    // Body and face arrive separately, so the shorter decides: 36 body frames and 24 face frames
    // reach 24 frames far.
    return static_cast<double>(std::min(found->second.bodyFrames, found->second.faceFrames)) / rig::frameRate;
}

// Hands over the frames queued since the last call and leaves the queue empty. The track and its
// frame counts stay.
MotionFrames MotionCore::take(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = tracks_.find(id);
    if (found == tracks_.end()) return {};
    return std::exchange(found->second.queued, {});
}

int MotionCore::stillHops(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = tracks_.find(id);
    return found == tracks_.end() ? 0 : found->second.still;
}

// Polls every 5 ms while models load, batches wait or an input was applied within the last ten
// seconds. After that it releases free memory once and sleeps until an input or the stop.
void MotionCore::run() {
    std::unique_lock lock(mutex_);
    auto askUntil = std::chrono::steady_clock::now() + resultsLinger;
    bool settled = false;
    while (!stopping_) {
        // pump() and the methods it reaches lock mutex_ themselves, so holding it here would
        // deadlock.
        lock.unlock();
        if (pump()) askUntil = std::chrono::steady_clock::now() + resultsLinger;
        lock.lock();
        const auto more = [this] { return stopping_ || !inputs_.empty(); };
        // Results come only for inputs: with none in flight this thread
        // sleeps until the next input.
        if (load_.load() == LoadState::loading || !batches_.empty() || std::chrono::steady_clock::now() < askUntil) {
            wake_.wait_for(lock, pollInterval, more);
            // More work may take memory again, so the next quiet spell has to release it again.
            settled = false;
        } else {
            if (!settled) {
                // A load or a speech is over: the allocator would keep the
                // pages their temporaries took (the packs, the chain's
                // tensors) for good; back to the system with them, once.
                settled = true;
                lock.unlock();
                platform::releaseFreeMemory();
                lock.lock();
            }
            // The predicate is checked before sleeping, so an input queued while the lock was
            // released for the memory call is not missed.
            wake_.wait(lock, more);
        }
    }
}

// Returns whether an input was applied, which run() uses to extend its polling time. Library
// results are polled for either way.
bool MotionCore::pump() {
    if (!available_) return false;
    bool applied = false;
    // Inputs wait while the models load: the chain cannot encode before.
    if (load_.load() != LoadState::loading) {
        while (true) {
            std::optional<Input> input;
            {
                // Held only to take one input out, so callers of append() do not wait while the
                // chain works.
                std::lock_guard lock(mutex_);
                if (inputs_.empty()) break;
                input = std::move(inputs_.front());
                inputs_.pop_front();
            }
            apply(*input);
            applied = true;
        }
    }
    library_->ACC_PollCallbacks(library_->controller);
    // Contexts that arrive during the poll only mark themselves ready; this call then generates
    // from the batches that waited for them.
    flushBatches();
    return applied;
}

// Handles one input without mutex_ held, locking only for tracks and history. speaking_, batches_
// and the contexts are used without the lock, so they must stay with the thread that pumps.
void MotionCore::apply(Input& input) {
    auto& lib = *library_;
    switch (input.kind) {
    case Input::Kind::interrupt: cancelChain(); return;
    case Input::Kind::complete:
        // Only the speech being encoded can be finished; a completion for another id is ignored.
        if (input.id == speaking_ && load_.load() == LoadState::loaded) lib.ABP_Finish(lib.processor, input.id.c_str());
        return;
    case Input::Kind::append: break;
    }
    if (input.id != speaking_) {
        // A new speech: its chain starts from what was played last.
        std::vector<float> body, face;
        {
            std::lock_guard lock(mutex_);
            // The previous speech's track is kept because its frames may still be waiting for
            // take(). When c follows b, the track of a goes, b's stays and c's is added.
            for (auto it = tracks_.begin(); it != tracks_.end();) {
                it = it->first == speaking_ ? std::next(it) : tracks_.erase(it);
            }
            Track& track = tracks_[input.id];
            // Decided once, at the speech's start. reach() then answers infinity, so nobody waits
            // for frames that will not come.
            track.noMotion = load_.load() != LoadState::loaded;
            body = historyBody_;
            face = historyFace_;
        }
        if (!speaking_.empty()) lib.ABP_Reset(lib.processor);
        speaking_ = input.id;
        if (load_.load() != LoadState::loaded) return;
        for (auto& pending : batches_) lib.ACC_DestroyEncodedBatch(static_cast<LumEncodedBatch*>(pending.batch));
        batches_.clear();
        lib.ACC_DestroyBodyGenerationContext(static_cast<LumBodyContext*>(std::exchange(bodyContext_, nullptr)));
        lib.ACC_DestroyFaceGenerationContext(static_cast<LumFaceContext*>(std::exchange(faceContext_, nullptr)));
        // Both flags fall before the new requests, so this speech's batches wait for its own
        // contexts. The new tag lets contextArrived tell late answers apart: after a step from 5
        // to 6, a context tagged 5 is destroyed.
        bodyReady_ = faceReady_ = false;
        ++contextTag_;
        lib.ACC_RequestBodyGenerationContext(lib.controller, speaking_.c_str(), contextTag_, body.data(),
                                             static_cast<int>(body.size()), 0);
        lib.ACC_RequestFaceGenerationContext(lib.controller, speaking_.c_str(), contextTag_, face.data(),
                                             static_cast<int>(face.size()));
    }
    if (load_.load() != LoadState::loaded) return;
    lib.ABP_ProcessAudioDelta(lib.processor, input.id.c_str(), input.samples.data(),
                              static_cast<int>(input.samples.size()), sampleRate);
}

// Stops the running speech but leaves the last contexts in place until the next speech or the
// destructor destroys them.
void MotionCore::cancelChain() {
    auto& lib = *library_;
    if (load_.load() == LoadState::loaded) lib.ACC_CancelCurrentGenerationChain(lib.controller);
    lib.ABP_Reset(lib.processor);
    for (auto& pending : batches_) lib.ACC_DestroyEncodedBatch(static_cast<LumEncodedBatch*>(pending.batch));
    batches_.clear();
    // With no current speech, the next append starts a new chain even if it has the same id as
    // before.
    speaking_.clear();
    ++contextTag_;  // contexts still on their way are stale
    bodyReady_ = faceReady_ = false;
}

// Takes over the batch, which flushBatches or a cancel later destroys. The samples are copied
// because the batch may wait for its contexts long after this callback has returned.
void MotionCore::batchArrived(const char* id, void* batch, const float* samples, int count, bool first, bool last) {
    PendingBatch pending{id ? id : "", batch, {}, first, last};
    if (samples && count > 0) pending.samples.assign(samples, samples + count);
    batches_.push_back(std::move(pending));
    flushBatches();
}

// Takes over the context; body tells which of the two types the pointer has. An outdated or failed
// one is destroyed and does not replace the current one.
void MotionCore::contextArrived(bool body, std::uint64_t tag, bool success, void* context) {
    auto& lib = *library_;
    if (tag != contextTag_ || !success || !context) {
        if (body) lib.ACC_DestroyBodyGenerationContext(static_cast<LumBodyContext*>(context));
        else lib.ACC_DestroyFaceGenerationContext(static_cast<LumFaceContext*>(context));
        if (tag == contextTag_) {
            // Without a context this speech's hops stay still.
            warn("no " + std::string(body ? "body" : "face") + " context for speech " + speaking_);
            // Ready here means answered, not usable: if the flag stayed false, flushBatches would
            // hold this speech's batches back for good. With the context missing it fills their
            // hops with still frames.
            if (body) bodyReady_ = true;
            else faceReady_ = true;
        }
        return;
    }
    if (body) {
        lib.ACC_DestroyBodyGenerationContext(static_cast<LumBodyContext*>(bodyContext_));
        bodyContext_ = context;
        bodyReady_ = true;
    } else {
        lib.ACC_DestroyFaceGenerationContext(static_cast<LumFaceContext*>(faceContext_));
        faceContext_ = context;
        faceReady_ = true;
    }
}

// Works strictly from the front, as each hop's context comes out of the hop before it. Batches of
// a speech that is no longer current are destroyed unused.
void MotionCore::flushBatches() {
    auto& lib = *library_;
    while (!batches_.empty()) {
        PendingBatch& pending = batches_.front();
        if (pending.id != speaking_) {
            lib.ACC_DestroyEncodedBatch(static_cast<LumEncodedBatch*>(pending.batch));
            batches_.pop_front();
            continue;
        }
        if (!bodyReady_ || !faceReady_) return;  // the first batches wait for the contexts
        GenerationChoice choice;
        {
            // Copied so that generation runs without the lock and one batch uses the same settings
            // throughout.
            std::lock_guard lock(mutex_);
            choice = choice_;
        }
        static const float target[3] = {0, 0, 0};
        auto* batch = static_cast<LumEncodedBatch*>(pending.batch);
        const auto* id = pending.id.c_str();
        const int first = pending.first, last = pending.last;
        LumBodyContext* body = static_cast<LumBodyContext*>(bodyContext_);
        LumFaceContext* face = static_cast<LumFaceContext*>(faceContext_);
        const int sampleCount = static_cast<int>(pending.samples.size());
        LumBodyContext* nextBody = nullptr;
        if (body && choice.bodyMixStyles.size() >= 2) {
            nextBody = lib.ACC_GenerateBodyFromBatchMix(lib.controller, id, body, batch, first, last, target, 0,
                                                        choice.bodySteps, choice.bodyStyle, choice.bodyMixStyles.data(),
                                                        choice.bodyMixWeights.data(),
                                                        static_cast<int>(choice.bodyMixStyles.size()), 0, 0);
        } else if (body) {
            nextBody = lib.ACC_GenerateBodyFromBatch(lib.controller, id, body, batch, first, last, target, 0,
                                                     choice.bodySteps, choice.bodyStyle, 0, 0);
        }
        LumFaceContext* nextFace = nullptr;
        if (face && choice.faceMixStyles.size() >= 2) {
            nextFace = lib.ACC_GenerateFaceFromBatchMix(lib.controller, id, face, batch, pending.samples.data(), sampleCount,
                                                        sampleRate, first, last, choice.faceSteps, choice.faceStyle,
                                                        choice.faceMixStyles.data(), choice.faceMixWeights.data(),
                                                        static_cast<int>(choice.faceMixStyles.size()), 0, 0);
        } else if (face) {
            nextFace = lib.ACC_GenerateFaceFromBatch(lib.controller, id, face, batch, pending.samples.data(), sampleCount,
                                                     sampleRate, first, last, choice.faceSteps, choice.faceStyle, 0, 0);
        }
        // A returned context replaces the one it was generated from. On null the old one is kept
        // for the next batch, and this hop is filled with 12 held frames.
        if (nextBody) {
            lib.ACC_DestroyBodyGenerationContext(static_cast<LumBodyContext*>(bodyContext_));
            bodyContext_ = nextBody;
        } else stillHop(pending.id, true, framesPerHop);
        if (nextFace) {
            lib.ACC_DestroyFaceGenerationContext(static_cast<LumFaceContext*>(faceContext_));
            faceContext_ = nextFace;
        } else stillHop(pending.id, false, framesPerHop);
        // Body and face both read the batch, so it is destroyed after the two calls. The pop comes
        // last because pending refers to the front element.
        lib.ACC_DestroyEncodedBatch(batch);
        batches_.pop_front();
    }
}

// One warning per speech, however many hops fail. It changes the track, so the caller holds
// mutex_.
void MotionCore::warnOnce(Track& track, const std::string& id, const char* what) {
    if (track.warned) return;
    track.warned = true;
    warn(std::string(what) + " in speech " + id + ": its hops stay still");
}

// Adds held frames in place of failed ones, so that the frame counts and reach() still advance. It
// locks mutex_ itself and must be called without it.
void MotionCore::stillHop(const std::string& id, bool body, int frames) {
    std::lock_guard lock(mutex_);
    const auto found = tracks_.find(id);
    if (found == tracks_.end()) return;
    Track& track = found->second;
    // Body and face count separately: a hop in which both fail adds 2.
    ++track.still;
    warnOnce(track, id, "motion failed");
    const std::size_t width = body ? rig::poseFloats : rig::faceFloats;
    auto& queued = body ? track.queued.body : track.queued.face;
    // Repeats the newest queued frame or, with none queued, the last history frame; of a
    // four-frame body history only the fourth is used. Working on a copy matters, since inserting
    // a vector's own range into itself is not allowed.
    std::vector<float> last = body ? historyBody_ : historyFace_;
    if (body && last.size() > width) last.erase(last.begin(), last.end() - static_cast<std::ptrdiff_t>(width));
    if (queued.size() >= width) last.assign(queued.end() - static_cast<std::ptrdiff_t>(width), queued.end());
    for (int i = 0; i < frames; ++i) queued.insert(queued.end(), last.begin(), last.end());
    (body ? track.bodyFrames : track.faceFrames) += static_cast<std::size_t>(frames);
}

// Accepts frames only if the counts match the frame width and every value is finite; one NaN
// rejects the whole delivery.
void MotionCore::framesArrived(bool body, const char* id, const float* frames, int floatCount, int frameCount,
                               bool success) {
    const std::string name = id ? id : "";
    const std::size_t width = body ? rig::poseFloats : rig::faceFloats;
    const bool shaped = success && frames && frameCount > 0 &&
                        static_cast<std::size_t>(floatCount) == static_cast<std::size_t>(frameCount) * width;
    // The shape is tested first, so a null pointer or a mismatched count is never read through.
    const bool good = shaped && std::all_of(frames, frames + floatCount, [](float v) { return std::isfinite(v); });
    if (!good) {
        // Keeps the reported length if it is 1 to 48 frames, else uses 12: a failed delivery of 24
        // holds 24 frames, one of 0 or 500 holds 12. This comes before the lock below because
        // stillHop takes the same mutex.
        stillHop(name, body, frameCount > 0 && frameCount <= 4 * framesPerHop ? frameCount : framesPerHop);
        return;
    }
    std::lock_guard lock(mutex_);
    const auto found = tracks_.find(name);
    // The speech was interrupted or replaced, so its late frames are dropped.
    if (found == tracks_.end()) return;
    Track& track = found->second;
    auto& queued = body ? track.queued.body : track.queued.face;
    queued.insert(queued.end(), frames, frames + floatCount);
    (body ? track.bodyFrames : track.faceFrames) += static_cast<std::size_t>(frameCount);
}

}  // namespace lumora::scenerunner::motion
