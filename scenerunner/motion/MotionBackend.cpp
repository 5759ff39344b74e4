#include "MotionBackend.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "FigureLife.h"

namespace lumora::scenerunner::motion {

namespace {

// At rest the drawing looks about once a second; a look a little early (its
// timer's slack) still moves the body on.
constexpr double bodyRestSeconds = 0.9;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

MotionBackend::MotionBackend(std::shared_ptr<SceneBackend> inner, std::string libraryFolder, Now now)
    : inner_(std::move(inner)),
      core_(libraryFolder),
      now_(now ? std::move(now) : Now(steadySeconds)),
      kernelRig_(rig::KernelRig::open(libraryFolder)),
      idle_(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())) {
    // The beat is tracked on the figure's own clock: its pulse is asked for at the frame's time.
    if (kernelRig_) capture_ = std::make_unique<capture::ActivityCapture>(libraryFolder, now_);
    // The music's beat moves the figure from its first pulse on: the
    // drawing, resting, looks again at once.
    if (capture_) capture_->onBeatFound([inner = inner_] { inner->motionChanged(); });
    std::error_code error;
    synthetic_ = std::filesystem::exists(std::filesystem::path(libraryFolder) / "bundles" / syntheticMarker, error);
    if (synthetic_)
        std::cerr << "scenerunner: the motion packs are synthetic: the chain runs, the figure shows its own life "
                     "(voice, breath, blinks) instead of the chain's motion\n";
}

void MotionBackend::show(const SceneVisual& visual) {
    {
        std::lock_guard lock(mutex_);
        idle_.setAttentive(visual.listening);
    }
    inner_->show(visual);
}

void MotionBackend::setScreen(double width, double height) {
    if (capture_) capture_->setScreen(width, height);
}

void MotionBackend::setPixelRatio(double ratio) {
    if (!std::isfinite(ratio) || ratio <= 0) return;
    std::lock_guard lock(mutex_);
    pixelRatio_ = ratio;
}

float MotionBackend::bounce(float loudness, float pulse) {
    // On the music's beat, as high as the music is loud.
    const float level = std::isfinite(loudness) ? std::clamp(loudness, 0.0f, 1.0f) : 0.0f;
    const float on = std::isfinite(pulse) ? std::clamp(pulse, 0.0f, 1.0f) : 0.0f;
    return 0.04f * level * on;
}

std::optional<rig::Vec3> MotionBackend::lookTarget(double at) {
    constexpr double pointerSeconds = 2.0, changeSeconds = 1.5;
    // The pointer over the figure's view, while it moves: device pixels of a view the size of the window.
    if (pointer_ && windowFrame_ && windowFrame_->width > 0 && windowFrame_->height > 0 && at - pointerMovedAt_ < pointerSeconds) {
        const double u = pointer_->x / (windowFrame_->width * pixelRatio_), v = pointer_->y / (windowFrame_->height * pixelRatio_);
        if (std::isfinite(u) && std::isfinite(v))
            return rig::Vec3{float(std::clamp(u - 0.5, -1.0, 1.0) * 1.2), float(1.6 - std::clamp(v - 0.35, -1.0, 1.0) * 1.2), 1.0f};
    }
    if (!capture_) return std::nullopt;
    const auto change = capture_->lastChange();
    if (!change) return std::nullopt;
    if (change->second != changeSeen_) {
        changeSeen_ = change->second;
        changeSeenAt_ = at;
    }
    if (at - changeSeenAt_ > changeSeconds) return std::nullopt;
    const auto centre = capture_->ownCentre().value_or(capture::ScreenPoint{0.5f, 0.5f});
    return rig::Vec3{(change->first.x - centre.x) * 2.0f, 1.6f - (change->first.y - centre.y) * 1.5f, 1.0f};
}

void MotionBackend::setMouthLevel(float level) {
    {
        std::lock_guard lock(mutex_);
        level_ = level;
    }
    inner_->setMouthLevel(level);
}

void MotionBackend::speech(const SpeechInput& input) {
    inner_->motionChanged();
    const double at = now();
    switch (input.kind) {
    case SpeechInput::Kind::append: {
        std::unique_lock lock(mutex_);
        auto mouth = mouths_.find(input.id);
        if (mouth == mouths_.end()) {
            // A few speeches are ever queued; the oldest beyond those are dropped.
            constexpr std::size_t kept = 4;
            while (mouths_.size() >= kept) {
                auto oldest = std::min_element(mouths_.begin(), mouths_.end(),
                                               [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
                if (oldest->first == speaking_) speaking_.clear();
                mouths_.erase(oldest);
            }
            mouth = mouths_.emplace(input.id, Mouth{{}, std::nullopt, ++mouthsSeen_}).first;
        }
        mouth->second.lipSync.append(input.samples);
        if (input.id != lastAppended_) {
            lastAppended_ = input.id;
            firstAppendAt_ = at;
            auto history = player_.historyAt(at);
            auto face = player_.faceAt(at);
            lock.unlock();
            core_.setHistory(std::move(history), std::move(face));
        } else lock.unlock();
        core_.append(input.id, input.samples);
        return;
    }
    case SpeechInput::Kind::complete: {
        {
            std::lock_guard lock(mutex_);
            if (const auto mouth = mouths_.find(input.id); mouth != mouths_.end()) mouth->second.lipSync.complete();
        }
        core_.complete(input.id);
        return;
    }
    case SpeechInput::Kind::playing: {
        std::lock_guard lock(mutex_);
        // The mouth's clock starts as the first audio is heard.
        if (const auto mouth = mouths_.find(input.id); mouth != mouths_.end()) {
            // The speeches before it are over.
            mouth->second.start = at + heardAfterSeconds;
            std::erase_if(mouths_, [&](const auto& entry) { return entry.second.order < mouth->second.order; });
            speaking_ = input.id;
        }
        player_.start(input.id, at);
        if (kernelRig_) kernelRig_->startSpeech();
        speechToMotion_ = at - firstAppendAt_;
        return;
    }
    case SpeechInput::Kind::interruptInference:
    case SpeechInput::Kind::interruptAnimation: {
        core_.interruptInference();
        std::lock_guard lock(mutex_);
        player_.toRest(at);
        if (kernelRig_) kernelRig_->toRest();
        lastAppended_.clear();
        mouths_.clear();
        speaking_.clear();
        return;
    }
    }
}

void MotionBackend::settings(const SceneSettings& settings) {
    if (settings.characterLoaded) core_.loadModels();
    if (capture_) {
        capture_->setOwnWindow(settings.windowFrame);
        capture_->apply(settings.activityAnimationsEnabled, settings.activity);
    }
    std::unique_lock lock(mutex_);
    // Only what moves the figure or changes its picture wakes the drawing:
    // the activity context comes every second or so, mostly unchanged.
    // A new activity may start the taps, which keep it moving.
    const bool moves = settings.pointer != pointer_ || settings.windowFrame != windowFrame_ ||
                       settings.frameTimeCounterVisible != counterVisible_ || settings.activity != activity_ ||
                       settings.activityAnimationsEnabled != activityEnabled_;
    activity_ = settings.activity;
    activityEnabled_ = settings.activityAnimationsEnabled;
    if (settings.pointer != pointer_) {
        pointer_ = settings.pointer;
        pointerMovedAt_ = now();
    }
    windowFrame_ = settings.windowFrame;
    counterVisible_ = settings.frameTimeCounterVisible;
    if (settings.launchConfig != launchConfig_) {
        launchConfig_ = settings.launchConfig;
        if (launchConfig_) core_.setChoice(choiceFromLaunchConfig(*launchConfig_));
    }
    if (settings.generation && settings.generation != generation_) {
        generation_ = settings.generation;
        // Mixes travel only inside a launch configuration: a plain setting replaces them.
        GenerationChoice choice;
        choice.bodySteps = generation_->bodySteps;
        choice.faceSteps = generation_->faceSteps;
        choice.bodyStyle = generation_->bodyStyle;
        choice.faceStyle = generation_->faceStyle;
        core_.setChoice(choice);
    }
    lock.unlock();
    if (moves) inner_->motionChanged();
}

MotionBackend::Frame MotionBackend::frame() {
    const double at = now();
    std::lock_guard lock(mutex_);
    bool chainMoves = false;
    if (!player_.speechId().empty()) {
        const auto frames = core_.take(player_.speechId());
        // Synthetic packs' motion is noise: it is taken (the chain runs on) and not shown.
        if (!synthetic_ && (!frames.body.empty() || !frames.face.empty())) {
            player_.add(frames.body, frames.face);
            if (kernelRig_) kernelRig_->add(frames.body, frames.face);
        }
    }
    bool looking = false;
    const float pulse = capture_ ? capture_->pulse(at) : 0.0f;
    if (kernelRig_) {
        kernelRig_->setLift(capture_ ? bounce(capture_->loudness(), pulse) : 0.0f);
        const auto target = lookTarget(at);
        // The head eases back for a while after the look ends.
        if (target) lookedAt_ = at;
        looking = at - lookedAt_ < 1.0;
        kernelRig_->setLookTarget(target);
    }
    rig::Pose played = kernelRig_ ? kernelRig_->tick(at) : player_.poseAt(at);
    chainMoves = kernelRig_ ? !kernelRig_->resting() : false;

    auto life = idle_.at(at);
    std::optional<animation::Face> mouth;
    bool speaking = false;
    if (const auto found = mouths_.find(speaking_); found != mouths_.end() && found->second.start) {
        const auto& lipSync = found->second.lipSync;
        const double into = at - *found->second.start;
        mouth = lipSync.faceAt(into);
        // Until its last frame has eased back to rest.
        speaking = into < double(lipSync.settledFrames()) * animation::LipSync::frameSeconds + 0.5;
    }
    // Music nods the head on its beat, and not while the figure speaks; a
    // tone, noise or music without a steady beat moves nothing. The drawing
    // leaves the hips' travel out (the figure stands where its window is),
    // so the bounce alone would not show.
    const float music = capture_ && !speaking ? capture_->loudness() : 0.0f;
    const bool onBeat = music > 0.01f && capture_->beat().steadyAt(at);
    const float beat = onBeat ? bounce(music, pulse) / bounce(1.0f, 1.0f) : 0.0f;
    const bool fast = speaking || chainMoves || looking || onBeat;
    if (fast || at - bodyShownAt_ >= bodyRestSeconds) {
        shownBreath_ = life.breath;
        shownShift_ = life.shift;
        bodyShownAt_ = at;
    } else {
        life.breath = shownBreath_;
        life.shift = shownShift_;
    }
    const rig::Pose pose = withLife(played, life, mouth ? &*mouth : nullptr, beat);

    const double calm = fast ? 0.0 : idle_.quietFor();
    return {pose, true, level_, speechToMotion_, counterVisible_, calm};
}

}  // namespace lumora::scenerunner::motion
