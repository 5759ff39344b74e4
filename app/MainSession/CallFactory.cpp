/*
 * Builds the objects of one call and connects them through two broadcasts that outlive any single
 * connection. Microphone frames are tapped into the outgoing one, which a connection links to;
 * frames a connection receives are sent into the incoming one, which the speech player subscribes
 * to. The animation controller and the speech router are shared between the players and the call
 * controller, so they are made first. Theme music runs beside this: an observer in the theme
 * settings loads the current address through the cache and hands the file to the call's music
 * player.
 */
#include "MainSession/CallFactory.h"

#include "Analytics/AnalyticsConfiguration.h"
#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/AudioPlayer.h"
#include "AudioEngine/BufferPlayer.h"
#include "ConcurrencyKit/Broadcast.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Activity/CharacterMusic.h"
#include "Core/Analytics/ConversationAnalytics.h"
#include "Core/Analytics/MicrophoneAnalytics.h"
#include "Core/Characters/SceneLookController.h"
#include "Core/Characters/ThemeSettings.h"
#include "Core/Conversation/CallController.h"
#include "Core/Conversation/CallViewModel.h"
#include "Core/Conversation/ConversationAnimationController.h"
#include "Core/Conversation/ConversationAudioController.h"
#include "Core/Conversation/TranscriptionProcessor.h"
#include "Core/Conversation/UnitySpeechPlayer.h"
#include "Foundation/URLComponents.h"
#include "Foundation/UUID.h"
#include "MediaCache/MediaCache.h"
#include "SDK/SessionManager.h"

namespace lumora::ui {

namespace ck = concurrencykit;
namespace pcp = pipecatconversationprovider;
namespace ptw = pipecattransportwebsocket;

namespace {

// The player takes "file:" URLs; the path is encoded, so any folder name works.
std::string fileURL(const std::filesystem::path& path) {
    platform::URLComponents components;
    components.setScheme("file");
    components.setHost(std::string_view());
    components.setPath(path.string());
    // If the components give no string, the plain path is joined on unencoded, so the caller gets
    // a URL either way.
    return components.string().value_or("file://" + path.string());
}

// One follow of a character's theme music; lives in the theme settings' observer list.
struct ThemeMusicFollow : std::enable_shared_from_this<ThemeMusicFollow> {
    // Weak, because the settings' observer list owns this object through its closure; a strong
    // pointer back would form a cycle.
    std::weak_ptr<core::ThemeSettings> themes;
    std::string characterId;
    std::shared_ptr<mediacache::MediaCache> cache;
    // Weak, so following the theme doesn't prolong the life of a finished call's player; its
    // expiry is the signal to stop.
    std::weak_ptr<core::CharacterMusicPlayer> player;
    std::optional<ck::ChangeObservers::Token> observation;

    // Gives no address both when the settings are gone and when the character has no music, and
    // callers treat the two alike.
    std::optional<std::string> address() const {
        auto settings = themes.lock();
        return settings ? settings->musicURL(characterId) : std::nullopt;
    }

    // Takes `self` by value so the object survives the wait for the cache. Say address A is being
    // fetched when the theme moves to B: A's load resumes, finds that address() now gives B and
    // leaves without touching the player, and B's load sets the file.
    static ck::Task<void> load(std::shared_ptr<ThemeMusicFollow> self, std::optional<std::string> url) {
        std::optional<std::string> file;
        if (url && self->cache) {
            try {
                file = fileURL(co_await self->cache->localFileURL(*url));
            } catch (const ck::CancellationError&) {
                // Passed on, since treating a cancelled fetch as a failed one would go on to clear
                // the player's file.
                throw;
            } catch (...) {
                file.reset();  // the character plays no music until the address changes again
            }
        }
        // A newer address replaced this one while it was fetched: its own load hands it over.
        if (self->address() != url) co_return;
        // Without an address or a cache `file` is still empty here, and handing that over takes
        // away the previous theme's music.
        if (auto player = self->player.lock()) player->setFile(std::move(file));
    }

    // Needs an object already owned by a shared_ptr, because shared_from_this throws otherwise.
    void startLoad() {
        ck::spawn(ck::mainExecutor(), load(shared_from_this(), address()), {.name = "CallFactory.themeMusic"});
    }

    // The observer: the rest happens in a main-thread task, outside the notification.
    void changed() {
        // The lambda captures nothing and takes the object as a parameter: a coroutine copies its
        // parameters into its frame, while captures would die with the temporary lambda at the end
        // of this statement.
        ck::spawn(
            ck::mainExecutor(),
            [](std::shared_ptr<ThemeMusicFollow> self) -> ck::Task<void> {
                if (self->player.expired()) {
                    self->stop();
                    co_return;
                }
                // The address is read when the task runs and not when the change was reported, so
                // after several quick changes the tasks work with the latest one.
                co_await load(self, self->address());
            }(shared_from_this()),
            {.name = "CallFactory.themeMusicChanged"});
    }

    // Removing the observer destroys the closure that owns this object, so the caller must hold
    // its own reference, as the task in changed() does. A second call does nothing, because the
    // token is cleared.
    void stop() {
        auto settings = themes.lock();
        if (settings && observation) settings->removeObserver(*observation);
        observation.reset();
    }
};

}  // namespace

void followThemeMusic(std::shared_ptr<core::ThemeSettings> themes, std::string characterId,
                      std::shared_ptr<mediacache::MediaCache> cache, std::weak_ptr<core::CharacterMusicPlayer> player) {
    if (!themes) return;
    auto follow = std::make_shared<ThemeMusicFollow>();
    follow->themes = themes;
    follow->characterId = std::move(characterId);
    follow->cache = std::move(cache);
    follow->player = std::move(player);
    // The observer list holds the follow; it goes when the follow stops.
    follow->observation = themes->addObserver([follow] { follow->changed(); });
    // The observer hears of changes only, so the address already in force needs this first load.
    follow->startLoad();
}

CallFactory::Call CallFactory::makeCall(const core::AnimationCharacter& character) const {
    // Resolved once per call, so the analytics facade and the connections' session id come from
    // the same provider.
    auto provider = analytics ? analytics : analytics::AnalyticsConfiguration::provider();
    const analytics::Analytics facade(provider);

    // 1-2. The shared formats (the uplink's travels with the outgoing ring's
    // link) and the two rings between the audio threads and the connection.
    const auto downlinkFormat = ptw::downlinkFormat();
    const core::OutgoingAudioBroadcast outgoing;
    auto incoming = ck::Broadcast<ptw::AudioFrame>::make(64);

    // 3-5. The renderer session, with the character's stored look over the base configuration.
    const sdk::Character sessionCharacter = character.sessionCharacter();
    // The provider is asked anew for each call, so one replaced in the meantime takes effect from
    // the next call on. It may be absent, or present but not callable, hence the two tests.
    std::optional<sdk::DefaultLaunchConfig> base;
    if (sessionManager->defaultLaunchConfigProvider && *sessionManager->defaultLaunchConfigProvider) {
        base = (*sessionManager->defaultLaunchConfigProvider)();
    }
    auto look = sceneLook ? sceneLook->launchLook(std::move(base), character.id, character.assetId) : std::move(base);
    std::shared_ptr<const renderingcontracts::LaunchConfig> launchConfig;
    // With neither a base configuration nor a look the pointer stays null, and the session is made
    // without a launch configuration.
    if (look) launchConfig = std::make_shared<sdk::DefaultLaunchConfig>(std::move(*look));
    // A fresh UUID per call keeps two calls with the same character apart as sessions.
    auto session = sessionManager->localSession(platform::makeUUIDString(), sessionCharacter, std::move(launchConfig));

    // 6-9. Animation, the speech players and the router that is the call's speech player.
    auto animation = std::make_shared<core::DefaultConversationAnimationController>(session, models);
    namespace pa = platform::audio;
    auto speechBuffer = std::make_shared<audioengine::BufferPlayer>(
        "speech", pa::AudioFormat(pa::CommonFormat::float32, 24'000, 1, true), true, audioengine::PlayerStateBlock<audioengine::PlaybackState>{}, 5.0);
    // The player gets a function that subscribes rather than a subscription, so it decides when to
    // begin listening to the incoming ring.
    auto speech = core::UnitySpeechPlayer::make(*engine, speechBuffer, animation,
                                                [incoming] { return incoming->subscribe(); }, *downlinkFormat);
    // The same router goes to the audio controller and the call controller below, so both act on
    // one speech player.
    auto router = std::make_shared<core::CharacterSpeechRouter>(animation, speech);

    // 10. Music, following the character's theme.
    auto musicAudio = std::make_shared<audioengine::AudioPlayer>("music", audioengine::PlayerStateBlock<audioengine::PlayerState>{});
    auto music = core::CharacterMusicPlayer::make(*engine, musicAudio, characterMusicPreference);
    // Passed on as a weak pointer; the owners are the returned Call and whatever the audio
    // controller keeps.
    followThemeMusic(themes, character.id, mediaCache, music);

    // 11. The microphone into the outgoing ring.
    auto audioController = core::DefaultConversationAudioController::make(
        *engine, router, core::makeOutgoingAudioTap(outgoing.publisher()), audioenginecore::microphonepermission::current,
        std::make_shared<core::MicrophoneAnalyticsProvider>(facade), music, activity);

    // 12-13. Each connection is a new provider over the same configuration and rings.
    auto start = configuration(character, credential);
    auto environment = connectionEnvironment;
    // Everything is captured by value because the lambda is used after this function's locals are
    // gone. A replacement connection links to the same two rings, so the microphone tap and the
    // speech player carry on without being rebuilt.
    core::CallController::ConnectionFactory connections = [start, outgoing, incoming, downlinkFormat, environment,
                                                          provider]() -> std::shared_ptr<socket::Connection> {
        // The analytics session id is looked up whenever the connection asks for it, not fixed
        // here; without a provider there is none.
        return pcp::PipecatConversationProvider::make(
            start, outgoing.link(),
            ptw::DownlinkAudioLink([incoming](ptw::AudioFrame frame) { incoming->send(std::move(frame)); },
                                   downlinkFormat),
            [provider] { return provider ? provider->sessionId() : std::nullopt; }, environment);
    };

    // 14-16.
    auto transcription = std::make_shared<core::TranscriptionProcessor>();
    auto conversationAnalytics = std::make_shared<core::ConversationAnalyticsProvider>(facade);
    auto controller = core::CallController::make(
        audioController, core::ConversationAudioMonitor(*engine, audioenginecore::microphonepermission::current, nullptr),
        muteController, router, animation, std::move(connections), transcription, screenCapturing, cameraCapturing,
        conversationAnalytics);
    // Made last, since it needs the finished controller; both share the conversation analytics
    // object, so their events go through one place.
    auto viewModel = core::CallViewModel::make(controller, character.title, character.assetId, appLifecycleMonitor,
                                               conversationAnalytics);
    return {std::move(controller), std::move(viewModel), std::move(music)};
}

}  // namespace lumora::ui
