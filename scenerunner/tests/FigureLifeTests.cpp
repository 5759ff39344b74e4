// The figure's own life on the motion backend: the mouth from the speech
// heard, eyes and breath at all times, every joint in its range whatever
// drives it, and what the synthetic packs' marker changes.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <random>
#include <set>

#include "motionsynth/tools/PackBuilder.h"
#include "scenerunner/HeadlessBackend.h"
#include "scenerunner/animation/SpeechGesture.h"
#include "scenerunner/motion/FigureLife.h"
#include "scenerunner/motion/MotionBackend.h"
#include "scenerunner/rig/JointLimits.h"
#include "scenerunner/rig/KernelRig.h"
#include "scenerunner/rig/Names.h"
#include "SyntheticVoice.h"
#include "tests/support/TemporaryFolder.h"

namespace figurelifetests {

namespace fs = std::filesystem;
using namespace lumora::scenerunner;
using animation::LipSync;

bool finite(const rig::Pose& pose) {
    for (std::size_t j = 0; j < rig::jointCount; ++j) {
        const auto& p = pose.joints[j];
        const auto& q = pose.rotations[j];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(q.w) || !std::isfinite(q.x) ||
            !std::isfinite(q.y) || !std::isfinite(q.z))
            return false;
    }
    for (float v : pose.face)
        if (!std::isfinite(v)) return false;
    return true;
}

// Speech as a voice speaks it: syllables of varying vowels, loudness and
// length, with pauses between phrases.
std::vector<float> speech(double seconds, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const double vowels[][3] = {{800, 1200, 2500}, {300, 2300, 3000}, {400, 800, 2400}, {500, 1800, 2600}, {350, 900, 2300}};
    std::vector<float> out;
    while (out.size() < static_cast<std::size_t>(seconds * LipSync::sampleRate)) {
        const auto& v = vowels[random() % 5];
        const auto syllable = tests::vowel(v[0], v[1], v[2], 0.12 + 0.2 * unit(random), 0.05 + 0.35 * unit(random), 100 + 60 * unit(random));
        out.insert(out.end(), syllable.begin(), syllable.end());
        const double gap = unit(random) < 0.15 ? 0.4 : 0.03;
        out.insert(out.end(), static_cast<std::size_t>(gap * LipSync::sampleRate), 0.0f);
    }
    return out;
}

// A folder laid out as beside the renderer: the motion library, the job
// kernels and the packs, with the synthetic marker or (copied without it) not.
class RendererFolder {
public:
    enum class Packs { synthetic, unmarked, none };
    explicit RendererFolder(Packs packs) {
        fs::copy_file(MOTIONSYNTH_LIBRARY, folder / "libMotionSynth.so");
        fs::copy_file(fs::path(JOBKERNELS_DIR) / "libjobkernels.so", folder / "libjobkernels.so");
        if (packs == Packs::synthetic) fs::create_symlink(MOTIONSYNTH_BUNDLE_DIR, folder / "bundles");
        if (packs == Packs::unmarked) {
            fs::create_directory(folder / "bundles");
            for (const auto& entry : fs::directory_iterator(MOTIONSYNTH_BUNDLE_DIR))
                if (entry.path().extension() == ".bundle") fs::copy_file(entry.path(), folder / "bundles" / entry.path().filename());
        }
    }
    std::string path() const { return folder.path().string(); }

private:
    lumora::testsupport::TemporaryFolder folder{"lumora-figure-life"};
};

struct Clocked {
    explicit Clocked(RendererFolder::Packs packs)
        : folder(packs), motion(std::make_shared<HeadlessBackend>(400, 600), folder.path(), [this] { return now; }) {}
    RendererFolder folder;
    double now = 100;
    motion::MotionBackend motion;

    void say(const std::string& id, const std::vector<float>& samples) {
        for (std::size_t at = 0; at < samples.size(); at += 2400) {
            const auto end = std::min(samples.size(), at + 2400);
            motion.speech({SpeechInput::Kind::append, id, std::vector<float>(samples.begin() + std::ptrdiff_t(at), samples.begin() + std::ptrdiff_t(end))});
        }
        motion.speech({SpeechInput::Kind::complete, id, {}});
    }
};

TEST(JointLimits, EachJointIsKeptInItsRangeAndTheRestPoseIsInside) {
    EXPECT_EQ(rig::limitExcess(rig::restFrame()), 0.0f);
    struct Case {
        const char* joint;
        std::array<float, 3> turned, kept;  // degrees about X, Y, Z
    };
    const Case cases[] = {
        {"leftLowerLeg", {-30, 0, 0}, {0, 0, 0}},        // a knee bent forward straightens
        {"rightLowerLeg", {60, 0, 0}, {60, 0, 0}},       // bent back, it stays
        {"leftLowerArm", {40, 0, 0}, {0, 0, 0}},         // an elbow bent backward
        {"rightLowerArm", {-90, 30, 0}, {-90, 30, 0}},
        {"head", {0, 0, 80}, {0, 0, 25}},                // an ear to the shoulder, as far as a neck goes
        {"neck", {-60, 70, 0}, {-25, 40, 0}},
        {"headTop", {10, 10, 10}, {1, 1, 1}},
        {"leftUpperLeg", {-150, 0, 0}, {-110, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<float> frame = rig::restFrame();
        const auto joint = *rig::jointNamed(c.joint);
        const auto q = rig::fromAngles(c.turned);
        float* at = frame.data() + 3 * rig::jointCount + 4 * joint;
        at[0] = q.w, at[1] = q.x, at[2] = q.y, at[3] = q.z;
        rig::limitFrame(frame);
        const rig::Quat kept{at[0], at[1], at[2], at[3]};
        const auto angles = rig::anglesOf(kept);
        for (std::size_t a = 0; a < 3; ++a) EXPECT_NEAR(angles[a], c.kept[a], 0.05f) << c.joint << " axis " << a;
        EXPECT_LE(rig::limitExcess(frame), 1e-3f) << c.joint;
    }
    std::vector<float> broken = rig::restFrame();
    broken[3 * rig::jointCount + 40] = std::nanf("");
    EXPECT_TRUE(std::isinf(rig::limitExcess(broken)));
    rig::limitFrame(broken);
    EXPECT_EQ(broken, rig::restFrame()) << "a non-finite frame stands at rest";
}

// A stressed syllable nods the head and brings the right hand forward and a
// little out, where a viewer in front of the figure sees it move.
TEST(FigureLife, AStressedSyllableNodsAndMovesTheSpeakingHandWhereItShows) {
    const auto posed = [](float stress) {
        std::vector<float> frame = rig::restFrame();
        animation::applySpeechGesture(frame, stress);
        rig::limitFrame(frame);
        return rig::solve(frame, {});
    };
    const rig::Pose calm = posed(0), stressed = posed(1);
    const auto& hand = stressed.joints[rig::rightHand];
    const auto& before = calm.joints[rig::rightHand];
    EXPECT_GT(hand.z - before.z, 0.02f) << "forward, toward the viewer";
    EXPECT_LT(hand.x - before.x, -0.02f) << "out to the figure's right, across the picture";
    EXPECT_GT(stressed.joints[rig::headTop].z - calm.joints[rig::headTop].z, 0.005f) << "the nod";
    const auto& left = stressed.joints[rig::leftHand];
    EXPECT_EQ(left.x, calm.joints[rig::leftHand].x) << "the other arm stays";
}

// Random frames stand for any pack's motion: fed to the kernels as the
// chain's frames are, with the life and a speech's mouth on top.
TEST(FigureLife, AnyMotionThroughTheKernelsEndsWithEveryJointInItsRange) {
    auto kernels = rig::KernelRig::open(JOBKERNELS_DIR);
    ASSERT_NE(kernels, nullptr);
    std::mt19937 random(11);
    std::normal_distribution<float> wild(0, 1.5f);
    animation::IdleLife idle(3);
    LipSync lipSync;
    lipSync.append(speech(60, 5));
    lipSync.complete();
    kernels->startSpeech();
    double worst = 0;
    int frames = 0;
    for (double t = 0; t < 60; t += 1.0 / 30) {
        if (frames % 12 == 0) {
            std::vector<float> body, face;
            for (int k = 0; k < 12; ++k) {
                std::vector<float> frame(rig::poseFloats);
                for (float& v : frame) v = wild(random);
                if (random() % 50 == 0) frame[random() % rig::poseFloats] = std::numeric_limits<float>::infinity();
                body.insert(body.end(), frame.begin(), frame.end());
                for (std::size_t c = 0; c < rig::faceFloats; ++c) face.push_back(wild(random));
            }
            kernels->add(body, face);
        }
        kernels->setLookTarget(rig::Vec3{wild(random), 1.6f + wild(random), 1});
        const auto mouth = lipSync.faceAt(t);
        const rig::Pose pose = motion::withLife(kernels->tick(t), idle.at(t), &mouth);
        ASSERT_TRUE(finite(pose)) << "at " << t;
        worst = std::max<double>(worst, rig::limitExcess(rig::frameOf(pose)));
        ++frames;
    }
    EXPECT_LE(worst, 0.05) << "degrees outside a joint's range";
}

// Ten minutes of speech through the backend with the synthetic packs beside it.
TEST(FigureLife, TenMinutesOfSpeechKeepEveryJointInItsRangeAndEveryValueFinite) {
    Clocked figure(RendererFolder::Packs::synthetic);
    ASSERT_TRUE(figure.motion.syntheticPacks());
    double worst = 0;
    float widest = 0;
    for (int reply = 0; reply < 20; ++reply) {
        const std::string id = "reply-" + std::to_string(reply);
        figure.say(id, speech(30, static_cast<std::uint32_t>(reply)));
        figure.motion.speech({SpeechInput::Kind::playing, id, {}});
        for (int frame = 0; frame < 30 * 30; ++frame) {
            figure.now += 1.0 / 30;
            const auto pose = figure.motion.frame().pose;
            ASSERT_TRUE(finite(pose)) << id << " frame " << frame;
            worst = std::max<double>(worst, rig::limitExcess(rig::frameOf(pose)));
            widest = std::max(widest, pose.face[rig::jawOpen]);
        }
    }
    EXPECT_LE(worst, 0.05) << "degrees outside a joint's range";
    EXPECT_GT(widest, 0.3f) << "the mouth opened as it spoke";
}

// What the mouth shows while a speech plays is the speech's own, from the
// moment its first audio is heard; at rest nothing writes the mouth, while
// the eyes blink on.
TEST(FigureLife, TheMouthFollowsTheSpeechFromItsFirstAudioAndIdleNeverWritesIt) {
    Clocked figure(RendererFolder::Packs::synthetic);
    const auto& mouthChannels = LipSync::written();
    const auto& eyeChannels = animation::IdleLife::written();
    for (std::size_t c = 0; c < rig::faceFloats; ++c) ASSERT_FALSE(mouthChannels[c] && eyeChannels[c]) << c;

    // Twenty seconds at rest.
    int blinks = 0;
    bool closed = false;
    for (int frame = 0; frame < 20 * 60; ++frame) {
        figure.now += 1.0 / 60;
        const auto face = figure.motion.frame().pose.face;
        for (std::size_t c = 0; c < rig::faceFloats; ++c)
            if (mouthChannels[c]) ASSERT_EQ(face[c], 0.0f) << "channel " << c << " at rest";
        const bool nowClosed = face[rig::blinkLeft] > 0.8f && face[rig::blinkRight] > 0.8f;
        blinks += nowClosed && !closed;
        closed = nowClosed;
    }
    EXPECT_GE(blinks, 3) << "blinks every two to six seconds";

    const auto samples = speech(4, 9);
    LipSync expected;
    expected.append(samples);
    expected.complete();
    figure.say("s", samples);
    for (int frame = 0; frame < 10; ++frame) {
        figure.now += 1.0 / 30;
        EXPECT_EQ(figure.motion.frame().pose.face[rig::jawOpen], 0.0f) << "heard, not played yet";
    }
    // Heard a little after its first audio goes out.
    const double start = figure.now + motion::MotionBackend::heardAfterSeconds;
    figure.motion.speech({SpeechInput::Kind::playing, "s", {}});
    float moved = 0;
    for (int frame = 0; frame < 5 * 60; ++frame) {
        figure.now += 1.0 / 60;
        const auto face = figure.motion.frame().pose.face;
        const auto mouth = expected.faceAt(figure.now - start);
        for (std::size_t c = 0; c < rig::faceFloats; ++c)
            if (mouthChannels[c]) ASSERT_NEAR(face[c], std::clamp(mouth[c], 0.0f, 1.0f), 1e-6f) << "channel " << c << " frame " << frame;
        moved = std::max(moved, face[rig::jawOpen]);
    }
    EXPECT_GT(moved, 0.3f);

    figure.say("t", samples);
    figure.motion.speech({SpeechInput::Kind::playing, "t", {}});
    figure.now += 0.5;
    figure.motion.speech({SpeechInput::Kind::interruptAnimation, "t", {}});
    figure.now += 1.0 / 30;
    EXPECT_EQ(figure.motion.frame().pose.face[rig::jawOpen], 0.0f) << "an interrupt closes the mouth";
}

// The frame tells the drawing when it may rest: never while it speaks, now
// and then at rest for a blink or a glance, and never longer than the next one.
TEST(FigureLife, TheFrameSaysWhenOnlySlowMotionIsDue) {
    Clocked figure(RendererFolder::Packs::synthetic);
    int fast = 0, calm = 0;
    for (int frame = 0; frame < 20 * 60; ++frame) {
        figure.now += 1.0 / 60;
        const double calmFor = figure.motion.frame().calmFor;
        ASSERT_TRUE(std::isfinite(calmFor)) << "breathing never stops";
        ASSERT_LE(calmFor, 6.0);
        (calmFor > 0 ? calm : fast) += 1;
    }
    EXPECT_GT(calm, 10 * fast) << "mostly calm";
    EXPECT_GT(fast, 0) << "blinks and saccades are fast";
    figure.say("s", speech(2, 1));
    figure.motion.speech({SpeechInput::Kind::playing, "s", {}});
    for (int frame = 0; frame < 60; ++frame) {
        figure.now += 1.0 / 60;
        ASSERT_EQ(figure.motion.frame().calmFor, 0.0) << "speaking, frame " << frame;
    }
}

// The pack generator says beside its packs that they are synthetic; the
// renderer reads it there, and without it takes the chain's motion.
// At rest the breath and the weight move on about once a second, as the
// drawing looks at rest; a blink or a glance between moves the eyes alone.
TEST(FigureLife, AtRestTheBodyMovesOnAboutOnceASecondAndTheEyesBetween) {
    Clocked figure(RendererFolder::Packs::synthetic);
    std::optional<rig::Pose> last;
    double bodyMovedAt = -1;
    int bodyMoves = 0, eyesAlone = 0;
    for (int frame = 0; frame < 20 * 30; ++frame) {
        figure.now += 1.0 / 30;
        const rig::Pose pose = figure.motion.frame().pose;
        if (last) {
            const auto& a = pose.joints[*rig::jointNamed("leftUpperArm")];
            const auto& b = last->joints[*rig::jointNamed("leftUpperArm")];
            const bool body = a.x != b.x || a.y != b.y || a.z != b.z;
            if (body) {
                if (bodyMovedAt >= 0) EXPECT_GE(figure.now - bodyMovedAt, 0.89) << "frame " << frame;
                bodyMovedAt = figure.now;
                ++bodyMoves;
            } else if (pose.face != last->face) {
                ++eyesAlone;
            }
        }
        last = pose;
    }
    EXPECT_GE(bodyMoves, 12) << "the breath goes on";
    EXPECT_GT(eyesAlone, 5) << "blinks and glances between";
}

TEST(FigureLife, TheSyntheticMarkerIsWrittenBesideThePacksAndRead) {
    lumora::testsupport::TemporaryFolder written{"lumora-packs"};
    lum::packgen::writePacks(written.path().string(), {211}, {});
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(written.path())) names.insert(entry.path().filename().string());
    ASSERT_EQ(names.size(), 2u) << "the pack and the marker";
    EXPECT_TRUE(names.contains(motion::MotionBackend::syntheticMarker));
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& name) { return name.ends_with(".bundle"); }));
    EXPECT_STREQ(lum::packgen::syntheticMarker, motion::MotionBackend::syntheticMarker);

    const struct {
        RendererFolder::Packs packs;
        bool synthetic;
    } cases[] = {{RendererFolder::Packs::synthetic, true}, {RendererFolder::Packs::unmarked, false}, {RendererFolder::Packs::none, false}};
    for (const auto& c : cases) {
        RendererFolder folder(c.packs);
        motion::MotionBackend backend(std::make_shared<HeadlessBackend>(400, 600), folder.path());
        EXPECT_EQ(backend.syntheticPacks(), c.synthetic) << int(c.packs);
    }
}

}  // namespace figurelifetests
