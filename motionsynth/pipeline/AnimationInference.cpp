/*
 * Loads the model sessions and tables one time, then publishes them through an atomic flag that
 * the generation code tests before it touches them. The statistics and codebooks are parsed first,
 * the sessions built next and the working tensors last, so a missing table fails before a model is
 * created. Loading and the two configuration setters share one mutex, which is held for the whole
 * load. A setter that arrives during a load therefore waits, and has no effect if that load
 * succeeds. The same state object also holds the noise tables, the random generator and the abort
 * flag.
 */
#include "motionsynth/pipeline/AnimationInference.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "motionsynth/pipeline/InferenceState.h"
#include "motionsynth/runtime/Resources.h"

namespace lum::pipeline {

namespace {

// One 32-bit draw from the system's random device; a device that cannot be
// read still leaves a seed that differs between runs.
uint32_t systemSeed() {
    uint32_t seed = 0;
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // A short read counts as a failure, since it would leave part of the seed zero.
        const bool ok = ::read(fd, &seed, sizeof seed) == ssize_t(sizeof seed);
        ::close(fd);
        if (ok) return seed;
    }
    return uint32_t(std::random_device{}());
}

// The model name is searched for inside the selection, so any separator works:
// "body_dec,face_denoiser" picks those two and leaves "body_denoiser" at full precision. Without
// the force flag the selection has no effect.
bool halfPrecisionFor(bool force, const std::string& selection, const char* modelName) {
    if (!force) return false;
    return selection.empty() || *modelName == '\0' || selection.find(modelName) != std::string::npos;
}

// A shape's position here is the tensor's index in work.floats, which other code reaches through
// the WorkingTensors constants. Inserting or reordering an entry shifts the tensors after it.
const std::vector<std::vector<int64_t>>& floatShapes() {
    static const std::vector<std::vector<int64_t>> shapes{
        {1},        {1, 83},    {1},        {1, 97},       {1, 18250},   {1, 80, 72},     {1, 18, 256},
        {1, 18, 256}, {1, 18, 256}, {1, 18, 256}, {1, 4, 558}, {1, 4, 8, 256}, {1, 4, 52},   {1, 9, 32},
        {1, 12, 52}, {1, 9, 32}, {1, 12, 558}, {1, 12, 52},   {1, 2},       {1, 1},          {1, 2}};
    return shapes;
}

TensorF zeroTensor(const std::vector<int64_t>& shape) {
    size_t count = 1;
    for (int64_t d : shape) count *= size_t(d);
    return TensorF{std::vector<float>(count, 0.0f), shape};
}

}  // namespace

// False leaves `loaded` unset, so a later call starts again from the tables.
bool InferenceState::load(const std::stop_token* warmUp) {
    std::lock_guard lock(mutex);
    // Tested under the lock: a second caller waits for the running load, then returns here without
    // building the sessions again.
    if (loaded.load(std::memory_order_acquire)) return true;
    try {
        std::string bytes;
        if (!coreml::load_resource_bytes(102, bytes) || !parseStatistics(bytes, statistics)) return false;
        if (!coreml::load_resource_bytes(103, bytes) || !parseCodebook(bytes, bodyCodebook)) return false;
        if (!coreml::load_resource_bytes(104, bytes) || !parseCodebook(bytes, faceCodebook)) return false;

        InferenceOptions base;
        base.acceleration = acceleration;
        InferenceOptions cpu;
        cpu.acceleration = AccelerationConfig{AccelerationKind::Cpu, ""};
        const char* fp16 = std::getenv("LUM_FP16_MODELS");
        const std::string selection = fp16 ? fp16 : "";
        auto halfOptions = [&](const char* name) {
            InferenceOptions options = base;
            options.halfPrecision = halfPrecisionFor(forceFp16, selection, name);
            return options;
        };
        // Creation order differs from slot order: the slots keep their ids.
        const struct {
            Slot slot;
            InferenceOptions options;
        } order[] = {
            {kAudioProc, base},
            {kAudioEnc, base},
            {kBodyDec, halfOptions("body_dec")},
            {kBodyEmbedding, cpu},
            {kBodyPrefixPooler, cpu},
            {kBodyDenoiser, halfOptions("body_denoiser")},
            {kFaceDenoiser, halfOptions("face_denoiser")},
            {kInbetweenC2, base},
            {kInbetweenC5, base},
            {kBodyEnc, base},
        };
        for (const auto& step : order)
            sessions[step.slot] = std::make_unique<ModelSession>(kSlotModelIds[step.slot], step.options);
        // These outputs are read in place after a run, so name and shape must match the model. The
        // body velocity, 9 x 32 = 288 values, has the size of the noise it is integrated from.
        sessions[kAudioProc]->init_bound_output("mel_spec", {1, 80, 72});
        sessions[kBodyDenoiser]->init_bound_output("velocity", {1, 9, 32});
        sessions[kBodyDec]->init_bound_output("decoded_body", {1, 12, 558});
        sessions[kFaceDenoiser]->init_bound_output("velocity", {1, 12, 52});

        // An earlier attempt may have thrown halfway through filling these lists; appending to the
        // leftovers would shift the indices.
        work.floats.clear();
        work.ints.clear();
        for (size_t t = 0; t < floatShapes().size(); ++t) work.floats.push_back(zeroTensor(floatShapes()[t]));
        for (int t = 0; t < 4; ++t) work.ints.push_back(TensorI{std::vector<int64_t>(18, 0), {1, 18}});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[AnimationInference] loadModels failed: %s\n", error.what());
        for (auto& session : sessions) session.reset();
        return false;
    } catch (...) {
        for (auto& session : sessions) session.reset();
        return false;
    }
    // Warm-up before publishing: no generation ever meets a warm-up.
    if (warmUp && !warmUp->stop_requested()) warmUpSessions();
    // The release store pairs with the acquire loads elsewhere: a thread that reads true without
    // the mutex also sees the finished sessions and tables.
    loaded.store(true, std::memory_order_release);
    return true;
}

void InferenceState::warmUpSessions() {
    constexpr Slot order[] = {kAudioProc,   kAudioEnc,    kBodyEmbedding, kBodyPrefixPooler, kBodyDenoiser,
                              kBodyDec,     kFaceDenoiser, kInbetweenC2,  kInbetweenC5,      kBodyEnc};
    for (Slot slot : order) {
        if (!sessions[slot]) continue;
        try {
            (void)sessions[slot]->warmup();
        } catch (...) {
            // A failed warm-up only means the first real run pays the cost.
        }
    }
}

// The flag is set only when both files were read, so a failed attempt is repeated at the next
// reset, while tables given through setNoiseData are kept.
void InferenceState::loadNoiseFiles() {
    if (noiseLoaded) return;
    if (!readFloatFile(kBodyNoiseFile, bodyNoise)) return;
    noiseLoaded = readFloatFile(kFaceNoiseFile, faceNoise);
}

AnimationInference::AnimationInference() : state_(std::make_unique<InferenceState>()) {
    state_->generator.seed(systemSeed());
}

AnimationInference::~AnimationInference() = default;  // the jthread asks its load to stop and joins

bool AnimationInference::loadModels() { return state_->load(nullptr); }

void AnimationInference::loadModelsAsync() {
    // The new thread is created before the old one is joined, so both may run for a while; the
    // mutex in load() keeps them apart. A stop request skips a load that has not begun or its
    // warm-up, not the creation of sessions.
    InferenceState* state = state_.get();
    // Assigning asks the previous load thread to stop and joins it.
    state_->loadThread = std::jthread([state](std::stop_token stop) {
        if (stop.stop_requested()) return;
        state->load(&stop);
    });
}

bool AnimationInference::isLoaded() const { return state_->loaded.load(std::memory_order_acquire); }

void AnimationInference::setAcceleration(const AccelerationConfig& config) {
    std::lock_guard lock(state_->mutex);
    if (!state_->loaded.load(std::memory_order_acquire)) state_->acceleration = config;
}

void AnimationInference::setForceFp16(bool force) {
    std::lock_guard lock(state_->mutex);
    if (!state_->loaded.load(std::memory_order_acquire)) state_->forceFp16 = force;
}

void AnimationInference::setNoiseData(std::vector<float> body, std::vector<float> face, std::vector<float> extra) {
    state_->bodyNoise = std::move(body);
    state_->faceNoise = std::move(face);
    state_->extraNoise = std::move(extra);
    state_->noiseLoaded = true;
    state_->generator.seed(1337);
}

// The flag stays set until an entry point such as encodeAudio or createBodyContext clears it;
// rollout loops test it between steps of their work.
void AnimationInference::abort() { state_->abort.store(true); }

void AnimationInference::reset() {
    state_->resetBodyState();
    state_->resetFaceState();
}

}  // namespace lum::pipeline
