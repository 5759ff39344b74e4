/*
 * Checks what the pipeline needs before it can run: the parsers of its binary tables, the reader
 * of raw float files, and the loading of its models. The parser tests build their bytes in memory
 * with the small writers at the top, then damage one thing at a time. The pipeline tests follow
 * the order configure, load, use, and show that models load from a worker thread, and that
 * configuration counts only until the load has succeeded.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "motionsynth/pipeline/AnimationInference.h"
#include "motionsynth/pipeline/InferenceState.h"
#include "motionsynth/pipeline/PipelineTables.h"
#include "motionsynth/tests/TestSupport.h"

namespace lum::pipeline {
namespace {

// Writes the int's bytes in the machine's own order, four per value; putFloats does the same for
// floats.
void putInt(std::string& bytes, int32_t value) { bytes.append(reinterpret_cast<const char*>(&value), 4); }
void putFloats(std::string& bytes, size_t count, float value) {
    for (size_t v = 0; v < count; ++v) bytes.append(reinterpret_cast<const char*>(&value), 4);
}

// Lays out the table count, then for each table its size followed by that many floats. Table k is
// filled with k + 1, so a value tells which table it came from. A negative size is written as
// given but gets no floats.
std::string statistics(int32_t tables, std::vector<int32_t> sizes) {
    std::string bytes;
    putInt(bytes, tables);
    float value = 1.0f;
    for (int32_t size : sizes) {
        putInt(bytes, size);
        putFloats(bytes, size_t(std::max(size, 0)), value++);
    }
    return bytes;
}

TEST(PipelineTables, StatisticsNeedFourTablesOfTheFeatureSizes) {
    const std::string good = statistics(4, {558, 558, 52, 52});
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
    };
    // The short table has 557 floats to match its own count, so only the expected feature size can
    // reject it. Six bytes hold the table count and half of the first size.
    const Case cases[] = {
        {"exact", good, true},
        {"trailing bytes ignored", good + "tail", true},
        {"three tables", statistics(3, {558, 558, 52}), false},
        {"a short table", statistics(4, {558, 557, 52, 52}), false},
        {"a negative count", statistics(4, {558, 558, -52, 52}), false},
        {"cut in the last table", good.substr(0, good.size() - 1), false},
        {"cut in a count", good.substr(0, 6), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        Statistics parsed;
        EXPECT_EQ(parseStatistics(c.bytes, parsed), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(parsed.bodyStd.size(), 558u);
            // The second table is filled with 2 and the fourth with 4, which proves the order:
            // body mean, body deviation, face mean, face deviation.
            EXPECT_EQ(parsed.bodyStd[0], 2.0f);
            EXPECT_EQ(parsed.faceStd.back(), 4.0f);
        }
    }
}

TEST(PipelineTables, CodebookHeaderAndLength) {
    // The float count does not depend on rows, so the case with 1024 rows has all its data and has
    // to fail on the header alone.
    auto codebook = [](const char* magic, int32_t rows) {
        std::string bytes(magic, 4);
        for (int32_t field : {1, 2, rows, 256}) putInt(bytes, field);
        putFloats(bytes, kCodebookValues, 0.5f);
        return bytes;
    };
    const std::string good = codebook("CBKv", 1025);
    // 4 bytes of magic, four ints of 4 bytes and 2 * 1025 * 256 floats: 20 + 4 * 524800 = 2099220.
    EXPECT_EQ(good.size(), 2'099'220u);
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
    };
    const Case cases[] = {
        {"exact", good, true},
        {"longer", good + "xx", true},
        {"one byte short", good.substr(0, good.size() - 1), false},
        {"wrong magic", codebook("CBKw", 1025), false},
        {"wrong rows", codebook("CBKv", 1024), false},
        {"magic only", "CBKv", false},
    };
    for (const auto& c : cases) {
        std::vector<float> values;
        EXPECT_EQ(parseCodebook(c.bytes, values), c.ok) << c.what;
        if (c.ok) EXPECT_EQ(values.size(), kCodebookValues);
    }
}

TEST(PipelineTables, FloatFilesGiveLengthOverFourValues) {
    testing::TempDir dir;
    std::string bytes;
    putFloats(bytes, 2, 0.25f);
    // Nine bytes hold two whole floats; the ninth byte is ignored. The 9.0 already in the vector
    // must be replaced, not kept in front.
    testing::writeFile(dir.file("noise.bin"), bytes + "x");
    std::vector<float> values{9.0f};
    ASSERT_TRUE(readFloatFile(dir.file("noise.bin"), values));
    EXPECT_EQ(values, (std::vector<float>{0.25f, 0.25f}));
    EXPECT_FALSE(readFloatFile(dir.file("missing.bin"), values));
    EXPECT_FALSE(readFloatFile(dir.path(), values));  // a folder is no noise file
    // Both failed reads left the earlier result in place.
    EXPECT_EQ(values.size(), 2u);
}

TEST(AnimationInference, LoadsEveryModelOffTheMainThread) {
    AnimationInference pipeline;
    EXPECT_FALSE(pipeline.loadModels());  // the main thread may not open models
    EXPECT_FALSE(pipeline.isLoaded());
    // A refused load leaves no session half open.
    for (const auto& session : pipeline.state().sessions) EXPECT_EQ(session, nullptr);

    pipeline.setAcceleration(AccelerationConfig{AccelerationKind::Gpu, ""});
    ASSERT_TRUE(testing::onWorker([&] { return pipeline.loadModels(); }));
    EXPECT_TRUE(pipeline.isLoaded());
    for (const auto& session : pipeline.state().sessions) EXPECT_NE(session, nullptr);
    EXPECT_EQ(pipeline.state().statistics.faceMean.size(), 52u);
    EXPECT_EQ(pipeline.state().faceCodebook.size(), kCodebookValues);
    EXPECT_EQ(pipeline.state().work.floats.size(), 21u);
    EXPECT_EQ(pipeline.state().work.floats[4].data.size(), 18250u);
    EXPECT_EQ(pipeline.state().acceleration.kind, AccelerationKind::Gpu);
    // Loaded is final: configuration is ignored, a second load is a no-op.
    pipeline.setAcceleration(AccelerationConfig{AccelerationKind::Cpu, ""});
    EXPECT_EQ(pipeline.state().acceleration.kind, AccelerationKind::Gpu);
    // This runs on the main thread, which was refused above, so a loaded pipeline answers true
    // before the thread matters.
    EXPECT_TRUE(pipeline.loadModels());
}

TEST(AnimationInference, LoadThreadPublishesWarmModels) {
    AnimationInference pipeline;
    pipeline.loadModelsAsync();
    pipeline.loadModelsAsync();  // stops and joins the first one
    // Joining first makes the sessions written by the load thread visible here; reading them
    // earlier would race with it.
    pipeline.state().loadThread.join();
    EXPECT_TRUE(pipeline.isLoaded());
    for (const auto& session : pipeline.state().sessions) EXPECT_NE(session, nullptr);
}

TEST(AnimationInference, GeneratorSeeds) {
    std::mt19937 reference;  // the standard default seed 5489
    // The C++ standard fixes the 10000th output of a default-seeded mt19937, so skipping 9999
    // checks the engine itself.
    reference.discard(9999);
    EXPECT_EQ(reference(), 4123659995u);

    AnimationInference pipeline;
    pipeline.setNoiseData({1.0f}, {2.0f, 3.0f}, {});
    std::mt19937 fixed(1337);
    // The pipeline's generator starts from 1337, and setting the noise data has drawn nothing from
    // it: its first number is still the seed's first.
    EXPECT_EQ(pipeline.state().generator(), fixed());
    EXPECT_TRUE(pipeline.state().noiseLoaded);
    EXPECT_EQ(pipeline.state().faceNoise.size(), 2u);
}

}  // namespace
}  // namespace lum::pipeline
