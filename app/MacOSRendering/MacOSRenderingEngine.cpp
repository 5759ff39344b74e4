/*
 * Translates in both directions between the application's rendering interface and the renderer's
 * wire protocol, keeping just enough state to decide what may be sent. The renderer's ready report
 * sets the loaded flag and releases a stored preview scene; a character's ready report sets the
 * active identifier, and its own unload report clears it. Camera, background and wardrobe requests
 * pass only while that identifier is set, and are otherwise dropped, not queued. The identifier of
 * the last appended speech is remembered, because some completion events come back without one.
 */
#include "MacOSRendering/MacOSRenderingEngine.h"

#include <limits>

#include "ConcurrencyKit/MainThread.h"
#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/JSONCoding.h"
#include "MacOSRendering/BaseLaunchConfig.h"
#include "RenderingProtocol/SpeechCommand.h"

namespace lumora::macosrendering {

namespace rc = renderingcontracts;
namespace rp = renderingprotocol;
namespace cmd = rp::renderingcommand;
namespace speech = rp::speechcommand;
namespace wardrobe = rp::wardrobechange;
namespace setting = rp::charactersetting;

namespace {
constexpr const char* prefix = "[MacOSRenderingEngine] ";
}

// `remoteTraces` must not be null, since appendInferenceSpeech dereferences it without a check,
// and `send` must be callable from the first request on.
MacOSRenderingEngine::MacOSRenderingEngine(std::shared_ptr<RemoteTraceHeaders> remoteTraces, Send send)
    : sharedEvents_(concurrencykit::Multicast<rc::RenderingEvent>::make()),
      send_(std::move(send)),
      remoteTraces_(std::move(remoteTraces)) {
    concurrencykit::assertMainThread();
}

// Finishing the multicast lets consumers that loop on next() come to an end once the engine is
// gone.
MacOSRenderingEngine::~MacOSRenderingEngine() { sharedEvents_->finish(); }

// Every call makes a separate subscription, so several consumers can each read the whole sequence
// without taking events from one another.
concurrencykit::AsyncStream<rc::RenderingEvent> MacOSRenderingEngine::events() { return sharedEvents_->subscribe(); }

void MacOSRenderingEngine::publish(rc::RenderingEvent event) { sharedEvents_->yield(event); }

// Both ends of the 32-bit range are allowed: 2147483647 goes through, 2147483648 gives none. The
// comparison is made on the 64-bit value, before the cast; cast first, 1 << 40 would turn into 0
// and pass for a real camera index.
std::optional<std::int32_t> MacOSRenderingEngine::wireInteger(std::int64_t value, const char* what) const {
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        logger_.warning([&] { return std::string(prefix) + what + " " + std::to_string(value) + " is out of range; not sent"; });
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// MARK: events

void MacOSRenderingEngine::receive(const rp::RenderingEvent& event) {
    namespace ev = rp::renderingevent;
    // The scene state arrives as JSON text inside the event and is decoded here.
    if (const auto* visual = event.as<ev::SceneVisualState>()) {
        try {
            publish(rc::renderingevent::SceneVisualStateChanged{rc::SceneVisualState::fromJSON(visual->json)});
        } catch (const platform::DecodingError& error) {
            // A state that does not decode is logged and dropped; no event goes out for it, and
            // later events are handled as usual.
            logger_.error([&] { return std::string(prefix) + "Scene visual state decode failed: " + fernhollowlogger::untrusted(error.what()); });
        }
    } else if (const auto* speechEvent = event.as<ev::Speech>()) {
        receiveSpeech(speechEvent->event);
    } else if (const auto* state = event.as<ev::UnityState>()) {
        // Only the first ready report counts. A repeated one returns here, so EngineLoaded goes
        // out once and the preview is not loaded again.
        if (state->state != rp::UnityState::ready || isLoaded_) return;
        logger_.info([] { return std::string(prefix) + "Start scene loaded"; });
        publish(rc::renderingevent::EngineLoaded{});
        isLoaded_ = true;
        // A preview chosen before the renderer was ready was only stored by setPreviewCharacter;
        // this is where it gets loaded.
        if (previewCharacterSceneId_) loadCharacter(*previewCharacterSceneId_, std::make_shared<BaseLaunchConfig>(0, 0.0f));
    } else if (const auto* character = event.as<ev::CharacterState>()) {
        receiveCharacterState(character->change);
    }
    // Download progress reaches the engine through `downloadProgress`; hello,
    // activity requests and the window's events are not the engine's.
}

void MacOSRenderingEngine::receiveSpeech(const rp::SpeechEvent& event) {
    namespace sp = rp::speechevent;
    // The branch is picked at compile time for each kind of speech event. A kind without a branch
    // compiles to nothing and is ignored silently, so a newly added one needs its own branch to be
    // reported.
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, sp::Audio>) {
                // The wire carries raw bytes and the application gets floats: 8 bytes become 2
                // samples, and an incomplete sample at the end is left out.
                publish(rc::renderingevent::InferenceAudioReady{rp::samplesOf(value.audio), value.isFirst});
            } else if constexpr (std::is_same_v<T, sp::SpeechCompleted>) {
                logger_.info([&] { return std::string(prefix) + "Character speech completed, speechID: " + fernhollowlogger::untrusted(value.id); });
                publish(rc::renderingevent::CharacterSpeechIsCompleted{value.id});
            } else if constexpr (std::is_same_v<T, sp::SpeechInterrupted>) {
                logger_.info([&] { return std::string(prefix) + "Character speech interrupted, speechID: " + fernhollowlogger::untrusted(value.id); });
                publish(rc::renderingevent::CharacterSpeechInterrupted{value.id});
            } else if constexpr (std::is_same_v<T, sp::AnimationCompleted>) {
                // The event names no speech, so the one last appended is reported. Before any
                // append that is the empty string.
                logger_.info([&] { return std::string(prefix) + "Animation is complete, speechID: " + fernhollowlogger::untrusted(speechID_); });
                publish(rc::renderingevent::AnimationIsComplete{speechID_});
            } else if constexpr (std::is_same_v<T, sp::EngineAudioCompleted>) {
                // Labelled with the last appended speech as well, whereas completed and
                // interrupted speech carry their own identifier.
                logger_.info([&] { return std::string(prefix) + "Engine audio is complete, speechID: " + fernhollowlogger::untrusted(speechID_); });
                publish(rc::renderingevent::EngineAudioIsComplete{speechID_});
            } else if constexpr (std::is_same_v<T, sp::AudioInterrupted>) {
                publish(rc::renderingevent::InferenceAudioInterrupted{});
            }
        },
        event.value);
}

// The only place where activeCharacterId_ changes. Sending a load or unload command does not touch
// it; the renderer's report does.
void MacOSRenderingEngine::receiveCharacterState(const rp::CharacterStateChange& change) {
    using Kind = rp::CharacterState::Kind;
    switch (change.state.kind) {
    case Kind::loading:
        return;
    case Kind::ready:
        logger_.info([&] { return std::string(prefix) + "Character loaded: " + fernhollowlogger::untrusted(change.id); });
        // Set before the event is published. A second character becoming ready simply replaces the
        // first, without an unload event from here.
        activeCharacterId_ = change.id;
        publish(rc::renderingevent::CharacterLoaded{change.id});
        return;
    case Kind::unloaded:
        // A late report about a character that is no longer the shown one must
        // not silence the one that is; the event still goes out.
        if (activeCharacterId_ == change.id) {
            activeCharacterId_.reset();
        } else {
            logger_.info([&] {
                return std::string(prefix) + "Unloaded " + fernhollowlogger::untrusted(change.id) + " is not the active character " +
                       fernhollowlogger::untrusted(activeCharacterId_.value_or("<none>")) + "; it stays";
            });
        }
        publish(rc::renderingevent::CharacterUnloaded{change.id});
        return;
    case Kind::failed:
        // The active identifier stays as it was: a failed load alone does not say that the shown
        // character has gone.
        logger_.error([&] { return std::string(prefix) + "Character loading failed: " + fernhollowlogger::untrusted(change.id) + " — " + fernhollowlogger::untrusted(change.state.message); });
        publish(rc::renderingevent::CharacterLoadingFailed{change.id, change.state.message});
        return;
    }
}

// MARK: requests

void MacOSRenderingEngine::setPreviewCharacter(std::optional<std::string> sceneId) {
    // Choosing the same scene again sends nothing, so a repeated call does not reload a character
    // that is already up.
    if (sceneId == previewCharacterSceneId_) return;
    previewCharacterSceneId_ = std::move(sceneId);
    // Before the renderer is ready the choice is only remembered, and clearing it sends no unload.
    if (previewCharacterSceneId_ && isLoaded_) {
        loadCharacter(*previewCharacterSceneId_, std::make_shared<BaseLaunchConfig>(0, 0.0f));
    }
}

void MacOSRenderingEngine::setAssetBundlesURL(const std::filesystem::path& directory) {
    send_(cmd::SetAssetBundlesPath{directory.string()});
}

// The last report covers one scene, so a question about another gets none. The report's own
// progress may also be empty, which gives none too.
std::optional<float> MacOSRenderingEngine::sceneDownloadProgress(const std::string& sceneId) {
    if (!downloadProgress || downloadProgress->characterID != sceneId) return std::nullopt;
    return downloadProgress->progress;
}

void MacOSRenderingEngine::loadCharacter(const std::string& sceneId,
                                         std::shared_ptr<const rc::LaunchConfig> launchConfig) {
    // Checked before the unload, so an empty identifier leaves the shown character alone.
    if (sceneId.empty()) return;
    // Sent for every load, even when nothing is shown, so the renderer gets the unload ahead of
    // the new scene.
    send_(cmd::UnloadCharacter{});
    std::optional<std::string> encoded;
    if (launchConfig) {
        try {
            // Encoding can throw. The load then goes ahead without a configuration, just as if
            // none had been given; the unload has already been sent by then.
            encoded = launchConfig->encoded();
        } catch (const std::exception& error) {
            logger_.warning([&] { return std::string(prefix) + "launch configuration not encodable: " + error.what(); });
        }
    }
    // Logged before the send below, which moves `encoded` away.
    logger_.info([&] {
        return std::string(prefix) + "loadCharacter(" + fernhollowlogger::untrusted(sceneId) + ", config=" +
               encoded.value_or("<nil>") + ")";
    });
    send_(cmd::LoadCharacter{sceneId, std::move(encoded)});
}

void MacOSRenderingEngine::unloadCharacter() { send_(cmd::UnloadCharacter{}); }

void MacOSRenderingEngine::changeActiveCamera(std::int64_t cameraIndex) {
    // An index only has meaning for a shown character, so without one the request is dropped
    // before the range check and logs nothing.
    if (!activeCharacterId_) return;
    if (const auto index = wireInteger(cameraIndex, "camera index")) send_(cmd::CharacterSetting{setting::Camera{*index}});
}

void MacOSRenderingEngine::setFrameTimeCounterVisible(bool visible) { send_(cmd::SetFrameTimeCounterVisible{visible}); }

// Audio may arrive over several calls with the same identifier. An empty batch still sends one
// append.
void MacOSRenderingEngine::appendInferenceSpeech(const std::string& speechID, const std::vector<float>& audio) {
    // Remembered for the completion events that name no speech.
    speechID_ = speechID;
    // take() removes the header, so it goes out once, ahead of the first audio, and later batches
    // of the same speech find none.
    if (auto header = remoteTraces_->take(speechID)) send_(cmd::Speech{speech::RemoteTrace{speechID, std::move(*header)}});
    // Long speech goes out in several appends: one frame may carry no more.
    for (auto& append : rp::makeAppends(speechID, audio)) send_(cmd::Speech{std::move(append)});
}

void MacOSRenderingEngine::completeInferenceSpeech(const std::string& speechID) {
    send_(cmd::Speech{speech::Complete{speechID}});
}

void MacOSRenderingEngine::interruptInference() { send_(cmd::Speech{speech::InterruptInference{}}); }

void MacOSRenderingEngine::interrupt() { send_(cmd::Speech{speech::InterruptAnimation{}}); }

// A running animation is interrupted on both changes, when listening stops as well as when it
// starts, and always before the new state is sent.
void MacOSRenderingEngine::setListening(bool listening) {
    send_(cmd::Speech{speech::InterruptAnimation{}});
    send_(cmd::Speech{speech::SetListening{listening}});
}

// The command travels as its raw number, for example 3 for DANCE_SLOW.
void MacOSRenderingEngine::interruptAndPlay(rc::AnimationCommandType command, bool ultimate) {
    send_(cmd::Speech{speech::InterruptAndPlay{rc::rawValue(command), ultimate}});
}

void MacOSRenderingEngine::playEffect(const std::string& name) { send_(cmd::PlayEffect{name}); }

// Needs no shown character, unlike the camera and background settings.
void MacOSRenderingEngine::updatePersonality(std::int64_t personality) {
    if (const auto value = wireInteger(personality, "personality")) send_(cmd::CharacterSetting{setting::Personality{*value}});
}

void MacOSRenderingEngine::update(const rc::GenerationSettings& settings) {
    // Both values are converted before either is tested, so two bad values give two warnings. One
    // bad value holds back the whole update, since the four settings travel in a single command.
    const auto body = wireInteger(settings.denoiseStepsBody, "body steps");
    const auto face = wireInteger(settings.denoiseStepsFace, "face steps");
    if (!body || !face) return;
    send_(cmd::GenerationSettings{{*body, *face, settings.animationStyle, settings.faceAnimationStyle}});
}

// No index means background 0, which is sent like any other; it does not mean that nothing
// changes.
void MacOSRenderingEngine::setActiveBackground(std::optional<std::int64_t> index) {
    if (!activeCharacterId_) return;
    if (const auto value = wireInteger(index.value_or(0), "background index")) {
        send_(cmd::CharacterSetting{setting::Background{*value}});
    }
}

void MacOSRenderingEngine::setBackgroundAlpha(float alpha) {
    if (!activeCharacterId_) return;
    send_(cmd::CharacterSetting{setting::BackgroundAlpha{alpha}});
}

// This and the other wardrobe changes are lost when no character is shown. They are not replayed
// later, so a caller has to repeat them after CharacterLoaded.
void MacOSRenderingEngine::changeCloth(const std::string& id, bool playEffect) {
    if (activeCharacterId_) send_(cmd::Wardrobe{wardrobe::Cloth{id, playEffect}});
}

void MacOSRenderingEngine::changeHair(const std::string& id) {
    if (activeCharacterId_) send_(cmd::Wardrobe{wardrobe::Hair{id}});
}

void MacOSRenderingEngine::changeHairColor(const rc::HairColor& color) {
    if (activeCharacterId_) send_(cmd::Wardrobe{wardrobe::HairColor{color.h, color.s, color.v, color.intensity}});
}

void MacOSRenderingEngine::changeOutfitBackground(const std::string& id) {
    if (activeCharacterId_) send_(cmd::Wardrobe{wardrobe::OutfitBackground{id}});
}

void MacOSRenderingEngine::setCameraDistance(float distance) {
    if (activeCharacterId_) send_(cmd::Wardrobe{wardrobe::CameraDistance{distance}});
}

}  // namespace lumora::macosrendering
