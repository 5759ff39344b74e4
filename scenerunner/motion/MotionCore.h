#pragma once

// Motion from speech through libMotionSynth: opens the library from a given
// folder (the packs are found in its "bundles" folder), loads the models on a
// thread of its own, streams each speech through the audio batch processor
// into the body and face chains and queues the frames that come back, per
// speech. Qt-free; every library call but loading runs on the motion thread.
//
// The library's callbacks carry no user pointer, so one core at a time
// receives them (a process-wide slot, set before the callbacks are
// registered and cleared after the controller is destroyed).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumora::scenerunner::motion {

// Denoising steps and styles of later generate calls; seed is always 0.
struct GenerationChoice {
    int bodySteps = 4;
    int faceSteps = 4;
    int bodyStyle = 7;
    int faceStyle = 23;
    // Style mixes (two entries or more), passed as they are.
    std::vector<int> bodyMixStyles, faceMixStyles;
    std::vector<float> bodyMixWeights, faceMixWeights;
    bool operator==(const GenerationChoice&) const = default;
};

// Steps are one model run each: outside 1…32 they are clamped.
GenerationChoice clampedChoice(GenerationChoice choice);
// The generation settings inside a launch configuration; a configuration we
// cannot read gives the defaults.
GenerationChoice choiceFromLaunchConfig(std::string_view text);

// Frames queued for one speech since the last take.
struct MotionFrames {
    std::vector<float> body;  // 427 floats a frame
    std::vector<float> face;  // 52 floats a frame
};

class MotionCore {
public:
    enum class LoadState { idle, loading, loaded, failed };

    // Runs its motion thread when `threaded`; tests may pump by hand instead.
    MotionCore(std::string libraryFolder, bool threaded = true);
    ~MotionCore();
    MotionCore(const MotionCore&) = delete;
    MotionCore& operator=(const MotionCore&) = delete;

    // Whether the library was found and bound.
    bool available() const { return available_; }
    // Starts loading the models once.
    void loadModels();
    LoadState loadState() const { return load_.load(); }

    // From any thread: inputs are applied in order on the motion thread.
    void append(const std::string& id, std::span<const float> samples);
    void complete(const std::string& id);
    void interruptInference();
    void setChoice(GenerationChoice choice);
    // The last played frames (whole pose frames) a new speech starts from.
    void setHistory(std::vector<float> bodyFrames, std::vector<float> faceFrame);

    // Seconds of the speech with body and face motion queued; unlimited when
    // this speech makes no motion (no library, models not there).
    double reach(const std::string& id);
    // Takes the frames queued for the speech since the last take.
    MotionFrames take(const std::string& id);
    // Failed or non-finite hops (each played still).
    int stillHops(const std::string& id);

    // One round of the motion thread: applies inputs and delivers results.
    // Applies the inputs and takes the library's results; whether there were inputs.
    bool pump();

private:
    struct Input;
    struct PendingBatch {
        std::string id;
        void* batch;
        std::vector<float> samples;
        bool first, last;
    };
    struct Track {
        MotionFrames queued;
        std::size_t bodyFrames = 0, faceFrames = 0;
        int still = 0;
        bool noMotion = false;
        bool warned = false;
    };
    struct Library;

    void apply(Input& input);
    void flushBatches();
    void stillHop(const std::string& id, bool body, int frames);
    void warnOnce(Track& track, const std::string& id, const char* what);
    void cancelChain();
    void run();

    friend struct Callbacks;
    void batchArrived(const char* id, void* batch, const float* samples, int count, bool first, bool last);
    void contextArrived(bool body, std::uint64_t tag, bool success, void* context);
    void framesArrived(bool body, const char* id, const float* frames, int floatCount, int frameCount, bool success);

    std::unique_ptr<Library> library_;
    bool available_ = false;
    std::atomic<LoadState> load_{LoadState::idle};
    std::thread loader_;

    // Motion thread only.
    void* bodyContext_ = nullptr;
    void* faceContext_ = nullptr;
    std::uint64_t contextTag_ = 0;
    bool bodyReady_ = false, faceReady_ = false;
    std::deque<PendingBatch> batches_;
    std::string speaking_;  // the speech the chain works on

    std::mutex mutex_;  // guards what follows
    std::condition_variable wake_;
    std::deque<Input> inputs_;
    std::map<std::string, Track> tracks_;
    std::vector<float> historyBody_;
    std::vector<float> historyFace_;
    GenerationChoice choice_;
    bool stopping_ = false;

    std::thread thread_;
};

}  // namespace lumora::scenerunner::motion
