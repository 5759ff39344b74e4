#pragma once

// Wires one call with a character: the renderer session, the speech and
// music players, the audio controller feeding the microphone to the voice
// connection, the connection factory, the transcript processor, the call
// controller and its view model. One per signed-in session; it keeps nothing
// of the calls it makes. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "API/SessionCredentials.h"
#include "CoreBase/AnimationCharacter.h"
#include "PipecatConversationProvider/ConversationStartConfiguration.h"
#include "PipecatConversationProvider/PipecatConversationProvider.h"

namespace lumora::audioengine {
class AudioEngine;
}
namespace lumora::mediacache {
class MediaCache;
}
namespace lumora::sdk {
class SessionManager;
}
namespace lumora::analytics {
class AnalyticsProvider;
}
namespace lumora::core {
class AppLifecycleMonitor;
class AudioActivityController;
class CallController;
class CallViewModel;
class CameraFrameProviding;
class CharacterMusicPlayer;
class CharacterMusicPreference;
class ConversationMuteController;
class InferenceModelsRepository;
class SceneLookController;
class ScreenCaptureGating;
class ThemeSettings;
}  // namespace lumora::core

namespace lumora::ui {

struct CallFactory {
    using Configuration = std::function<pipecatconversationprovider::ConversationStartConfiguration(
        const core::AnimationCharacter&, const api::SessionCredentials&)>;

    // Outlives every call the factory makes.
    std::shared_ptr<audioengine::AudioEngine> engine;
    std::shared_ptr<core::ConversationMuteController> muteController;
    std::shared_ptr<core::AudioActivityController> activity;  // none from the app coordinator
    std::shared_ptr<core::CharacterMusicPreference> characterMusicPreference;
    std::shared_ptr<core::ThemeSettings> themes;
    std::shared_ptr<mediacache::MediaCache> mediaCache;  // none: no theme music is fetched
    std::shared_ptr<sdk::SessionManager> sessionManager;
    std::shared_ptr<core::SceneLookController> sceneLook;  // none: the base configuration as it is
    std::shared_ptr<core::InferenceModelsRepository> models;  // none from the app coordinator
    std::shared_ptr<core::ScreenCaptureGating> screenCapturing;
    std::shared_ptr<core::CameraFrameProviding> cameraCapturing;
    Configuration configuration;
    api::SessionCredentials credential;
    std::shared_ptr<core::AppLifecycleMonitor> appLifecycleMonitor;
    // The voice sockets' session and the token's allowed destinations.
    pipecatconversationprovider::PipecatConversationProvider::Environment connectionEnvironment;
    // Null: the process-wide provider.
    std::shared_ptr<analytics::AnalyticsProvider> analytics;

    struct Call {
        std::shared_ptr<core::CallController> controller;
        std::shared_ptr<core::CallViewModel> viewModel;
        // The call's music player, whose file follows the character's theme music.
        std::shared_ptr<core::CharacterMusicPlayer> musicPlayer;
    };

    // One call; never fails and never waits.
    Call makeCall(const core::AnimationCharacter& character) const;
};

// Hands the player the file of the character's theme music (ThemeSettings::musicURL)
// and follows each change of it: a load fetches through the cache (a failure
// gives no file) and is handed over only if the address is still the one it
// was started for, so the newest address wins whatever order the fetches end
// in. Holds the player weakly and stops at the first change after it is gone.
void followThemeMusic(std::shared_ptr<core::ThemeSettings> themes, std::string characterId,
                      std::shared_ptr<mediacache::MediaCache> cache, std::weak_ptr<core::CharacterMusicPlayer> player);

}  // namespace lumora::ui
