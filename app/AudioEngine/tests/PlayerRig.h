#pragma once

// A playback graph rendered by hand for player tests, a worker of its own,
// and recorders of state reports and playback requests.

#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/GraphEngine.h"
#include "AudioEngine/PlaybackReport.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::audioengine::testing {

// Waits for something another thread does (the playback or decoder thread), failing after 20 s.
inline void waitUntil(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_TRUE(ready());
}

// A sound file in the temporary folder, removed again with the value.
struct TemporarySoundFile {
    std::filesystem::path path;
    TemporarySoundFile(const std::vector<float>& interleaved, int channels, int rate, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
        static std::atomic<int> counter{0};
        path = std::filesystem::temp_directory_path() /
               ("player-sound-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".wav");
        SF_INFO info{};
        info.channels = channels;
        info.samplerate = rate;
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_TRUE(file) << sf_strerror(nullptr);
        sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
        sf_close(file);
    }
    ~TemporarySoundFile() { std::filesystem::remove(path); }
    TemporarySoundFile(const TemporarySoundFile&) = delete;
    TemporarySoundFile& operator=(const TemporarySoundFile&) = delete;
    std::string url() const { return "file://" + path.string(); }
};

// Values reported from any thread, in order; outlives the jobs that report.
template <class T>
class Recorder {
public:
    std::function<void(T)> block() const {
        return [data = data_](T value) {
            std::lock_guard lock(data->mutex);
            data->values.push_back(value);
        };
    }
    std::vector<T> seen() const {
        std::lock_guard lock(data_->mutex);
        return data_->values;
    }

private:
    struct Data {
        std::mutex mutex;
        std::vector<T> values;
    };
    std::shared_ptr<Data> data_ = std::make_shared<Data>();
};

template <class State>
struct StateLog : Recorder<State> {
    PlayerStateBlock<State> block() const { return {Recorder<State>::block()}; }
    // Whether the last report is `state`. A player stores a change before it
    // queues the report, so a test that saw the stored state and then settled
    // the worker could still be ahead of the report: wait for this instead.
    bool reached(State state) const {
        const auto values = Recorder<State>::seen();
        return !values.empty() && values.back() == state;
    }
};

struct PlayerRig {
    audioenginecore::AudioWorker worker;
    platform::audio::GraphEngine graph;
    Recorder<bool> requests;  // every `onActive` flag

    explicit PlayerRig(const platform::audio::AudioFormat& format, std::uint32_t maximumFrames = 65536) {
        graph.enableManualRendering(format, maximumFrames);
        graph.start();
    }
    ~PlayerRig() { disconnectAll(); }

    std::shared_ptr<platform::audio::GraphNode> connect(const std::shared_ptr<platform::audio::AudioNode>& made) {
        auto node = std::dynamic_pointer_cast<platform::audio::GraphNode>(made);
        EXPECT_TRUE(node);
        graph.attach(node);
        graph.connectToMainMixer(node);
        nodes_.push_back(node);
        return node;
    }
    void disconnectAll() {
        for (auto& node : nodes_) graph.detach(node);
        nodes_.clear();
    }
    // The first channel of `frames` rendered frames.
    std::vector<float> render(std::uint32_t frames) {
        const auto channels = graph.format().channelCount();
        std::vector<std::vector<float>> samples(channels, std::vector<float>(frames + 1));  // never empty
        std::vector<platform::audio::AudioBuffer> buffers;
        for (auto& channel : samples) buffers.push_back({1, static_cast<std::uint32_t>(frames * sizeof(float)), channel.data()});
        platform::audio::BufferList list{channels, buffers.data()};
        platform::audio::OSStatus error = 0;
        EXPECT_EQ(graph.render(frames, &list, error), platform::audio::ManualRenderingStatus::success);
        samples[0].pop_back();
        return samples[0];
    }
    // Renders short blocks until `done`: a player's pump may miss a render that raced with it, and
    // finds the end at the next one, as the graph renders without pause in use.
    void renderUntil(const std::function<bool()>& done, std::uint32_t frames = 16) {
        waitUntil([&] {
            render(frames);
            return done();
        });
    }
    // Runs `body` on the worker behind every job submitted before.
    void onWorker(std::function<void()> body) { concurrencykit::runBlocking(worker.perform(std::move(body)).value()); }
    // Waits for every job submitted before and for the reports those jobs submitted.
    void settle() {
        onWorker([] {});
        onWorker([] {});
    }

private:
    std::vector<std::shared_ptr<platform::audio::GraphNode>> nodes_;
};

}  // namespace lumora::audioengine::testing
