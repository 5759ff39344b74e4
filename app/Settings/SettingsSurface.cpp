/*
 * Feeds the one settings view model from the window layer's events. A phase change with a live
 * session fills in the user id, store, character connectors and audio, and any other phase clears
 * them; a character reload replaces the connectors alone. The coordinator has to be attached
 * before a phase arrives, because the connectors are not built without one. The audio controller
 * is kept here beside the view model's audio object, and the two are set and dropped together.
 */
#include "Settings/SettingsSurface.h"

#include "Analytics/AnalyticsInteractionSource.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Analytics/TelegramConnectionAnalytics.h"
#include "Core/Characters/CharacterService.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "Core/Messenger/TelegramLinkService.h"
#include "Settings/AudioSettingsController.h"
#include "Settings/AudioSettingsViewModel.h"
#include "Settings/MemoryConnectorViewModel.h"
#include "Settings/SettingsStrings.h"
#include "MainSession/MainCoordinator.h"
#include "WindowManagement/WindowCoordinator.h"

namespace lumora::settings {

namespace ck = concurrencykit;
using Kind = windowmanagement::AppPhase::Kind;

namespace settingssurface {

// Not held and never cancelled: the messenger row shows the state once loaded.
ck::Task<void> loadOnce(std::shared_ptr<core::TelegramConnectionViewModel> viewModel) { co_await viewModel->reloadState(); }

}  // namespace settingssurface

std::shared_ptr<SettingsSurface> SettingsSurface::make(std::function<void()> checkForUpdates,
                                                       SettingsViewModel::Environment environment, SessionParts parts) {
    return std::make_shared<SettingsSurface>(Private{}, std::move(checkForUpdates), std::move(environment), std::move(parts));
}

// Starts with no user store and an empty user id; the first active phase supplies both.
SettingsSurface::SettingsSurface(Private, std::function<void()> checkForUpdates, SettingsViewModel::Environment environment,
                                 SessionParts parts)
    : viewModel_(SettingsViewModel::make(core::AppConfig::current(), nullptr, "", std::move(checkForUpdates),
                                         std::move(environment))),
      parts_(std::move(parts)) {
    concurrencykit::assertMainThread();
}

SettingsSurface::~SettingsSurface() = default;

std::string SettingsSurface::menuTitle() { return settingsText("settings__menu__settings").resolved(); }
std::string SettingsSurface::closeMenuTitle() { return settingsText("settings__menu__close").resolved(); }

void SettingsSurface::attach(const std::shared_ptr<windowmanagement::WindowCoordinator>& coordinator) {
    AppSurface::attach(coordinator);
    viewModel_->setCoordinator(coordinator);
}

// The view model lets go of its audio first, so its observers are told while the controller still
// exists. The session end below keeps the same order.
void SettingsSurface::stop() {
    viewModel_->setAudio(nullptr);
    audioController_.reset();
}

void SettingsSurface::phaseDidChange(const windowmanagement::AppPhase& phase) {
    // An active phase without a main coordinator counts as no session and falls through to the
    // clearing below.
    if (phase.kind() == Kind::sessionActive && phase.main()) {
        const auto& main = *phase.main();
        viewModel_->setUserId(main.userId());
        viewModel_->setCurrentUserStore(parts_.currentUserStore ? parts_.currentUserStore(main) : nullptr);
        viewModel_->setDependencies(makeDependencies(main));
        updateAudio(parts_.engine ? parts_.engine(main) : nullptr);
        return;
    }
    viewModel_->setUserId("");
    viewModel_->setCurrentUserStore(nullptr);
    viewModel_->setDependencies(std::nullopt);
    viewModel_->setAudio(nullptr);
    audioController_.reset();
}

// User id, user store and audio stay as they are, since a reload changes the character and not the
// session.
void SettingsSurface::characterDidReload(const std::shared_ptr<ui::MainCoordinator>& main,
                                         const ui::ConversationComposition& /*composition*/) {
    viewModel_->setDependencies(main ? makeDependencies(*main) : std::nullopt);
}

std::optional<SettingsViewModel::Dependencies> SettingsSurface::makeDependencies(const ui::MainCoordinator& main) {
    // A missing factory and a factory that returns nothing end the same way: no dependencies at
    // all, not a partly filled set.
    auto controller = parts_.makeCharacterController ? parts_.makeCharacterController(main) : nullptr;
    if (!controller) return std::nullopt;
    if (!coordinator()) return std::nullopt;
    const core::AnimationCharacter character = controller->character();
    auto telegram = std::make_shared<core::TelegramConnectionViewModel>(
        character, main.telegramLinkService(), core::TelegramConnectionAnalytics(analytics::AnalyticsInteractionSource::settings));
    // The task gets its own shared pointer, so the load can finish even if these dependencies are
    // replaced meanwhile. It must be spawned before the pointer is moved into the result below.
    ck::spawn(ck::mainExecutor(), settingssurface::loadOnce(telegram), {.name = "SettingsSurface.telegramStatus"});
    return SettingsViewModel::Dependencies{
        .currentCharacter = character,
        .characterStore = main.characterStore(),
        .telegramConnectorViewModel = std::move(telegram),
        .memoryConnectorViewModel = MemoryConnectorViewModel::make(std::move(controller)),
    };
}

void SettingsSurface::updateAudio(std::shared_ptr<audioengine::AudioEngine> engine) {
    if (!engine) {
        viewModel_->setAudio(nullptr);
        audioController_.reset();
        return;
    }
    // The same engine keeps its running controller, so a repeated active phase doesn't restart
    // audio. After stop() the controller is null, and the same engine gets a new one.
    if (audioController_ && audioController_->engine() == engine) return;
    auto controller = AudioSettingsController::make(std::move(engine));
    controller->start();
    auto audio = controller->makeViewModel();
    // Both objects are started before the view model publishes the audio, so observers first see
    // it already started.
    audio->start();
    audioController_ = std::move(controller);
    viewModel_->setAudio(std::move(audio));
}

}  // namespace lumora::settings
