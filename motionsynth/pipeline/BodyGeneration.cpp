// Body motion from speech tokens: per rollout, 12 pose frames sampled by a
// few Euler steps of the body denoiser, steered toward a target, decoded by
// the body decoder and carried on through a four-row history.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "motionsynth/pipeline/AnimationInference.h"
#include "motionsynth/pipeline/InferenceState.h"
#include "motionsynth/pipeline/PoseConversions.h"
#include "motionsynth/pipeline/Sampling.h"
#include "motionsynth/pipeline/Steering.h"

namespace lum::pipeline {

namespace bodygeneration {
namespace {

constexpr size_t kTokens = 18;
// The 9 x 32 values of the denoiser's input x_t.
constexpr size_t kBodyNoise = 288;
constexpr size_t kRolloutFrames = 12;

// Reads at most the override's size; a shorter file is no override.
bool readOverride(const char* path, HistoryOverride& out) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string bytes(kHistoryOverrideBytes, '\0');
    size_t got = 0;
    // One read may deliver less than was asked for, so reading goes on until the buffer is full,
    // the file ends or an error other than an interruption occurs.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    // Cut to what was really read; otherwise the zero filling would make a short file look
    // complete to the parser.
    bytes.resize(got);
    return parseHistoryOverride(bytes, out);
}

// For "/a/b/c" this creates "/a", "/a/b" and then the full path; the search starts at 1 to skip
// the root slash. Results are ignored because existing folders also report an error, and a real
// failure shows when the file is opened.
void makeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
}

// Continues after partial writes and interruptions. A write of zero bytes counts as failure, which
// keeps the loop from spinning.
bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Shared by all pipelines in the process, so their files get different numbers. A new process
// starts at 0 again and overwrites files of the same name.
std::atomic<uint32_t> diagnosticsCounter{0};

}  // namespace
}  // namespace bodygeneration

// Copies one rollout's 18 tokens from each stream: rollout 2 takes indices 36 to 53. No range is
// checked here; the public entry points test the streams with hasRolloutTokens first.
void InferenceState::selectRolloutTokens(std::span<const int64_t> hubert, std::span<const int64_t> beats, int32_t rollout) {
    const size_t from = bodygeneration::kTokens * size_t(rollout);
    TensorI& h = work.ints[WorkingTensors::kRolloutHubert];
    TensorI& b = work.ints[WorkingTensors::kRolloutBeats];
    const size_t to = from + bodygeneration::kTokens;
    h.data.assign(hubert.begin() + std::ptrdiff_t(from), hubert.begin() + std::ptrdiff_t(to));
    b.data.assign(beats.begin() + std::ptrdiff_t(from), beats.begin() + std::ptrdiff_t(to));
    h.shape = b.shape = {1, int64_t(bodygeneration::kTokens)};
}

// A saved generator wins over the seed, so in a chain of contexts the seed matters only for a
// start without one. With neither, a negative seed lets the current random sequence run on.
void InferenceState::seedFor(const std::mt19937* saved, int32_t seed) {
    if (saved) generator = *saved;
    else if (seed >= 0) generator.seed(uint32_t(seed));
}

// Rewinds the body noise table to its start, but leaves the generator and the moving and turning
// flags alone; the flags are set from the context before sampling.
void InferenceState::resetBodyState() {
    groundPoint = {0.0f, 0.0f, 0.0f};
    facing = {1.0f, 0.0f, 0.0f, 0.0f};
    prefixTokens = TensorF{};
    bodyNoiseCursor = 0;
    loadNoiseFiles();
}

// Turns keyframes into the starting point of a rollout: reference positions from the first frame,
// ground point and facing from the last, and four history rows. Floats after the last whole frame
// are dropped.
void InferenceState::buildBodyContext(std::span<const float> keyframes, bool normalize, BodyGenerationContext& context) {
    size_t n = keyframes.size() / kPoseFloats;
    // Less than one whole frame forms no pose: the context stays never generated.
    if (n == 0) return;
    std::vector<float> normalized;
    // If the window cannot be normalized, the keyframes are used as given. On success the span
    // points into `normalized`, which is why that vector is declared outside the branch.
    if (normalize && normalizeKeyframeWindow(keyframes, n, normalized, false, 4)) {
        keyframes = normalized;
        n = normalized.size() / kPoseFloats;
    }
    const ConvertedFrames converted = convertPoseFrames(keyframes, n);
    context.referencePositions.assign(converted.split.positions.begin(),
                                      converted.split.positions.begin() + std::ptrdiff_t(kPositionFloats));
    std::copy_n(&converted.features.ground[3 * (n - 1)], 3, context.groundPoint.begin());
    std::copy_n(&converted.features.facing[4 * (n - 1)], 4, context.facing.begin());
    // Picks the last four rows, or repeats the newest one when there are fewer. With n = 6 the
    // sources are 2, 3, 4, 5; with n = 2 they are 0, 1, 1, 1.
    const size_t d = n - 1, e = std::max<size_t>(n, 4);
    context.history.data.resize(4 * kFeatureFloats);
    context.history.shape = {1, 4, int64_t(kFeatureFloats)};
    for (size_t r = 0; r < 4; ++r) {
        const size_t source = std::min(e - 4 + r, d);
        std::copy_n(converted.rows.data.begin() + std::ptrdiff_t(source * kFeatureFloats), kFeatureFloats,
                    context.history.data.begin() + std::ptrdiff_t(r * kFeatureFloats));
    }
    // The file replaces the history, ground point and facing together, while the reference
    // positions still come from the keyframes. A file that cannot be read or parsed changes
    // nothing.
    if (const char* path = std::getenv("LUM_BODY_HISTORY_OVERRIDE")) {
        HistoryOverride file;
        if (bodygeneration::readOverride(path, file)) {
            context.history.data = std::move(file.history);
            context.groundPoint = file.ground;
            context.facing = file.facing;
        }
    }
}

// Dumps the inputs of one rollout when the environment names a folder. sampleBody calls it after
// the prefix tokens and steering commands are set and before the denoiser runs. Failures are not
// reported to the caller, so generation goes on without the file.
void InferenceState::writeDiagnostics(const TensorI& hubertIndices, const TensorI& beatsIndices) {
    const char* dir = std::getenv("LUM_AUDIO_DIAG_DIR");
    if (!dir) return;
    const uint32_t number = bodygeneration::diagnosticsCounter.fetch_add(1);
    // Only an absolute folder: an empty or relative value would scatter
    // files into whatever the working directory happens to be.
    if (dir[0] != '/') {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            std::fprintf(stderr, "[AnimationInference] LUM_AUDIO_DIAG_DIR is not an absolute path; no diagnostics written\n");
        return;
    }
    const std::string folder = dir;
    bodygeneration::makeDirectories(folder);
    char name[32];
    std::snprintf(name, sizeof name, "rollout_%04u.bin", number);
    const std::string path = folder + "/" + name;
    // O_NOFOLLOW makes the open fail when the file name is a symbolic link, and mode 0600 limits a
    // new file to its owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;

    // encodeAudio refills the mel and window tensors under this mutex. They hold the window
    // encoded last, which need not belong to the rollout being written.
    std::lock_guard lock(encodingMutex);
    const TensorF& mel = work.floats[WorkingTensors::kMelSpectrogram];
    const TensorF& window = work.floats[WorkingTensors::kAudioWindow];
    const TensorF& history = work.floats[WorkingTensors::kBodyHistory];
    const TensorF& xz = work.floats[WorkingTensors::kCmdRootXz];
    const TensorF& yaw = work.floats[WorkingTensors::kCmdRootYaw];
    const TensorF& strength = work.floats[WorkingTensors::kCmdStrength];
    // Ten 32-bit words: the tag, the value 2 and eight element counts, not byte sizes. Nine arrays
    // follow in the order of the writes below; the beats have no count of their own and share the
    // hubert one. A reader of these files depends on this order and on the element sizes, 8 bytes
    // for tokens and 4 for floats.
    const uint32_t header[10] = {0x76474441u,  // "ADGv"
                                 2,
                                 uint32_t(mel.data.size()),
                                 uint32_t(hubertIndices.data.size()),
                                 uint32_t(window.data.size()),
                                 uint32_t(history.data.size()),
                                 uint32_t(prefixTokens.data.size()),
                                 uint32_t(xz.data.size()),
                                 uint32_t(yaw.data.size()),
                                 uint32_t(strength.data.size())};
    std::vector<int64_t> beats(beatsIndices.data);
    beats.resize(hubertIndices.data.size(), 0);  // both streams are written with the hubert count
    using bodygeneration::writeAll;
    (void)(writeAll(fd, header, sizeof header) && writeAll(fd, mel.data.data(), mel.data.size() * 4) &&
           writeAll(fd, hubertIndices.data.data(), hubertIndices.data.size() * 8) &&
           writeAll(fd, beats.data(), beats.size() * 8) && writeAll(fd, window.data.data(), window.data.size() * 4) &&
           writeAll(fd, history.data.data(), history.data.size() * 4) &&
           writeAll(fd, prefixTokens.data.data(), prefixTokens.data.size() * 4) &&
           writeAll(fd, xz.data.data(), xz.data.size() * 4) && writeAll(fd, yaw.data.data(), yaw.data.size() * 4) &&
           writeAll(fd, strength.data.data(), strength.data.size() * 4));
    ::close(fd);
}

// Appends 12 pose frames per rollout to `out` and carries history, ground point, facing and gates
// from one rollout to the next. On an abort it returns false with earlier rollouts still in `out`,
// and the caller throws them away. A decoder output that is too short raises an exception.
bool InferenceState::sampleBody(std::span<const int64_t> hubert, std::span<const int64_t> beats, int32_t rollouts,
                                int32_t steps, bool diagnostics, std::vector<float>& out, GenerationTiming* timing,
                                float targetX, float targetZ, float targetYaw) {
    // References into the working list stay valid because load() fills it before publishing and
    // nothing here resizes the list itself.
    TensorF& history = work.floats[WorkingTensors::kBodyHistory];
    TensorF& historyEmbed = work.floats[WorkingTensors::kHistoryEmbed];
    TensorF& qHubert = work.floats[WorkingTensors::kBodyQHubert];
    TensorF& qBeats = work.floats[WorkingTensors::kBodyQBeats];
    TensorF& x = work.floats[WorkingTensors::kBodyX];
    TensorF& t = work.floats[WorkingTensors::kBodyTime];
    TensorF& style = work.floats[WorkingTensors::kBodyStyle];
    TensorF& z = work.floats[WorkingTensors::kLatent];
    TensorF& xz = work.floats[WorkingTensors::kCmdRootXz];
    TensorF& yaw = work.floats[WorkingTensors::kCmdRootYaw];
    TensorF& strength = work.floats[WorkingTensors::kCmdStrength];
    ModelSession& denoiser = *sessions[kBodyDenoiser];

    for (int32_t i = 0; i < rollouts; ++i) {
        if (abort.load()) return false;
        PhaseClock clock(timing);
        selectRolloutTokens(hubert, beats, i);
        lookupTokenEmbeddings(bodyCodebook, work.ints[WorkingTensors::kRolloutHubert], 0, qHubert);
        lookupTokenEmbeddings(bodyCodebook, work.ints[WorkingTensors::kRolloutBeats], 1, qBeats);
        clock.lap(1);
        // The history arrives in plain feature units, from the context or from the end of the
        // previous pass, so it is standardized anew for each rollout.
        standardize(history.data, statistics.bodyMean, statistics.bodyStd);
        historyEmbed = runHistoryEmbedding(history);
        clock.lap(4);
        // Kept as a member: the denoiser, the decoder and the diagnostics all use the tokens of
        // this rollout.
        prefixTokens = runPrefixPooler(historyEmbed);
        clock.lap(5);

        // The gates go in with their last values and come back updated, so the decision to move or
        // turn carries over. Ground point and facing are those reached by the previous rollout,
        // which aims the commands afresh every 12 frames.
        SteeringGates gates{moving, turning};
        const SteeringCommands commands = steeringCommands(targetX, targetZ, targetYaw, groundPoint, facing, gates);
        moving = gates.moving;
        turning = gates.turning;
        xz.data.assign(commands.rootXz.begin(), commands.rootXz.end());
        yaw.data.assign(1, commands.rootYaw);
        strength.data.assign(commands.strength.begin(), commands.strength.end());
        if (diagnostics) writeDiagnostics(work.ints[WorkingTensors::kRolloutHubert], work.ints[WorkingTensors::kRolloutBeats]);

        x.data.resize(bodygeneration::kBodyNoise);
        x.shape = {1, 9, 32};
        startingNoise(noiseLoaded, bodyNoise, bodyNoiseCursor, generator, x.data);
        clock.mark();
        // These six inputs hold still during the steps of one rollout. They are set again for the
        // next one because its tokens, history and commands differ.
        denoiser.set_persistent_input("prefix_tokens", prefixTokens);
        denoiser.set_persistent_input("q_hubert", qHubert);
        denoiser.set_persistent_input("q_beats", qBeats);
        denoiser.set_persistent_input("cmd_root_xz", xz);
        denoiser.set_persistent_input("cmd_root_yaw", yaw);
        denoiser.set_persistent_input("cmd_strength", strength);
        const InputF inputs[] = {{"x_t", &x},          {"t", &t},
                                 {"prefix_tokens", &prefixTokens},
                                 {"q_hubert", &qHubert}, {"q_beats", &qBeats},
                                 {"cmd_root_xz", &xz},   {"cmd_root_yaw", &yaw},
                                 {"cmd_strength", &strength},
                                 {"style_one_hot", &style}};
        const bool finished = integrateDenoiser(denoiser, inputs, x, t, steps, abort);
        z.data = x.data;
        z.shape = x.shape;
        // Comes before the abort test, so a stopped rollout does not leave its inputs attached to
        // the session.
        denoiser.clear_persistent_inputs();
        if (!finished || abort.load()) return false;
        clock.lap(2);

        std::vector<float> decoded = decodeChunk(z, prefixTokens);
        // The slices below need 12 x 558 = 6696 floats; a shorter output would be read past its
        // end. Extra values are cut off.
        if (decoded.size() < bodygeneration::kRolloutFrames * kFeatureFloats) {
            throw std::runtime_error("CoreML body_dec: short output");
        }
        decoded.resize(bodygeneration::kRolloutFrames * kFeatureFloats);
        // Has to come before the next two uses: both the history and the pose decoding work on
        // plain feature units.
        destandardize(decoded, statistics.bodyMean, statistics.bodyStd);
        clock.lap(3);
        // Keeps rows 8 to 11 of the 12, floats 4464 to 6695, as the four-row history of the next
        // rollout. After the last rollout they become the successor's history.
        history.data.assign(decoded.begin() + 8 * kFeatureFloats, decoded.end());
        history.shape = {1, 4, int64_t(kFeatureFloats)};
        // Ground point and facing are both the starting values and the targets of the update, so
        // the next rollout continues where this one ended.
        const std::vector<float> frames =
            decodeMotionFeatures(decoded, bodygeneration::kRolloutFrames, referencePositions, groundPoint, facing,
                                 {&groundPoint, &facing, nullptr, nullptr});
        out.insert(out.end(), frames.begin(), frames.end());
    }
    return true;
}

// Null means that the models are not loaded. Keyframes shorter than one frame still give a
// context, but without history, and generateBodyFromContext answers that with an empty result.
std::shared_ptr<BodyGenerationContext> AnimationInference::createBodyContext(std::span<const float> keyframes,
                                                                             bool normalize) {
    InferenceState& s = *state_;
    if (!s.loaded.load(std::memory_order_acquire)) return nullptr;
    s.abort.store(false);
    s.resetBodyState();
    auto context = std::make_shared<BodyGenerationContext>();
    context->history.shape.reserve(4);
    s.buildBodyContext(keyframes, normalize, *context);
    return context;
}

namespace bodygeneration {
namespace {

// Tells a filled context from an empty one by size alone: 4 x 558 = 2232 history floats and one
// frame's block of positions.
bool generated(const TensorF& history, const std::vector<float>& referencePositions) {
    return history.data.size() == 4 * kFeatureFloats && referencePositions.size() == kPositionFloats;
}

}  // namespace
}  // namespace bodygeneration

namespace bodygeneration {
namespace {

// Sets the working state from `from` and samples every rollout; an empty
// result when the abort flag stopped it.
AnimationResult runBodyRollouts(InferenceState& s, const BodyGenerationContext& from, std::span<const int64_t> hubert,
                                std::span<const int64_t> beats, int32_t rollouts, std::span<const float> target,
                                float targetYaw, const AnimationConfig& config, bool timing, bool diagnostics) {
    // The context is copied into the working state and is not changed itself, so one context can
    // start several generations.
    s.work.floats[WorkingTensors::kBodyHistory] = from.history;
    s.referencePositions = from.referencePositions;
    s.groundPoint = from.groundPoint;
    s.facing = from.facing;
    s.moving = from.moving;
    s.turning = from.turning;
    buildStyleVector(config.animationStyle, config.bodyStyleMix, s.work.floats[WorkingTensors::kBodyStyle].data);

    AnimationResult result;
    result.frames.reserve(kRolloutFrames * kPoseFloats * size_t(rollouts));
    const auto start = std::chrono::steady_clock::now();
    if (timing) result.timing.rolloutCount = rollouts;
    // Only x and z of the target are used; its middle value is ignored. The callers have checked
    // that three values exist.
    if (!s.sampleBody(hubert, beats, rollouts, denoiseSteps(config.denoiseStepsBody), diagnostics, result.frames,
                      timing ? &result.timing : nullptr, target[0], target[2], targetYaw))
        return {};
    if (timing) finishTimings(result.timing, start);
    result.frameCount = int32_t(result.frames.size() / kPoseFloats);
    return result;
}

}  // namespace
}  // namespace bodygeneration

// Continues from a context and records the end state in `successor`. Unlike the entry points that
// start afresh, it does not clear the abort flag and returns empty while the flag is set. Nor does
// it rewind the noise table, so a chain of calls reads on from the current cursor.
AnimationResult AnimationInference::generateBodyFromContext(const BodyGenerationContext& input,
                                                            BodyGenerationContext& successor,
                                                            const EncodedAudioResult& encoded,
                                                            std::span<const float> targetPosition, float targetYaw,
                                                            const AnimationConfig& config, bool timing) {
    InferenceState& s = *state_;
    if (!s.loaded.load(std::memory_order_acquire) || s.abort.load() || targetPosition.size() < 3 ||
        !hasRolloutTokens(encoded.hubertTokens, encoded.beatsTokens, encoded.rolloutCount))
        return {};
    // A context no generation filled has no pose to continue from.
    if (!bodygeneration::generated(input.history, input.referencePositions)) return {};
    s.seedFor(input.generatorValid ? &input.generator : nullptr, config.seed);
    AnimationResult result = bodygeneration::runBodyRollouts(s, input, encoded.hubertTokens, encoded.beatsTokens,
                                                             encoded.rolloutCount, targetPosition, targetYaw, config,
                                                             timing, true);
    // An aborted run leaves the successor as it was.
    if (result.frameCount == 0) return result;
    // The input is no longer read from here on, so it may be the same object as the successor.
    successor.history = s.work.floats[WorkingTensors::kBodyHistory];
    successor.referencePositions = s.referencePositions;
    successor.groundPoint = s.groundPoint;
    successor.facing = s.facing;
    successor.moving = s.moving;
    successor.turning = s.turning;
    // Saved after this run's draws, so the next link of the chain continues the random sequence
    // instead of repeating it.
    successor.generator = s.generator;
    successor.generatorValid = true;
    return result;
}

// One-shot form: it builds a temporary context from the keyframes, writes no diagnostics and hands
// no end state back.
AnimationResult AnimationInference::generateBodyFromEncodedAudio(std::span<const int64_t> hubert,
                                                                 std::span<const int64_t> beats, int32_t rolloutCount,
                                                                 std::span<const float> keyframes,
                                                                 std::span<const float> targetPosition, float targetYaw,
                                                                 const AnimationConfig& config, bool timing) {
    InferenceState& s = *state_;
    if (rolloutCount <= 0 || !s.loaded.load(std::memory_order_acquire) || !hasRolloutTokens(hubert, beats, rolloutCount) ||
        keyframes.empty() || targetPosition.size() < 3)
        return {};
    // Cleared only after the arguments pass, so a rejected call does not cancel a pending abort.
    s.abort.store(false);
    s.resetBodyState();
    s.moving = s.turning = false;
    s.seedFor(nullptr, config.seed);
    BodyGenerationContext context;
    s.buildBodyContext(keyframes, config.normalizeKeyframes, context);
    // Reached with an unfilled context when the keyframes are not empty but hold less than one
    // whole frame.
    if (!bodygeneration::generated(context.history, context.referencePositions)) return {};
    return bodygeneration::runBodyRollouts(s, context, hubert, beats, rolloutCount, targetPosition, targetYaw, config,
                                           timing, false);
}

}  // namespace lum::pipeline
