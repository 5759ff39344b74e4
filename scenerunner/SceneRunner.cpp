/*
 * Runs a scripted renderer: a main task greets the host over the channel, then takes commands one
 * at a time and turns them into backend calls and events. Commands change the shared visual,
 * settings and speech queue; the speech task drains that queue in timed batches and ends when it
 * runs out of audio, to be spawned again by a later speech command. All of this state is touched
 * on one serial executor without locks, so it can change wherever a task suspends. The fault
 * option bends chosen steps, such as the order of the greeting or the answer to a quit.
 */
#include "SceneRunner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "RenderingChannel/FrameAccumulator.h"
#include "RenderingChannel/MessageChannel.h"
#include "RenderingProtocol/ProtocolConstants.h"
#include "RenderingProtocol/SpeechCommand.h"

namespace lumora::scenerunner {

namespace ck = concurrencykit;
namespace rp = renderingprotocol;
namespace cmd = rp::renderingcommand;
namespace ev = rp::renderingevent;

// Declared in the header but defined here, so code elsewhere cannot create one and has to go
// through make(). That keeps the object in a shared_ptr, which shared_from_this() and
// weak_from_this() rely on.
struct SceneRunner::Token {};

namespace {

constexpr std::size_t maxEffectsShown = 4;
constexpr int clickThroughFloodLength = 5000;  // ends with "through"

// Turns a batch's root mean square into a mouth opening. The gain of 4 makes a steady amplitude of
// 0.1 give 0.4, and 0.25 or more gives 1. Samples that are not finite are left out of both the sum
// and the count, so one of them cannot turn the whole level into not-a-number; a batch without
// usable samples closes the mouth.
float rmsLevel(const std::vector<float>& samples) {
    double sum = 0;
    std::size_t counted = 0;
    for (const float sample : samples) {
        if (!std::isfinite(sample)) continue;
        sum += double{sample} * sample;
        ++counted;
    }
    if (counted == 0) return 0;
    return std::clamp(static_cast<float>(std::sqrt(sum / static_cast<double>(counted))) * 4.0f, 0.0f, 1.0f);
}

// Speaking wins over listening, so a scene with both flags set reports "talk". The cloth id goes
// out under the key outfitId, and the key is absent while no cloth is set.
std::string visualStateJSON(const SceneVisual& visual) {
    nlohmann::json effects = visual.effects;
    nlohmann::json states = nlohmann::json::array();
    states.push_back(visual.speaking ? "talk" : visual.listening ? "listen" : "idle");
    nlohmann::json json = {{"activeBodyAnimationStates", states},
                           {"activeAnimatorEffects", effects},
                           {"isSpeaking", visual.speaking}};
    if (visual.clothId) json["outfitId"] = *visual.clothId;
    return platform::encodeJSONText(json);
}

}  // namespace

// For a 300 by 600 view the centre is (150, 360) and the radii are 90 and 210, so the figure spans
// x from 60 to 240 and y from 150 to 570.
FigureGeometry FigureGeometry::forView(float width, float height) {
    return {width / 2, height * 0.6f, width * 0.3f, height * 0.35f};
}

bool FigureGeometry::contains(float x, float y) const {
    // A view without width or height holds no figure, and the divisions below need radii above
    // zero.
    if (radiusX <= 0 || radiusY <= 0) return false;
    const float dx = (x - centerX) / radiusX;
    const float dy = (y - centerY) / radiusY;
    return dx * dx + dy * dy <= 1;
}

std::shared_ptr<SceneRunner> SceneRunner::make(std::shared_ptr<SceneBackend> backend, Options options) {
    return std::make_shared<SceneRunner>(Token{}, std::move(backend), std::move(options));
}

SceneRunner::SceneRunner(Token, std::shared_ptr<SceneBackend> backend, Options options)
    : backend_(std::move(backend)),
      options_(std::move(options)),
      executor_(ck::SerialExecutor::makeWithThread("scenerunner")) {
    // Has to test the member: the parameter was moved from in the initializer list.
    if (!options_.clock) options_.clock = ck::Clock::system();
}

SceneRunner::~SceneRunner() {
    // The channel is created by run(), so it is still null if that never got going.
    if (channel_) channel_->close();
}

void SceneRunner::start() {
    // A pointer that stands still can land on or off the figure when the
    // host resizes the view: test it again then.
    backend_->onOutlineChange([weak = weak_from_this()] {
        // The callback may come on any thread, so the test is moved to the executor that owns the
        // state. Both lambdas hold weak pointers: the backend's stored callback does not keep the
        // runner alive, and a queued test does nothing once the runner is gone.
        if (auto self = weak.lock()) self->executor_->enqueue([weak] {
            if (auto runner = weak.lock()) runner->testPointer();
        });
    });
    ck::spawn(executor_, [self = shared_from_this()] { return self->run(); },
              ck::SpawnOptions{.name = "scenerunner.main", .clock = options_.clock});
}

void SceneRunner::testPointer() {
    if (!settings_.pointer || !channel_) return;
    const bool through = !backend_->hitTest(settings_.pointer->x, settings_.pointer->y);
    // clickThrough_ starts empty, so the first test reports its result either way; after that the
    // host hears of changes alone, not of each pointer move.
    if (clickThrough_ != through) {
        clickThrough_ = through;
        emit(ev::ClickThrough{through});
    }
}

// Returns without waiting for the write, so functions that are not coroutines can call it.
// channel_ must already be set, which run() does before it handles a command.
void SceneRunner::emit(rp::RenderingEvent event) {
    // Written in order: the channel's executor takes the frames one by one.
    ck::spawn(executor_, channel_->post(std::move(event)), ck::SpawnOptions{.name = "scenerunner.post"});
}

ck::Task<void> SceneRunner::run() {
    // A second descriptor for the same socket, through which the broken frame can bypass the
    // channel's own encoding; -1 when that fault is not chosen.
    const int rawDescriptor = options_.fault == FaultMode::badFrames ? ::dup(options_.channelDescriptor) : -1;
    channel_ = std::make_shared<Channel>(options_.channelDescriptor, "renderer");
    auto inbound = channel_->takeInbound();

    const std::int64_t version =
        options_.fault == FaultMode::wrongVersion ? rp::RenderingProtocolVersion::current - 1 : rp::RenderingProtocolVersion::current;
    if (options_.fault == FaultMode::readyFirst) co_await channel_->post(ev::UnityState{rp::UnityState::ready});
    co_await channel_->post(ev::Hello{version});
    // Without a fault the value falls back to neverReady, which has no case here and lands in
    // default, so the normal start goes on. That fault's own effect comes further down, where
    // ready is held back.
    switch (options_.fault.value_or(FaultMode::neverReady)) {
    case FaultMode::exitEarly: options_.exit(3); co_return;
    case FaultMode::closeChannel: channel_->close(); co_return;
    case FaultMode::badFrames: {
        const std::string garbage = "{\"hello\":";
        // The frame itself is well formed; its body is JSON cut off after the colon, so it is the
        // decoding of the message that fails.
        const auto frame = renderingchannel::makeFrame(
            std::span(reinterpret_cast<const std::uint8_t*>(garbage.data()), garbage.size()));
        (void)!::send(rawDescriptor, frame.data(), frame.size(), MSG_NOSIGNAL);
        ::close(rawDescriptor);
        break;
    }
    default: break;
    }
    co_await channel_->post(ev::UnityState{rp::UnityState::starting});
    if (const auto layer = backend_->layerId()) co_await channel_->post(ev::CharacterLayer{*layer});
    // An empty option compares unequal to both faults, so a normal run sends ready here. With
    // readyFirst it already went out ahead of the hello and is not repeated.
    if (options_.fault != FaultMode::neverReady && options_.fault != FaultMode::readyFirst) {
        co_await channel_->post(ev::UnityState{rp::UnityState::ready});
    }
    co_await channel_->post(ev::ActivityDetectionRequested{true});
    if (options_.fault == FaultMode::clickThroughFlood) {
        // Odd steps send true, and the count is even, so the last event (step 4999) is true. These
        // events leave clickThrough_ alone, so the first real pointer test still reports.
        for (int i = 0; i < clickThroughFloodLength; ++i) emit(ev::ClickThrough{i % 2 == 1});
    }

    while (auto command = co_await inbound.next()) co_await handle(std::move(*command));
    // The host closed its end: a renderer has nothing left to do.
    if (options_.fault != FaultMode::ignoreQuit) options_.exit(0);
}

// Shows the visual and tells the host about it in one go. Changes the host need not hear of as a
// visual state, such as the bundles path or an unload, call the backend's show() directly instead.
void SceneRunner::showVisual() {
    backend_->show(visual_);
    emit(ev::SceneVisualState{visualStateJSON(visual_)});
}

// run() awaits each call, so a command that suspends holds back those behind it: a slow download
// takes 10 steps of 200 ms, and a quit sent meanwhile waits about 2 s. The speech task can still
// run during those suspensions.
ck::Task<void> SceneRunner::handle(rp::RenderingCommand command) {
    if (command.is<cmd::Quit>()) {
        if (options_.fault != FaultMode::ignoreQuit) {
            // Awaited rather than emitted, since exit() may end the process before a spawned post
            // has run.
            co_await channel_->post(ev::Speech{rp::speechevent::AudioInterrupted{}});
            options_.exit(0);
        }
        co_return;
    }
    if (const auto* load = command.as<cmd::LoadCharacter>()) {
        emit(ev::CharacterState{{load->id, rp::CharacterState::loading()}});
        if (options_.fault == FaultMode::loadFails) {
            // Returns before the visual and the settings are touched, so a character shown earlier
            // stays as it was.
            emit(ev::CharacterState{{load->id, rp::CharacterState::failed("the character's scene could not be loaded")}});
            co_return;
        }
        if (options_.fault == FaultMode::slowDownload) {
            // A download the host can watch: 0, 0.1, ... 1, one step every 200 ms on the runner's clock.
            const std::string id = load->id;
            // Sends 0 to 0.9; the final 1 comes from the line after this block, which an ordinary
            // load shares.
            for (int step = 0; step < 10; ++step) {
                emit(ev::SceneDownloadProgress{{id, static_cast<float>(step) / 10.0f}});
                co_await ck::sleepFor(std::chrono::milliseconds(200));
            }
        }
        emit(ev::SceneDownloadProgress{{load->id, 1.0f}});
        visual_.characterId = load->id;
        settings_.characterLoaded = true;
        // Assigned even when the command carries none, so an earlier character's configuration
        // does not linger.
        settings_.launchConfig = load->launchConfig;
        updateSettings();
        if (load->launchConfig) {
            // Take the scene set-up the host asked for; a configuration we
            // cannot read leaves the defaults.
            try {
                // A full configuration holds the scene's set-up; a base one
                // (the preview's) is that set-up alone.
                const auto parsed = platform::parseJSON(*load->launchConfig);
                const auto& config = parsed.contains("characterSceneConfig") ? parsed.at("characterSceneConfig") : parsed;
                // A missing key keeps the current value. Keys are applied one after another, so a
                // clothId that is not a string throws after the camera and the alpha have been
                // taken, and those two stay.
                visual_.camera = config.value("cameraIndex", visual_.camera);
                visual_.backgroundAlpha = config.value("backgroundAlpha", visual_.backgroundAlpha);
                if (config.contains("clothId")) visual_.clothId = config.at("clothId").get<std::string>();
                if (config.contains("hairId")) visual_.hairId = config.at("hairId").get<std::string>();
            } catch (const platform::DecodingError&) {
            } catch (const nlohmann::json::exception&) {
            }
        }
        emit(ev::CharacterState{{load->id, rp::CharacterState::ready()}});
        showVisual();
        co_return;
    }
    if (command.is<cmd::UnloadCharacter>()) {
        if (options_.fault == FaultMode::ignoreUnload) co_return;
        // Has to come before the visual is replaced: it checks the speaking flag to decide whether
        // the host needs a new visual state.
        interruptSpeech();
        backend_->speech(SpeechInput{SpeechInput::Kind::interruptInference, {}, {}});
        // Read before the reset below; empty when no character was loaded.
        const std::string id = visual_.characterId.value_or("");
        // Everything shown goes back to its defaults except the bundles path, which the host sets
        // by a command of its own and would not know to send again.
        SceneVisual unloaded;
        unloaded.assetBundlesPath = visual_.assetBundlesPath;
        visual_ = std::move(unloaded);
        backend_->show(visual_);
        emit(ev::CharacterState{{id, rp::CharacterState::unloaded()}});
        co_return;
    }
    if (const auto* setting = command.as<cmd::CharacterSetting>()) {
        namespace cs = rp::charactersetting;
        const auto& value = setting->setting.value;
        if (const auto* camera = std::get_if<cs::Camera>(&value)) visual_.camera = camera->index;
        else if (const auto* alpha = std::get_if<cs::BackgroundAlpha>(&value)) visual_.backgroundAlpha = alpha->alpha;
        else if (const auto* background = std::get_if<cs::Background>(&value)) visual_.background = background->index;
        else visual_.personality = std::get<cs::Personality>(value).value;
        showVisual();
        co_return;
    }
    if (const auto* wardrobe = command.as<cmd::Wardrobe>()) {
        namespace wc = rp::wardrobechange;
        const auto& value = wardrobe->change.value;
        if (const auto* cloth = std::get_if<wc::Cloth>(&value)) {
            visual_.clothId = cloth->id;
            if (cloth->playEffect) visual_.effects.insert(visual_.effects.begin(), "outfit_change");
        } else if (const auto* hair = std::get_if<wc::Hair>(&value)) visual_.hairId = hair->id;
        else if (const auto* color = std::get_if<wc::HairColor>(&value)) {
            visual_.hairColor[0] = color->h;
            visual_.hairColor[1] = color->s;
            visual_.hairColor[2] = color->v;
            visual_.hairColor[3] = color->intensity;
        } else if (const auto* background = std::get_if<wc::OutfitBackground>(&value)) {
            visual_.outfitBackgroundId = background->id;
        } else visual_.cameraDistance = std::get<wc::CameraDistance>(value).distance;
        // New effects are inserted at the front, so cutting the tail drops the oldest.
        if (visual_.effects.size() > maxEffectsShown) visual_.effects.resize(maxEffectsShown);
        showVisual();
        co_return;
    }
    if (const auto* effect = command.as<cmd::PlayEffect>()) {
        visual_.effects.insert(visual_.effects.begin(), effect->name);
        if (visual_.effects.size() > maxEffectsShown) visual_.effects.resize(maxEffectsShown);
        showVisual();
        co_return;
    }
    if (const auto* bundles = command.as<cmd::SetAssetBundlesPath>()) {
        // Which files the figure is read from; nothing the host sees changes.
        visual_.assetBundlesPath = bundles->path;
        backend_->show(visual_);
        co_return;
    }
    if (const auto* generation = command.as<cmd::GenerationSettings>()) {
        settings_.generation = generation->settings;
        updateSettings();
        co_return;
    }
    if (const auto* enabled = command.as<cmd::SetActivityAnimationsEnabled>()) {
        settings_.activityAnimationsEnabled = enabled->enabled;
        updateSettings();
        co_return;
    }
    if (const auto* activity = command.as<cmd::ActivityContext>()) {
        settings_.activity = activity->context;
        updateSettings();
        co_return;
    }
    if (const auto* frame = command.as<cmd::SetCharacterWindowFrame>()) {
        settings_.windowFrame = frame->frame;
        updateSettings();
        co_return;
    }
    if (const auto* counter = command.as<cmd::SetFrameTimeCounterVisible>()) {
        settings_.frameTimeCounterVisible = counter->visible;
        updateSettings();
        co_return;
    }
    if (const auto* pointer = command.as<cmd::Pointer>()) {
        settings_.pointer = pointer->state;
        updateSettings();
        testPointer();
        co_return;
    }
    if (const auto* speech = command.as<cmd::Speech>()) {
        namespace sc = rp::speechcommand;
        const auto& value = speech->command.value;
        if (const auto* append = std::get_if<sc::Append>(&value)) {
            // Pieces join the last speech in the queue and no other. A different id, or the same
            // id after its completion, opens a new entry, whose firstAppend starts the limit on
            // waiting for motion.
            if (speeches_.empty() || speeches_.back().id != append->id || speeches_.back().complete) {
                speeches_.push_back(Speech{append->id, {}, false, false, false, options_.clock->now()});
            }
            speeches_.back().pending.insert(speeches_.back().pending.end(), append->audio.begin(), append->audio.end());
            backend_->speech(SpeechInput{SpeechInput::Kind::append, append->id, rp::samplesOf(append->audio)});
        } else if (const auto* complete = std::get_if<sc::Complete>(&value)) {
            auto found = std::find_if(speeches_.begin(), speeches_.end(),
                                      [&](const Speech& s) { return s.id == complete->id && !s.complete; });
            if (found != speeches_.end()) found->complete = true;
            else speeches_.push_back(Speech{complete->id, {}, true, false, false, std::nullopt});
            backend_->speech(SpeechInput{SpeechInput::Kind::complete, complete->id, {}});
        } else if (std::holds_alternative<sc::InterruptInference>(value)) {
            interruptSpeech();
            backend_->speech(SpeechInput{SpeechInput::Kind::interruptInference, {}, {}});
        } else if (std::holds_alternative<sc::InterruptAnimation>(value) ||
                   std::holds_alternative<sc::InterruptAndPlay>(value)) {
            // On this side both kinds of interruption do the same; they differ in what the backend
            // is told.
            interruptSpeech();
            backend_->speech(SpeechInput{SpeechInput::Kind::interruptAnimation, {}, {}});
        } else if (const auto* listening = std::get_if<sc::SetListening>(&value)) {
            visual_.listening = listening->listening;
            showVisual();
        }
        // The player ends whenever it lacks a full batch, so a speech command that finds it done
        // starts another, which carries on with what is queued.
        if (!speeches_.empty() && (!player_ || player_->isDone())) {
            player_ = ck::spawn(executor_, [self = shared_from_this()] { return self->playSpeech(); },
                                ck::SpawnOptions{.name = "scenerunner.speech", .clock = options_.clock});
        }
        co_return;
    }
    // Frames, activity context and the rest only inform a real renderer's choices.
}

// Hands over the whole set each time, not the one field that changed.
void SceneRunner::updateSettings() {
    backend_->settings(settings_);
}

ck::Task<void> SceneRunner::awaitMotion(std::string id, ck::Clock::Instant firstAppend) {
    // Counted from the first append, not from the speech's turn to play. A speech that queued for
    // more than 3 s behind another asks the backend once and, without motion, plays at once.
    const auto deadline = firstAppend + motionWaitLimit;
    // A backend that makes no motion answers infinity, so the loop ends without a sleep.
    while (!(backend_->motionReach(id) > 0)) {
        if (ck::currentClock()->now() >= deadline) {
            std::cerr << "scenerunner: no motion for speech " << id << " within 3 s; it plays without\n";
            co_return;
        }
        co_await ck::sleepFor(motionPollInterval);
    }
}

// Cancels the player, reports each queued speech as interrupted, then sends a single
// AudioInterrupted if there was any. Dropping the handle lets the next speech command start a new
// player at once. With an empty queue no interruption is reported, but the mouth is closed all the
// same.
void SceneRunner::interruptSpeech() {
    if (player_) player_->cancel();
    player_.reset();
    bool interrupted = false;
    for (const auto& speech : speeches_) {
        emit(ev::Speech{rp::speechevent::SpeechInterrupted{speech.id}});
        interrupted = true;
    }
    speeches_.clear();
    if (interrupted) emit(ev::Speech{rp::speechevent::AudioInterrupted{}});
    backend_->setMouthLevel(0);
    if (visual_.speaking) {
        visual_.speaking = false;
        showVisual();
    }
}

ck::Task<void> SceneRunner::playSpeech() {
    // 2400 samples of 4 bytes: 9600 bytes a batch.
    constexpr std::size_t batchBytes = samplesPerBatch * sizeof(float);
    // The time the next batch is due. Each batch adds its own length to it, so time spent working
    // between sleeps does not add up to a drift.
    auto next = ck::currentClock()->now();
    while (!speeches_.empty() && !ck::isCancelled()) {
        Speech& speech = speeches_.front();
        if (speech.pending.empty()) {
            // The speech stays at the front, so any queued behind it wait until it completes.
            if (!speech.complete) co_return;  // more audio will come with the next append
            const std::string id = speech.id;
            speeches_.pop_front();
            backend_->setMouthLevel(0);
            emit(ev::Speech{rp::speechevent::EngineAudioCompleted{}});
            emit(ev::Speech{rp::speechevent::AnimationCompleted{}});
            emit(ev::Speech{rp::speechevent::SpeechCompleted{id}});
            // The speaking flag stays on between speeches that follow each other directly and is
            // cleared after the last one.
            if (speeches_.empty() && visual_.speaking) {
                visual_.speaking = false;
                showVisual();
            }
            continue;
        }
        // A short batch is played as the end of a completed speech and not before, which keeps the
        // pieces even while audio is still arriving.
        if (speech.pending.size() < batchBytes && !speech.complete) co_return;  // wait for a whole batch
        if (!speech.started && !speech.motionAwaited) {
            // The first piece goes out once the speech's motion can play with it.
            const std::string id = speech.id;
            const auto firstAppend = speech.firstAppend.value_or(ck::currentClock()->now());
            try {
                co_await awaitMotion(id, firstAppend);
            } catch (const ck::CancellationError&) {
                co_return;
            }
            if (speeches_.empty() || speeches_.front().id != id) continue;
            speeches_.front().motionAwaited = true;
            // Restarts the schedule, or the time spent waiting for motion would count as playing
            // time and the first batches would go out in a burst to catch up.
            next = ck::currentClock()->now();
            backend_->speech(SpeechInput{SpeechInput::Kind::playing, id, {}});
            continue;
        }
        // A completed speech with 12000 bytes left goes out as 9600 bytes (100 ms) and then 2400
        // bytes, which are 600 samples or 25 ms.
        const std::size_t take = std::min(batchBytes, speech.pending.size());
        std::vector<std::uint8_t> bytes(speech.pending.begin(), speech.pending.begin() + static_cast<std::ptrdiff_t>(take));
        speech.pending.erase(speech.pending.begin(), speech.pending.begin() + static_cast<std::ptrdiff_t>(take));
        const bool first = !speech.started;
        speech.started = true;
        if (!visual_.speaking) {
            visual_.speaking = true;
            showVisual();
        }
        // Needs the bytes before they are moved into the event below.
        backend_->setMouthLevel(rmsLevel(rp::samplesOf(bytes)));
        const auto duration = std::chrono::nanoseconds(static_cast<std::int64_t>(
            1e9 * static_cast<double>(take / sizeof(float)) / rp::SpeechAudio::sampleRate));
        emit(ev::Speech{rp::speechevent::Audio{std::move(bytes), first}});
        next += duration;
        try {
            co_await ck::sleepUntil(next);
        } catch (const ck::CancellationError&) {
            // Sends nothing more: interruptSpeech(), which cancelled this task, has already
            // reported the interruption and emptied the queue.
            co_return;
        }
    }
}

}  // namespace lumora::scenerunner
