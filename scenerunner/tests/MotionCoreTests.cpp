/*
 * Runs the motion core against the built synthesis library, from loading its models to collecting
 * frames for a speech, and checks how launch settings are parsed. A temporary folder holds the
 * library and its packs, and it is declared before the core so that it outlives it. The library
 * works on its own threads and its results arrive through pump(), so waiting here means pumping
 * until a condition holds or a deadline passes. A speech is appended in pieces under an id,
 * completed, and its frames are taken under the same id.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "motionsynth/tools/PackBuilder.h"
#include "scenerunner/motion/MotionCore.h"
#include "scenerunner/rig/Rig.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::scenerunner::motion {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Packs { good, none, faulty };

// A folder laid out as beside the renderer: the library and, unless none,
// its packs in "bundles".
struct LibraryFolder {
    testsupport::TemporaryFolder folder{"lumora-motion"};
    // Library and packs are chosen separately, so a folder can have packs with no library beside
    // them.
    explicit LibraryFolder(Packs packs, bool withLibrary = true) {
        // A copy, not a link: a process maps one file once, and the library
        // looks for its packs beside the path it was first opened by.
        if (withLibrary) fs::copy_file(MOTIONSYNTH_LIBRARY, folder / "libMotionSynth.so");
        // A link will do here, since nothing is written into the packs.
        if (packs == Packs::good) fs::create_symlink(MOTIONSYNTH_BUNDLE_DIR, folder / "bundles");
        // The packs are copied this time because writePacks writes into the folder, and through a
        // link it would change the packs of the build itself.
        if (packs == Packs::faulty) {
            // Good packs but one whose model answers in the wrong shape.
            fs::copy(MOTIONSYNTH_BUNDLE_DIR, folder / "bundles");
            lum::packgen::PackOptions options;
            options.fault = lum::packgen::Fault::WrongOutputShape;
            lum::packgen::writePacks((folder / "bundles").string(), {211}, options);
        }
    }
    std::string path() const { return folder.path().string(); }
};

std::vector<float> speechSamples(double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 24000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float t = static_cast<float>(i);
        // At 24000 samples a second these are tones of about 76 and 1184 Hz. Their sum stays
        // within 0.5, and being computed it is the same for every call.
        samples[i] = 0.4f * std::sin(0.02f * t) + 0.1f * std::sin(0.31f * t);
    }
    return samples;
}

// The library works on threads of its own: pump until it delivered.
bool pumpUntil(MotionCore& core, const std::function<bool()>& done) {
    // The deadline is there to end a hung test, not to measure speed. A steady clock keeps changes
    // of the system time out of it.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The condition is tried before the first pump, so one that already holds returns at once. It
    // runs once per round and may have effects of its own: speak() takes frames in it.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        core.pump();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool loaded(MotionCore& core) {
    core.loadModels();
    // Leaving the loading state is not success, as a failed load leaves it too, so the state is
    // compared once more after the wait.
    return pumpUntil(core, [&] { return core.loadState() != MotionCore::LoadState::loading; }) &&
           core.loadState() == MotionCore::LoadState::loaded;
}

// Speaks the whole speech in 100 ms appends and collects its frames.
MotionFrames speak(MotionCore& core, const std::string& id, const std::vector<float>& samples) {
    // 2400 samples are 100 ms at 24000 a second. The last piece may be shorter.
    for (std::size_t at = 0; at < samples.size(); at += 2400) {
        core.append(id, std::span(samples).subspan(at, std::min<std::size_t>(2400, samples.size() - at)));
    }
    core.complete(id);
    const double seconds = static_cast<double>(samples.size()) / 24000;
    MotionFrames all;
    // Frames are taken while waiting and added in the order they come. Where motion is off, reach
    // is infinite, so the wait ends at the first try with nothing gathered.
    const bool reached = pumpUntil(core, [&] {
        auto frames = core.take(id);
        all.body.insert(all.body.end(), frames.body.begin(), frames.body.end());
        all.face.insert(all.face.end(), frames.face.begin(), frames.face.end());
        return core.reach(id) >= seconds;
    });
    // An expectation and not an assertion, since a fatal one returns without a value and this
    // function has frames to give back.
    EXPECT_TRUE(reached) << "motion reached " << core.reach(id) << " s of " << seconds;
    // What may still come after the speech's length.
    for (int i = 0; i < 50; ++i) {
        core.pump();
        std::this_thread::sleep_for(2ms);
    }
    auto rest = core.take(id);
    all.body.insert(all.body.end(), rest.body.begin(), rest.body.end());
    all.face.insert(all.face.end(), rest.face.begin(), rest.face.end());
    return all;
}

TEST(MotionCoreTest, SpeechMovesJointsAndWeightsTheSameWayEachTime) {
    LibraryFolder folder(Packs::good);
    MotionCore core(folder.path(), false);
    ASSERT_TRUE(core.available());
    ASSERT_TRUE(loaded(core));
    const auto samples = speechSamples(2.0);
    EXPECT_EQ(core.reach("first"), 0.0) << "no motion before the speech";
    const auto first = speak(core, "first", samples);
    ASSERT_FALSE(first.body.empty());
    // The sizes must divide evenly, or the frame-by-frame slicing below would go out of step.
    ASSERT_EQ(first.body.size() % rig::poseFloats, 0u);
    ASSERT_EQ(first.face.size() % rig::faceFloats, 0u);
    // Two seconds of speech are to give at least 30 frames a second.
    EXPECT_GE(first.body.size() / rig::poseFloats, 60u);
    EXPECT_EQ(core.stillHops("first"), 0);

    // Joints leave the rest pose and weights change over the speech.
    const rig::Pose rest = rig::solve(rig::restFrame(), {});
    float moved = 0, weightSpread = 0;
    for (std::size_t f = 0; f < first.body.size() / rig::poseFloats; ++f) {
        const auto pose = rig::solve(std::span(first.body).subspan(f * rig::poseFloats, rig::poseFloats), {});
        for (std::size_t j = 0; j < rig::jointCount; ++j) {
            // Distance in x and y is enough to prove movement; depth is left out of the measure.
            moved = std::max(moved, std::hypot(pose.joints[j].x - rest.joints[j].x, pose.joints[j].y - rest.joints[j].y));
        }
    }
    // Starting at the second frame, i % faceFloats picks the same weight in the first frame, so
    // this finds the widest departure from the opening face.
    for (std::size_t i = rig::faceFloats; i < first.face.size(); ++i) {
        weightSpread = std::max(weightSpread, std::abs(first.face[i] - first.face[i % rig::faceFloats]));
    }
    EXPECT_GT(moved, 0.01f);
    EXPECT_GT(weightSpread, 0.0f);

    // The same speech from the same start gives the same bits.
    const auto second = speak(core, "second", samples);
    // Both speeches ran on one core, so equal bits also show that the first left nothing behind
    // that changes the second.
    EXPECT_EQ(second.body, first.body);
    EXPECT_EQ(second.face, first.face);
}

TEST(MotionCoreTest, AnInterruptDropsTheSpeechAndTheNextOneStillMoves) {
    LibraryFolder folder(Packs::good);
    MotionCore core(folder.path(), false);
    ASSERT_TRUE(loaded(core));
    const auto samples = speechSamples(3.0);
    // Sent in one piece and not completed, so the speech is still open when it is cut.
    core.append("cut", samples);
    // Waits for some motion to arrive, since otherwise there would be nothing for the interrupt to
    // drop.
    ASSERT_TRUE(pumpUntil(core, [&] { return core.reach("cut") > 0; }));
    core.interruptInference();
    // One more pump gives results still under way a chance to arrive, and they must not be queued
    // for the cut speech.
    core.pump();
    EXPECT_TRUE(core.take("cut").body.empty()) << "nothing of the cut speech stays queued";
    const auto after = speak(core, "after", speechSamples(1.0));
    EXPECT_FALSE(after.body.empty());
    // Asked again after another whole speech, by which time late frames of the cut one would have
    // shown up.
    EXPECT_TRUE(core.take("cut").body.empty());
}

TEST(MotionCoreTest, NonFiniteSamplesAreSilence) {
    LibraryFolder folder(Packs::good);
    MotionCore core(folder.path(), false);
    ASSERT_TRUE(loaded(core));
    auto samples = speechSamples(1.5);
    for (std::size_t i = 0; i < samples.size(); i += 7) samples[i] = std::numeric_limits<float>::quiet_NaN();
    // 100 is not a multiple of 7, so this replaces an ordinary sample and leaves the NaNs in
    // place.
    samples[100] = std::numeric_limits<float>::infinity();
    const auto frames = speak(core, "noisy", samples);
    ASSERT_FALSE(frames.body.empty());
    for (const float v : frames.body) ASSERT_TRUE(std::isfinite(v));
}

// Without the library or its models a speech plays without motion at once.
TEST(MotionCoreTest, MissingOrFaultyPartsTurnMotionOffWithoutHoldingSpeech) {
    struct Case {
        const char* name;
        Packs packs;
        bool library;
    };
    const Case cases[] = {{"no library", Packs::good, false}, {"no packs", Packs::none, true},
                          {"faulty packs", Packs::faulty, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryFolder folder(c.packs, c.library);
        MotionCore core(folder.path(), false);
        // Missing or faulty packs still leave the library available. Their failure shows in the
        // load state instead.
        EXPECT_EQ(core.available(), c.library);
        core.loadModels();
        ASSERT_TRUE(pumpUntil(core, [&] { return core.loadState() != MotionCore::LoadState::loading; }));
        // Packs are checked as they load (each model is warmed up), so a
        // faulty one fails the load rather than a speech.
        EXPECT_NE(core.loadState(), MotionCore::LoadState::loaded);
        core.append("s", speechSamples(0.5));
        core.pump();
        // Infinity stands for motion that is ready up to any time, so a player that compares its
        // position with the reach has nothing to wait for.
        EXPECT_EQ(core.reach("s"), std::numeric_limits<double>::infinity());
    }
}

TEST(MotionCoreTest, GenerationSettingsAreClampedAndBadConfigurationsGiveTheDefaults) {
    const GenerationChoice defaults;
    // In order: denoising steps for body and face, then the style of the body and of the face.
    EXPECT_EQ(defaults, (GenerationChoice{4, 4, 7, 23}));
    struct Case {
        const char* text;
        GenerationChoice expected;
    };
    // For a weighted list the single body style becomes 5, here both the heavier entry and the
    // last. The styles and their weights are kept in two lists of equal order, and those for the
    // face stay empty because its style is a plain number.
    GenerationChoice mixed{8, 2, 5, 3, {3, 5}, {}, {0.25f, 0.75f}, {}};
    // Step counts out of range are clamped, 0 to 1 and 1000 to 32, and the rest of the choice
    // stays. Text that is no JSON object, a value of the wrong type, a style that is negative or
    // too large, a lone style of weight 0.5 and an entry without a weight give the defaults.
    const Case cases[] = {
        {"", defaults},
        {"not json", defaults},
        {"[1,2]", defaults},
        {R"({"characterSceneConfig": {}})", defaults},
        {R"({"animationConfig": 3})", defaults},
        {R"({"animationConfig": {"denoiseStepsBody": 8, "denoiseStepsFace": 2, "animationStyle": 1, "faceAnimationStyle": 5}})",
         {8, 2, 1, 5}},
        {R"({"animationConfig": {"denoiseStepsBody": 8, "denoiseStepsFace": 2,
             "animationStyle": [{"style": 3, "weight": 0.25}, {"style": 5, "weight": 0.75}], "faceAnimationStyle": 3}})",
         mixed},
        {R"({"animationConfig": {"denoiseStepsBody": 0, "denoiseStepsFace": 1000}})", {1, 32, 7, 23}},
        {R"({"animationConfig": {"denoiseStepsBody": "many"}})", defaults},
        {R"({"animationConfig": {"animationStyle": -4}})", defaults},
        {R"({"animationConfig": {"animationStyle": 99999999999}})", defaults},
        {R"({"animationConfig": {"animationStyle": [{"style": 3, "weight": 0.5}]}})", defaults},
        {R"({"animationConfig": {"animationStyle": [{"style": 3, "weight": 0.5}, {"style": 4}]}})", defaults},
    };
    for (const auto& c : cases) EXPECT_EQ(choiceFromLaunchConfig(c.text), c.expected) << c.text;
    // Steps are held between 1 and 32, so -5 becomes 1 and 64 becomes 32. Style 0 is in range and
    // passes unchanged.
    EXPECT_EQ(clampedChoice({-5, 64, 0, 0}), (GenerationChoice{1, 32, 0, 0}));
}

}  // namespace
}  // namespace lumora::scenerunner::motion
