#pragma once

// The backend with motion: speech goes through the motion core, its frames
// play on the rig in step with the audio, and whatever draws the figure asks
// for the pose of the moment. Drawing, layer and hit tests stay with the
// backend it wraps. Qt-free.

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "../SceneBackend.h"
#include "../animation/IdleLife.h"
#include "../animation/LipSync.h"
#include "../capture/ActivityCapture.h"
#include "../rig/KernelRig.h"
#include "../rig/Player.h"
#include "MotionCore.h"

namespace lumora::scenerunner::motion {

class MotionBackend final : public SceneBackend {
public:
    using Now = std::function<double()>;  // seconds on a steady clock
    // A speech's first piece goes from here to the application's player and
    // through the sound server before it is heard: about two of the server's
    // default quanta (1024 frames at 48 kHz). The mouth starts that much later.
    static constexpr double heardAfterSeconds = 0.04;

    MotionBackend(std::shared_ptr<SceneBackend> inner, std::string libraryFolder, Now now = {});

    std::optional<std::uint32_t> layerId() override { return inner_->layerId(); }
    void show(const SceneVisual& visual) override;
    void setMouthLevel(float level) override;
    bool hitTest(float x, float y) override { return inner_->hitTest(x, y); }
    void onOutlineChange(std::function<void()> changed) override { inner_->onOutlineChange(std::move(changed)); }
    void motionChanged() override { inner_->motionChanged(); }
    void speech(const SpeechInput& input) override;
    void settings(const SceneSettings& settings) override;
    double motionReach(const std::string& id) override { return core_.reach(id); }

    struct Frame {
        rig::Pose pose;
        bool faceMoves = false;  // models loaded: the face weights hold the mouth
        float level = 0;         // the speech level, for a mouth without face motion
        double speechToMotion = 0;  // seconds from a speech's first append to its first piece
        bool counterVisible = false;  // the frame-time counter is asked for
        // Seconds from now during which only slow motion (breathing, a weight
        // shift) is due: 0 while something moves fast (speech, a blink, a
        // saccade, the chain's or the look-at's motion).
        // Infinite: nothing moves on its own.
        double calmFor = std::numeric_limits<double>::infinity();
    };
    // A file of this name in the bundles folder says its packs are synthetic
    // (written by motionsynth-packgen beside them).
    static constexpr const char* syntheticMarker = "synthetic-packs";
    // Whether the packs found beside the renderer are synthetic: then the
    // figure shows none of the chain's motion (it still runs), only its own.
    bool syntheticPacks() const { return synthetic_; }
    // The figure at this moment (from the drawing thread).
    Frame frame();

    MotionCore& core() { return core_; }
    // The rig on the job kernels; none when they could not be loaded.
    rig::KernelRig* kernelRig() { return kernelRig_.get(); }
    // The activity taps that move the kernels' rig; none without it.
    capture::ActivityCapture* capture() { return capture_.get(); }
    // Stops the taps and shuts the plug-ins down (at quit, before the process ends).
    void stopCapture() { capture_.reset(); }
    // The screen's size in points, for where on it things change.
    void setScreen(double width, double height);
    // The view's device pixels per point (its screen's scale): the pointer
    // comes in the view's pixels, the window's frame in points.
    void setPixelRatio(double ratio);

    // The hips' bounce to music of that loudness at its beat's pulse (0 between beats … 1 on one), in metres.
    static float bounce(float loudness, float pulse);

private:
    double now() const { return now_(); }

    std::shared_ptr<SceneBackend> inner_;
    MotionCore core_;
    Now now_;
    std::mutex mutex_;  // guards what follows
    rig::Player player_;  // timing and the history a speech starts from
    std::unique_ptr<rig::KernelRig> kernelRig_;  // the pose, when the kernels are there
    std::unique_ptr<capture::ActivityCapture> capture_;
    std::optional<renderingprotocol::PointerState> pointer_;
    std::optional<renderingprotocol::ScreenRect> windowFrame_;
    double pixelRatio_ = 1;
    double pointerMovedAt_ = -1e9;
    double lookedAt_ = -1e9;  // when the figure last had something to look at
    std::uint64_t changeSeen_ = 0;  // the screen change last looked at, and since when
    double changeSeenAt_ = -1e9;
    std::optional<rig::Vec3> lookTarget(double at);
    std::string lastAppended_;
    double firstAppendAt_ = 0;
    double speechToMotion_ = 0;
    float level_ = 0;
    bool counterVisible_ = false;
    renderingprotocol::ActivityContext activity_;
    bool activityEnabled_ = false;
    std::optional<std::string> launchConfig_;
    std::optional<renderingprotocol::GenerationSettings> generation_;
    // The figure's own life: the mouth of the speech heard, and the eyes and
    // body at all times.
    bool synthetic_ = false;
    // The mouths of the speeches heard, by id: the next may come while one plays.
    struct Mouth {
        animation::LipSync lipSync;
        std::optional<double> start;  // when its first audio went out
        std::uint64_t order = 0;
    };
    std::map<std::string, Mouth> mouths_;
    std::uint64_t mouthsSeen_ = 0;
    std::string speaking_;  // the speech whose mouth shows
    animation::IdleLife idle_;
    // The breath and the weight as last shown, and when: at rest they move on
    // about once a second, so a blink or a glance between shows the eyes alone.
    float shownBreath_ = 0, shownShift_ = 0;
    double bodyShownAt_ = -1e9;
};

}  // namespace lumora::scenerunner::motion
