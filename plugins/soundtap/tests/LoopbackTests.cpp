// libSoundTap as the renderer loads it, against a private PipeWire daemon
// with two tone players of different applications.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plugins/testing/ExportedSymbols.h"
#include "tests/peers/pipewire/PipeWirePeer.h"

namespace soundtap {
namespace {

using lumora::testing::PipeWirePeer;

const char* libraryPath() { return SOUNDTAP_LIBRARY; }

struct Library {
    void* handle = nullptr;
    int32_t (*start)(int32_t) = nullptr;
    int32_t (*read)(float*, int32_t) = nullptr;
    void (*stop)() = nullptr;
    int32_t (*isCapturing)() = nullptr;
    int32_t (*sampleRate)() = nullptr;
    int32_t (*outputState)(int32_t) = nullptr;
    const char* (*lastError)() = nullptr;

    template <typename F>
    void bind(F& slot, const char* name) {
        slot = reinterpret_cast<F>(::dlsym(handle, name));
    }

    bool load() {
        handle = ::dlopen(libraryPath(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return false;
        bind(start, "AudioCapture_StartProcessLoopback");
        bind(read, "AudioCapture_Read");
        bind(stop, "AudioCapture_Stop");
        bind(isCapturing, "AudioCapture_IsCapturing");
        bind(sampleRate, "AudioCapture_GetSampleRate");
        bind(outputState, "AudioCapture_GetProcessOutputState");
        bind(lastError, "AudioCapture_GetLastError");
        return start && read && stop && isCapturing && sampleRate && outputState && lastError;
    }
};

// Power of one frequency in a block (Goertzel).
double power(const std::vector<float>& samples, double frequency, double rate) {
    const double k = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
    double s1 = 0.0, s2 = 0.0;
    for (float x : samples) {
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / static_cast<double>(samples.size());
}

constexpr double kToneA = 440.0;
constexpr double kToneB = 1250.0;

class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        peer_ = PipeWirePeer::start(whyNot);
        if (!peer_) GTEST_SKIP() << "no private PipeWire daemon: " << whyNot;
        ASSERT_TRUE(lib_.load()) << ::dlerror();
        a_ = peer_->playTone(kToneA, "tone-alpha");
        b_ = peer_->playTone(kToneB, "tone-beta");
        ASSERT_GT(a_, 0);
        ASSERT_GT(b_, 0);
    }
    void TearDown() override {
        if (lib_.stop) lib_.stop();
    }

    // Waits (bounded) for `count` samples of what the loopback hears; what
    // came before the wait starts is dropped, as the renderer would.
    std::vector<float> listen(size_t count) {
        std::vector<float> heard;
        std::vector<float> chunk(4096);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (heard.size() < count && std::chrono::steady_clock::now() < deadline) {
            const int32_t got = lib_.read(chunk.data(), static_cast<int32_t>(chunk.size()));
            if (got > 0) {
                heard.insert(heard.end(), chunk.begin(), chunk.begin() + got);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return heard;
    }

    // Listens in blocks of 24,000 samples (bounded: 20 blocks) until one holds
    // every tone asked for, and gives that block back (the last one when none
    // did): links come up when the daemon gets to them, later under load.
    std::vector<float> listenUntilHeard(std::initializer_list<double> tones) {
        std::vector<float> heard;
        for (int block = 0; block < 20; ++block) {
            heard = listen(24000);
            if (heard.size() < 24000) break;
            bool all = true;
            for (double tone : tones) all = all && power(heard, tone, 48000) > 1e-3;
            if (all) break;
        }
        return heard;
    }

    std::unique_ptr<PipeWirePeer> peer_;
    Library lib_;
    pid_t a_ = -1;
    pid_t b_ = -1;
};

TEST_F(Loopback, HearsTheTargetProcessOnly) {
    ASSERT_EQ(lib_.start(a_), 0);
    EXPECT_STREQ(lib_.lastError(), "");
    EXPECT_EQ(lib_.isCapturing(), 1);
    EXPECT_EQ(lib_.sampleRate(), 48000);
    // Silence until the links are up is fine; the tone must follow.
    const auto heard = listenUntilHeard({kToneA});
    ASSERT_GE(heard.size(), 24000u);
    const double a = power(heard, kToneA, 48000);
    const double b = power(heard, kToneB, 48000);
    EXPECT_GT(a, 1e-3);
    EXPECT_GT(a, 100.0 * b) << "a=" << a << " b=" << b;

    // A second start keeps the first target.
    EXPECT_EQ(lib_.start(b_), 0);
    const auto still = listen(24000);
    EXPECT_GT(power(still, kToneA, 48000), 100.0 * power(still, kToneB, 48000));

    lib_.stop();
    EXPECT_EQ(lib_.isCapturing(), 0);
    EXPECT_EQ(lib_.sampleRate(), 0);
}

TEST_F(Loopback, OutputStreamsOpenedLaterAreTappedToo) {
    peer_->stop(b_);
    ASSERT_EQ(lib_.start(a_), 0);
    listen(4800);
    // A second process of the same application starts playing afterwards.
    const pid_t second = peer_->playTone(kToneB, "tone-alpha");
    ASSERT_GT(second, 0);
    const auto heard = listenUntilHeard({kToneA, kToneB});
    EXPECT_GT(power(heard, kToneA, 48000), 1e-3);
    EXPECT_GT(power(heard, kToneB, 48000), 1e-3);
}

TEST_F(Loopback, AnUnmatchedProcessFallsBackToEverythingAndSaysSo) {
    const pid_t silent = peer_->spawn({"/bin/sh", "-c", "exec sleep 60"});
    ASSERT_GT(silent, 0);
    struct Case {
        const char* name;
        int32_t pid;
        const char* error;
    };
    const Case cases[] = {
        {"no such process", 0x3fffff00, "Failed to translate PID to process AudioObjectID"},
        {"a process that plays nothing", silent,
         "No HAL audio clients for browser bundle yet (helpers haven't opened output streams); will rely on HAL "
         "listener to retry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(lib_.start(c.pid), 0);
        EXPECT_STREQ(lib_.lastError(), c.error);
        EXPECT_EQ(lib_.isCapturing(), 1);
        const auto heard = listenUntilHeard({kToneA, kToneB});
        EXPECT_GT(power(heard, kToneA, 48000), 1e-3);
        EXPECT_GT(power(heard, kToneB, 48000), 1e-3);
        lib_.stop();
        EXPECT_EQ(lib_.isCapturing(), 0);
    }
}

TEST_F(Loopback, OutputStateFollowsTheProcessStreams) {
    const pid_t silent = peer_->spawn({"/bin/sh", "-c", "exec sleep 60"});
    EXPECT_EQ(lib_.outputState(a_), 1);
    EXPECT_EQ(lib_.outputState(silent), 0);
    EXPECT_EQ(lib_.outputState(0x3fffff00), -1);
    EXPECT_EQ(lib_.outputState(0), -1);
}

TEST_F(Loopback, BadReadsLeaveTheBufferAlone) {
    ASSERT_EQ(lib_.start(a_), 0);
    listen(4800);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let samples pile up
    float sample = 0.0f;
    EXPECT_EQ(lib_.read(&sample, 0), 0);
    EXPECT_EQ(lib_.read(&sample, -4), 0);
    EXPECT_EQ(lib_.read(nullptr, 16), 0);
    EXPECT_EQ(lib_.read(&sample, 1), 1);
}

TEST_F(Loopback, ALostDaemonEndsTheCaptureAndStopReleasesIt) {
    ASSERT_EQ(lib_.start(a_), 0);
    peer_->stopDaemon();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lib_.isCapturing() == 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(lib_.isCapturing(), 0);
    lib_.stop();
    EXPECT_EQ(lib_.sampleRate(), 0);
    // Nothing to tap and nothing to fall back to.
    EXPECT_EQ(lib_.start(a_), -1);
    EXPECT_STREQ(lib_.lastError(), "ScreenCaptureKit audio capture failed (OSStatus -1)");
    EXPECT_EQ(lib_.isCapturing(), 0);
}

TEST(SoundTapLibrary, ExportsExactlyItsFamilies) {
    const std::set<std::string> expected = {
        "AudioCapture_StartProcessLoopback", "AudioCapture_Read", "AudioCapture_Stop", "AudioCapture_IsCapturing",
        "AudioCapture_GetSampleRate", "AudioCapture_GetProcessOutputState", "AudioCapture_GetLastError",
        "AudioRender_GetEndpointCount", "AudioRender_GetEndpointId", "AudioRender_GetEndpointName",
        "AudioRender_GetDefaultEndpointId", "AudioRender_GetActiveEndpointName", "AudioRender_GetDeviceEpoch",
        "AudioRender_Start", "AudioRender_Push", "AudioRender_Stop", "AudioRender_IsRendering",
        "AudioRender_WasDeviceLost", "AudioRender_GetQueuedSamples", "AudioRender_GetPlayedFrames",
        "AudioRender_Clear", "AudioRender_SetSessionVolume", "AudioRender_GetSessionVolume",
        "AudioMic_GetEndpointCount", "AudioMic_GetEndpointId", "AudioMic_GetEndpointName",
        "AudioMic_GetDefaultEndpointId", "AudioMic_GetActiveEndpointId", "AudioMic_Start", "AudioMic_Stop",
        "AudioMic_IsCapturing", "AudioMic_GetSampleRate", "AudioMic_Read", "AudioMic_WasDeviceLost",
        "AudioRenderAux_Start", "AudioRenderAux_Push", "AudioRenderAux_Stop", "AudioRenderAux_IsRendering",
        "AudioRenderAux_GetQueuedSamples", "AudioRenderAux_Clear", "AudioRenderAux_SetGain",
    };
    EXPECT_EQ(plugins::testing::exportedSymbols(libraryPath()), expected);
}

TEST(SoundTapLibrary, EmptyEntryPointsAnswerTheirFixedValues) {
    void* handle = ::dlopen(libraryPath(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    const std::pair<const char*, int32_t> answers[] = {
        {"AudioRender_GetEndpointCount", 0}, {"AudioRender_GetEndpointId", -1},
        {"AudioRender_GetEndpointName", -1}, {"AudioRender_GetDefaultEndpointId", -1},
        {"AudioRender_GetActiveEndpointName", -1}, {"AudioRender_GetDeviceEpoch", 0},
        {"AudioRender_Start", -1}, {"AudioRender_Push", 0}, {"AudioRender_IsRendering", 0},
        {"AudioRender_WasDeviceLost", 0}, {"AudioRender_GetQueuedSamples", 0},
        {"AudioRender_GetPlayedFrames", 0}, {"AudioRender_SetSessionVolume", -1},
        {"AudioRender_GetSessionVolume", -1}, {"AudioMic_GetEndpointCount", 0}, {"AudioMic_GetEndpointId", -1},
        {"AudioMic_GetEndpointName", -1}, {"AudioMic_GetDefaultEndpointId", -1},
        {"AudioMic_GetActiveEndpointId", -1}, {"AudioMic_Start", -1}, {"AudioMic_IsCapturing", 0},
        {"AudioMic_GetSampleRate", 0}, {"AudioMic_Read", 0}, {"AudioMic_WasDeviceLost", 0},
        {"AudioRenderAux_Start", -1}, {"AudioRenderAux_Push", 0}, {"AudioRenderAux_IsRendering", 0},
        {"AudioRenderAux_GetQueuedSamples", 0},
    };
    for (const auto& [name, value] : answers) {
        SCOPED_TRACE(name);
        auto* entry = reinterpret_cast<int32_t (*)()>(::dlsym(handle, name));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry(), value);
    }
    for (const char* name : {"AudioRender_Stop", "AudioRender_Clear", "AudioMic_Stop", "AudioRenderAux_Stop",
                             "AudioRenderAux_Clear", "AudioRenderAux_SetGain"}) {
        auto* entry = reinterpret_cast<void (*)()>(::dlsym(handle, name));
        ASSERT_NE(entry, nullptr) << name;
        entry();
    }
    float sample = 0.0f;
    auto* read = reinterpret_cast<int32_t (*)(float*, int32_t)>(::dlsym(handle, "AudioCapture_Read"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read(&sample, 1), 0);  // nothing captured, nothing read
}

}  // namespace
}  // namespace soundtap
