#include "MotionBackend.h"

namespace lumora::scenerunner::motion {

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

MotionBackend::MotionBackend(std::shared_ptr<SceneBackend> inner, std::string libraryFolder, Now now)
    : inner_(std::move(inner)),
      core_(libraryFolder),
      now_(now ? std::move(now) : Now(steadySeconds)),
      kernelRig_(rig::KernelRig::open(libraryFolder)) {}

void MotionBackend::setMouthLevel(float level) {
    {
        std::lock_guard lock(mutex_);
        level_ = level;
    }
    inner_->setMouthLevel(level);
}

void MotionBackend::speech(const SpeechInput& input) {
    const double at = now();
    switch (input.kind) {
    case SpeechInput::Kind::append: {
        std::unique_lock lock(mutex_);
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
    case SpeechInput::Kind::complete: core_.complete(input.id); return;
    case SpeechInput::Kind::playing: {
        std::lock_guard lock(mutex_);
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
        return;
    }
    }
}

void MotionBackend::settings(const SceneSettings& settings) {
    if (settings.characterLoaded) core_.loadModels();
    std::lock_guard lock(mutex_);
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
}

MotionBackend::Frame MotionBackend::frame() {
    const double at = now();
    std::lock_guard lock(mutex_);
    if (!player_.speechId().empty()) {
        const auto frames = core_.take(player_.speechId());
        if (!frames.body.empty() || !frames.face.empty()) {
            player_.add(frames.body, frames.face);
            if (kernelRig_) kernelRig_->add(frames.body, frames.face);
        }
    }
    return {kernelRig_ ? kernelRig_->tick(at) : player_.poseAt(at), core_.loadState() == MotionCore::LoadState::loaded, level_, speechToMotion_, counterVisible_};
}

}  // namespace lumora::scenerunner::motion
