#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "motionsynth/interface/Barrier.h"
#include "motionsynth/interface/Holder.h"
#include "motionsynth/interface/LogHooks.h"
#include "motionsynth/interface/Records.h"
#include "motionsynth/tests/TestSupport.h"

namespace lum {
namespace {

TEST(MotionSynthInterface, AccelerationNamesMatchExactly) {
    struct Case {
        const char* name;
        AccelerationKind kind;
        std::string provider;
    };
    const Case cases[] = {
        {nullptr, AccelerationKind::Auto, ""}, {"", AccelerationKind::Auto, ""},    {"auto", AccelerationKind::Auto, ""},
        {"cpu", AccelerationKind::Cpu, ""},    {"gpu", AccelerationKind::Gpu, ""},  {"dml", AccelerationKind::Gpu, ""},
        {"npu", AccelerationKind::Npu, ""},    {"qnn", AccelerationKind::Npu, ""},  {"GPU", AccelerationKind::Cpu, "GPU"},
        {"Gpu", AccelerationKind::Cpu, "Gpu"}, {"cuda", AccelerationKind::Cpu, "cuda"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        const auto config = parseAccelerationConfig(c.name);
        EXPECT_EQ(config.kind, c.kind);
        EXPECT_EQ(config.providerName, c.provider);
    }
}

TEST(MotionSynthInterface, SmallConventions) {
    EXPECT_EQ(requestIdFrom(nullptr), "");
    EXPECT_EQ(requestIdFrom("r-7"), "r-7");
    EXPECT_EQ(inbetweenFrameCountFrom(24), InbetweenFrameCount::Frames24);
    EXPECT_EQ(inbetweenFrameCountFrom(60), InbetweenFrameCount::Frames60);
    EXPECT_EQ(inbetweenFrameCountFrom(25), InbetweenFrameCount::Frames60);
    GenerationTiming timing;
    EXPECT_EQ(meanRolloutMs(timing), -1.0f);
    timing.rolloutCount = 4;
    timing.totalMs = 10.0;
    EXPECT_EQ(meanRolloutMs(timing), 2.5f);
    const AnimationConfig config;
    EXPECT_EQ(config.seed, -1);
    EXPECT_TRUE(config.normalizeKeyframes);
}

TEST(MotionSynthInterface, HoldersShareOneReferenceEach) {
    auto object = std::make_shared<EncodedAudioResult>();
    auto* first = newHolder(object);
    auto* second = newHolder(object);
    EXPECT_EQ(object.use_count(), 3);
    EXPECT_EQ(holderRef(first).get(), object.get());
    releaseHolder(first);
    releaseHolder<EncodedAudioResult>(nullptr);
    EXPECT_EQ(object.use_count(), 2);
    std::weak_ptr<EncodedAudioResult> watch = object;
    object.reset();
    EXPECT_FALSE(watch.expired());
    releaseHolder(second);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(newHolder(std::shared_ptr<EncodedAudioResult>()), nullptr);
    EXPECT_EQ(holderRef<EncodedAudioResult>(nullptr), nullptr);
}

TEST(MotionSynthInterface, BarrierTurnsExceptionsIntoTheNeutralResult) {
    EXPECT_EQ(barrier(0, [] { return 7; }), 7);
    EXPECT_EQ(barrier(0, []() -> int { throw std::runtime_error("x"); }), 0);
    EXPECT_EQ(barrier(false, []() -> bool { throw std::bad_alloc(); }), false);
    bool ran = false;
    barrier([&] {
        ran = true;
        throw 42;
    });
    EXPECT_TRUE(ran);
}

// Runs `write` with one standard stream redirected into a file; its text.
std::string captured(int fd, const std::function<void()>& write) {
    testing::TempDir dir;
    const std::string path = dir.file("out");
    std::fflush(nullptr);
    const int saved = dup(fd);
    std::FILE* file = std::fopen(path.c_str(), "w");
    dup2(fileno(file), fd);
    write();
    std::fflush(nullptr);
    dup2(saved, fd);
    close(saved);
    std::fclose(file);
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(MotionSynthInterface, LogHooksWriteOneLineEach) {
    EXPECT_EQ(captured(STDOUT_FILENO, [] { UnityLog_Info("ready"); }), "[INFO][MOTIONSYNTH] ready\n");
    EXPECT_EQ(captured(STDOUT_FILENO, [] { UnityLog_Warn(nullptr); }), "[WARN][MOTIONSYNTH] (null)\n");
    EXPECT_EQ(captured(STDERR_FILENO, [] { UnityLog_Error(nullptr); }), "[ERROR][MOTIONSYNTH] (null)\n");
    EXPECT_EQ(captured(STDOUT_FILENO, [] { UnityLog_Error("e"); }), "");
}

}  // namespace
}  // namespace lum
