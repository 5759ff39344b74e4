#include "MainSession/AppCoordinator.h"

#include <algorithm>

#include "Analytics/Analytics.h"
#include "AudioEngine/AudioEngine.h"
#include "AudioEngineCore/Tap.h"
#include "AudioEngineCore/VoiceProcessingUnit.h"
#include "Camera/CameraCaptureEngine.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Account/LoginViewModel.h"
#include "Core/Activity/CharacterMusic.h"
#include "Core/Analytics/AccountAnalytics.h"
#include "Core/Analytics/SettingsAnalytics.h"
#include "Core/App/AppLifecycleMonitor.h"
#include "Core/App/SystemInfo.h"
#include "Core/Backend/APIClient.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/Characters/SceneLookController.h"
#include "Core/Characters/ThemeSettings.h"
#include "Core/Conversation/ConversationMuteController.h"
#include "Core/Media/AudioBootstrap.h"
#include "Core/Media/CameraService.h"
#include "Core/Media/ScreenRecordingService.h"
#include "Core/Messages/MessageDraftStore.h"
#include "Core/Messenger/TelegramLinkService.h"
#include "Core/Settings/BackgroundSettings.h"
#include "Foundation/UUID.h"
#include "Images/CompressedImage.h"
#include "Images/ConversionOptions.h"
#include "MediaCache/MediaCache.h"
#include "ScreenCapture/ScreenCapturePermissions.h"
#include "ScreenCapture/ScreenCaptureStreamSession.h"
#include "MainSession/AgentCoordinator.h"
#include "MainSession/CharacterMusicSettingsModel.h"
#include "MainSession/ProductLinks.h"
#include "MainSession/VoiceSessionConfiguration.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::ui {

std::shared_ptr<AppCoordinator> AppCoordinator::make(core::AppConfig config, std::set<std::string> builtInCharacterIds,
                                                     std::shared_ptr<renderingcontracts::RenderingEngine> renderingEngine,
                                                     std::shared_ptr<analytics::AnalyticsProvider> analytics,
                                                     Options options) {
    return std::make_shared<AppCoordinator>(Private{}, std::move(config), std::move(builtInCharacterIds),
                                            std::move(renderingEngine), std::move(analytics), std::move(options));
}

AppCoordinator::AppCoordinator(Private, core::AppConfig config, std::set<std::string> builtInCharacterIds,
                               std::shared_ptr<renderingcontracts::RenderingEngine> renderingEngine,
                               std::shared_ptr<analytics::AnalyticsProvider> analytics, Options options)
    : config_(std::move(config)),
      builtInCharacterIds_(std::move(builtInCharacterIds)),
      renderingEngine_(std::move(renderingEngine)),
      analytics_(std::move(analytics)),
      options_(std::move(options)) {
    concurrencykit::assertMainThread();
    const auto& defaults = options_.services.defaults;
    if (options_.characterMedia && options_.installImagePipeline) options_.installImagePipeline(options_.characterMedia);
    appLifecycleMonitor_ = core::AppLifecycleMonitor::make();
    appLifecycleMonitor_->start();
    auto encoder = options_.stillEncoder ? options_.stillEncoder
                                         : core::StillEncoder([](const images::PixelBuffer&, const images::ConversionOptions&) {
                                               return images::CompressedImage{};
                                           });
    glowMeter_ = std::make_shared<VoiceGlowMeter>(warmgloweffect::WarmGlowIntensity(
        {.divisor = 0.6F, .gamma = 0.5F, .smoothingTime = 0.18F, .sampleRate = 16000.0F}));
    screenCapturing_ = core::ScreenRecordingService::make(
        std::make_shared<screencapture::ScreenCaptureAnalyticsProvider>(analytics_),
        options_.screenCaptureSessions ? options_.screenCaptureSessions : screencapture::makeScreenCaptureSessionFactory(),
        encoder);
    // The one camera engine of the application, unless the caller brings its own.
    if (!options_.cameraEngine) options_.cameraEngine = camera::makeCameraEngine({camera::CameraPreset::medium, true});
    cameraService_ = core::CameraService::make(
        options_.cameraEngine, std::make_shared<core::CameraAnalyticsProvider>(analytics::Analytics(analytics_)),
        std::move(encoder));
    characterStore_ = std::make_shared<core::CharacterStore>(core::Assets::current(), defaults);
    backgroundSettings_ = std::make_shared<core::BackgroundSettings>(defaults);
    themeSettings_ = std::make_shared<core::ThemeSettings>(characterStore_, defaults, analytics::Analytics(analytics_));
    sessionManager_ = std::make_shared<sdk::SessionManager>(renderingEngine_, options_.sessionManager);
    agentCoordinator_ = AgentCoordinator::make(sessionManager_, config_.apiURL, themeSettings_,
                                               {.makeSocket = options_.agentSocket, .developerBuild = config_.isDevBuild});
    if (auto wardrobe = std::dynamic_pointer_cast<renderingcontracts::CharacterWardrobe>(renderingEngine_)) {
        std::weak_ptr<renderingcontracts::RenderingEngine> weakEngine = renderingEngine_;
        sceneLook_ = core::SceneLookController::make(
            wardrobe,
            [weakEngine](std::int64_t index) {
                if (auto engine = weakEngine.lock()) engine->setActiveBackground(index);
            },
            sessionManager_->renderingEvents(), backgroundSettings_, themeSettings_);
    }
    characterMusicPreference_ = std::make_shared<core::CharacterMusicPreference>(defaults);
    characterMusicSettings_ = std::make_shared<CharacterMusicSettingsModel>(
        characterMusicPreference_, std::make_shared<core::SettingsAnalyticsProvider>(analytics::Analytics(analytics_)));
    apiClient_ = options_.apiClient ? options_.apiClient : std::make_shared<core::APIClient>(config_.apiURL);
    // Opened now, not at the first call: the onboarding's talk test meters the
    // microphone and plays its clips before any conversation.
    if (options_.audioEngine) {
        audioBootstrap_ = std::make_unique<core::AudioBootstrap>(*options_.audioEngine);
        audioBootstrap_->start();
    }
}

AppCoordinator::~AppCoordinator() {
    if (glowMeterToken_) glowMeterToken_();
    for (auto& request : backendSignOuts_) request.cancel();
    for (auto& prefetch : prefetches_) prefetch.cancel();
}

void AppCoordinator::attachGlowTap() {
    if (glowMeterToken_ || !options_.audioEngine) return;
    // The processed microphone signal, as the glow's analysis expects it: 16 kHz mono floats.
    const platform::audio::AudioFormat format(platform::audio::CommonFormat::float32, 16000, 1, false);
    auto tap = std::make_shared<audioenginecore::Tap>(
        "glow", format, [meter = glowMeter_](const platform::audio::PCMBuffer& buffer, const platform::audio::AudioTime&) {
            if (const float* samples = buffer.floatChannel(0)) {
                meter->update(samples, buffer.frameLength(), buffer.format().sampleRate());
            }
        });
    glowMeterToken_ = options_.audioEngine->voiceProcessingUnit().attach(std::move(tap));
}

std::shared_ptr<core::LoginViewModelType> AppCoordinator::makeLoginViewModel(
    std::function<void(api::SessionCredentials)> completion) {
    return core::LoginViewModel::make({apiClient_, characterStore_, std::move(completion)},
                                      analytics::Analytics(analytics_));
}

std::shared_ptr<MainCoordinator> AppCoordinator::makeMainCoordinator(api::SessionCredentials credentials,
                                                                     SessionEnded sessionEnded,
                                                                     EmailChanged emailChanged) {
    if (currentMain_) {
        // Sign-in happens only while signed out, so another user here is a caller's slip.
        if (credentials.userId != currentMain_->userId()) {
            log_.warning([] { return "makeMainCoordinator: a session is already active; keeping it"; });
        }
        return currentMain_;
    }
    generation_ = platform::makeUUIDString();
    std::weak_ptr<AppCoordinator> weak = weak_from_this();
    auto handler = [weak, generation = generation_, credentials, sessionEnded](MainCoordinator::SignOutReason reason) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        self->endSession(reason, credentials, sessionEnded);
    };
    auto api = apiClient_->authorize(credentials, [handler] { handler(MainCoordinator::SignOutReason::sessionExpired); });
    agentCoordinator_->setSessionAPI(api);
    const std::string userId = credentials.userId;
    auto callFactory = makeCallFactory(credentials);
    currentMain_ = MainCoordinator::make({
        .credentials = std::move(credentials),
        .characterStore = characterStore_,
        .api = std::move(api),
        .makeConversation = options_.makeConversation,
        .signOutHandler = handler,
        .callFactory = std::move(callFactory),
        .sessionManager = sessionManager_,
        .messageDrafts = options_.messageDrafts,
        .cameraService = cameraService_,
        .screenCapturing = screenCapturing_,
        .voiceActivity = [meter = std::weak_ptr(glowMeter_)] {
            auto level = meter.lock();
            return level ? level->level() : 0.0F;
        },
        .buildVersion = config_.buildVersion,
        .workspace = options_.workspace,
        .activation = options_.activation,
        .telegramLinksFolder = options_.telegramLinksFolder,
        .emailChanged = std::move(emailChanged),
        .audioEngine = options_.audioEngine,
    });
    if (analytics_) analytics_->identify(userId);
    if (options_.refreshRemoteConfig) {
        remoteConfigRefresh_ = concurrencykit::spawn(concurrencykit::mainExecutor(), options_.refreshRemoteConfig(),
                                                     {.name = "AppCoordinator.remoteConfigRefresh"});
    }
    // Once per process: the tap stays on across sessions.
    attachGlowTap();
    return currentMain_;
}

std::optional<CallFactory> AppCoordinator::makeCallFactory(const api::SessionCredentials& credentials) const {
    if (!options_.audioEngine) return std::nullopt;
    // Shared by every call of the session; the microphone starts muted.
    auto mutes = std::make_shared<core::ConversationMuteController>(*options_.audioEngine);
    mutes->start();
    std::weak_ptr<platform::UserDefaults> weakDefaults = options_.services.defaults;
    return CallFactory{
        .engine = options_.audioEngine,
        .muteController = std::move(mutes),
        .characterMusicPreference = characterMusicPreference_,
        .themes = themeSettings_,
        .mediaCache = options_.characterMedia,
        .sessionManager = sessionManager_,
        .sceneLook = sceneLook_,
        .cameraCapturing = cameraService_,
        .configuration =
            [config = config_, weakDefaults](const core::AnimationCharacter& character,
                                             const api::SessionCredentials& credential) {
                std::optional<std::string> developmentAddress;
                if (auto defaults = weakDefaults.lock()) developmentAddress = developmentVoiceAgentURL(config, *defaults);
                return voiceSessionConfiguration(config, core::SystemInfo::current(), developmentAddress, character.id,
                                                 credential.sessionToken);
            },
        .credential = credentials,
        .appLifecycleMonitor = appLifecycleMonitor_,
        .connectionEnvironment = options_.voiceConnections,
        .analytics = analytics_,
    };
}

void AppCoordinator::endSession(MainCoordinator::SignOutReason reason, const api::SessionCredentials& credentials,
                                const SessionEnded& sessionEnded) {
    namespace ck = concurrencykit;
    // The backend forgets the session; nothing waits for it and its failure changes nothing.
    auto signedOut = apiClient_->authorize(credentials, [] {});
    std::erase_if(backendSignOuts_, [](const ck::TaskHandle<void>& request) { return request.isDone(); });
    backendSignOuts_.push_back(ck::spawn(
        ck::mainExecutor(),
        [](std::shared_ptr<core::AuthorizedAPI> api, fernhollowlogger::Logger log) -> ck::Task<void> {
            try {
                co_await api->signOut();
            } catch (const ck::CancellationError&) {
                throw;
            } catch (...) {
                // The failure's text may carry the request's address: only the fact is logged.
                log.info([] { return "sign-out request failed"; });
            }
        }(std::move(signedOut), log_),
        {.name = "AppCoordinator.backendSignOut"}));
    lastSignOutReason_ = reason;
    core::AccountAnalyticsProvider(analytics::Analytics(analytics_)).track(core::AccountAnalytics::SignOut{reason});
    if (analytics_) {
        analytics_->flush();
        analytics_->reset();
    }
    if (options_.resetRemoteConfigOverrides) options_.resetRemoteConfigOverrides();
    characterStore_->reset();
    if (options_.messageDrafts) options_.messageDrafts->removeAll();
    closeCharacter();
    auto ended = std::exchange(currentMain_, nullptr);
    if (remoteConfigRefresh_) {
        remoteConfigRefresh_->cancel();
        remoteConfigRefresh_.reset();
    }
    agentCoordinator_->setSessionAPI(nullptr);
    ck::spawn(
        ck::mainExecutor(),
        [](std::shared_ptr<MainCoordinator> ended, SessionEnded sessionEnded) -> ck::Task<void> {
            if (ended) {
                co_await ended->shutdown();
                // The shutdown only stopped the messenger link; the user's
                // links and their cache file go with the session.
                if (const auto& link = ended->telegramLinkService()) co_await link->reset();
            }
            if (sessionEnded) sessionEnded();
        }(std::move(ended), sessionEnded),
        {.name = "AppCoordinator.sessionShutdown"});
    ck::spawn(ck::mainExecutor(), cameraService_->stopCapture(), {.name = "AppCoordinator.stopCamera"});
    ck::spawn(ck::mainExecutor(), screenCapturing_->stop(), {.name = "AppCoordinator.stopScreenCapture"});
    generation_ = platform::makeUUIDString();
}

void AppCoordinator::openCharacter(const std::string& userId, const std::string& characterId) {
    openedCharacter_ = std::pair(userId, characterId);
    const auto& roster = characterStore_->characters();
    const auto found = std::find_if(roster.begin(), roster.end(),
                                    [&](const core::AnimationCharacter& c) { return c.id == characterId; });
    if (found != roster.end()) agentCoordinator_->visualStateReporter()->selectScene(found->assetId);
    agentCoordinator_->agentService()->connectCharacter(userId, characterId, agentCoordinator_->tokenSource(characterId));
    if (found == roster.end() || !options_.characterMedia) return;
    std::erase_if(prefetches_, [](const concurrencykit::TaskHandle<void>& prefetch) { return prefetch.isDone(); });
    for (const auto* music : {found->media ? &found->media->music : nullptr, found->theme ? &found->theme->music : nullptr}) {
        if (!music) continue;
        if (auto prefetch = options_.characterMedia->prefetch(*music); prefetch.valid()) prefetches_.push_back(std::move(prefetch));
    }
}

void AppCoordinator::closeCharacter() {
    openedCharacter_.reset();
    agentCoordinator_->agentService()->disconnectCharacter();
}

void AppCoordinator::setLaunchConfigProvider(std::optional<sdk::SessionManager::DefaultLaunchConfigProvider> provider) {
    sessionManager_->defaultLaunchConfigProvider = std::move(provider);
}

concurrencykit::Task<void> AppCoordinator::waitForFeatureFlags() {
    if (!remoteConfigRefresh_) co_return;
    auto refresh = *remoteConfigRefresh_;
    try {
        co_await refresh.value();
    } catch (const concurrencykit::CancellationError&) {
        // Ended with its session: nothing left to wait for.
    }
}

}  // namespace lumora::ui
