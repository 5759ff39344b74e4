/*
 * Builds the long-lived services once and lends them to the login view model and to one main
 * coordinator at a time. Starting a session authorizes the API client with the credentials and
 * keeps the resulting coordinator in currentMain_, which doubles as the mark that a session is
 * running. Expiry and sign-out both arrive at endSession, which clears what belongs to the session
 * and then tells the caller. The services themselves stay in place for the next sign-in.
 */
#include "UI/Main/AppCoordinator.h"

#include "Analytics/Analytics.h"
#include "Camera/CameraCaptureEngine.h"
#include "Core/Account/LoginViewModel.h"
#include "Core/Activity/CharacterMusic.h"
#include "Core/App/AppLifecycleMonitor.h"
#include "Core/Backend/APIClient.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/Characters/ThemeSettings.h"
#include "Core/Media/CameraService.h"
#include "Core/Settings/BackgroundSettings.h"
#include "Images/CompressedImage.h"
#include "Images/ConversionOptions.h"

namespace lumora::ui {

std::shared_ptr<AppCoordinator> AppCoordinator::make(core::AppConfig config, std::set<std::string> builtInCharacterIds,
                                                     std::shared_ptr<renderingcontracts::RenderingEngine> renderingEngine,
                                                     std::shared_ptr<analytics::AnalyticsProvider> analytics,
                                                     Options options) {
    // The object has to be owned by a shared_ptr: makeMainCoordinator relies on weak_from_this,
    // and without an owner its callbacks would find nothing and never end the session.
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
    // Taken from the member, since the options parameter was already moved from in the initializer
    // list.
    const auto& defaults = options_.services.defaults;
    appLifecycleMonitor_ = core::AppLifecycleMonitor::make();
    appLifecycleMonitor_->start();
    // Without an encoder from the caller, the fallback ignores the pixels and yields an empty
    // CompressedImage rather than an error.
    auto encoder = options_.stillEncoder ? options_.stillEncoder
                                         : core::StillEncoder([](const images::PixelBuffer&, const images::ConversionOptions&) {
                                               return images::CompressedImage{};
                                           });
    // The one camera engine of the application, unless the caller brings its own.
    if (!options_.cameraEngine) options_.cameraEngine = camera::makeCameraEngine({camera::CameraPreset::medium, true});
    // An engine made just above was stored back into options_, so the camera service and any later
    // reader of the options use the same one.
    cameraService_ = core::CameraService::make(
        options_.cameraEngine, std::make_shared<core::CameraAnalyticsProvider>(analytics::Analytics(analytics_)),
        std::move(encoder));
    // Has to exist before themeSettings_, which is given this same store two lines further down.
    characterStore_ = std::make_shared<core::CharacterStore>(core::Assets::current(), defaults);
    backgroundSettings_ = std::make_shared<core::BackgroundSettings>(defaults);
    themeSettings_ = std::make_shared<core::ThemeSettings>(characterStore_, defaults, analytics::Analytics(analytics_));
    characterMusicSettings_ = std::make_shared<core::CharacterMusicPreference>(defaults);
    sessionManager_ = std::make_shared<sdk::SessionManager>(renderingEngine_, options_.sessionManager);
    // A client supplied by the caller takes precedence, and config_.apiURL is then not used here.
    apiClient_ = options_.apiClient ? options_.apiClient : std::make_shared<core::APIClient>(config_.apiURL);
}

AppCoordinator::~AppCoordinator() = default;

std::shared_ptr<core::LoginViewModelType> AppCoordinator::makeLoginViewModel(
    std::function<void(api::SessionCredentials)> completion) {
    // Each call makes a new view model over the shared client and character store, so a login
    // after a sign-out works on the same objects as the first.
    return core::LoginViewModel::make({apiClient_, characterStore_, std::move(completion)},
                                      analytics::Analytics(analytics_));
}

std::shared_ptr<MainCoordinator> AppCoordinator::makeMainCoordinator(api::SessionCredentials credentials,
                                                                     SessionEnded sessionEnded,
                                                                     EmailChanged /*emailChanged*/) {
    // While a session is running, a second call returns the same coordinator and ignores the
    // credentials and the callback it was given.
    if (currentMain_) return currentMain_;
    std::weak_ptr<AppCoordinator> weak = weak_from_this();
    // Must come before the credentials are moved into the coordinator below. The handler holds
    // this object weakly, because a strong reference could form a cycle through currentMain_ and
    // the authorized client.
    auto api = apiClient_->authorize(credentials, [weak, sessionEnded] {
        if (auto self = weak.lock()) self->endSession(MainCoordinator::SignOutReason::sessionExpired, sessionEnded);
    });
    currentMain_ = MainCoordinator::make({
        .credentials = std::move(credentials),
        .characterStore = characterStore_,
        .api = std::move(api),
        .makeConversation = options_.makeConversation,
        .signOutHandler =
            [weak, sessionEnded](MainCoordinator::SignOutReason reason) {
                // Shares endSession with the expiry handler above, but passes on the reason chosen
                // by the main coordinator instead of a fixed one.
                if (auto self = weak.lock()) self->endSession(reason, sessionEnded);
            },
    });
    return currentMain_;
}

void AppCoordinator::endSession(MainCoordinator::SignOutReason reason, const SessionEnded& sessionEnded) {
    // A session that has already ended is not ended twice.
    if (!currentMain_) return;
    // Expiry and sign-out may both be reported for one session. The first to arrive sets the
    // reason; the second has returned above and cannot overwrite it.
    lastSignOutReason_ = reason;
    closeCharacter();
    // The store is reset rather than replaced, because themeSettings_ and the login view models
    // share this pointer.
    characterStore_->reset();
    currentMain_.reset();
    // Called last, with currentMain_ already empty, so a callback that starts another session gets
    // a new coordinator instead of the one that ended.
    if (sessionEnded) sessionEnded();
}

void AppCoordinator::openCharacter(const std::string& userId, const std::string& characterId) {
    // Holds a single pair: opening another character replaces the earlier one, with no close
    // needed in between.
    openedCharacter_ = std::pair(userId, characterId);
}

void AppCoordinator::closeCharacter() { openedCharacter_.reset(); }

void AppCoordinator::setLaunchConfigProvider(std::optional<sdk::SessionManager::DefaultLaunchConfigProvider> provider) {
    // Replaces the provider outright; an empty optional removes the earlier one.
    sessionManager_->defaultLaunchConfigProvider = std::move(provider);
}

concurrencykit::Task<void> AppCoordinator::waitForFeatureFlags() { co_return; }

}  // namespace lumora::ui
