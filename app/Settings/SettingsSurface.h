#pragma once

// The settings feature's unit in the window layer, one for the whole run. It
// owns the process's one settings view model and, while the phase is
// sessionActive, fills it with the session's parts (user id, current-user
// store, the character's connectors, the audio controls made once per audio
// engine); every other phase empties them. It has no window: the settings
// window finds it through the coordinator and shows its view model, so the
// selection, the developer page and the flags survive the window closing.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Settings/SettingsViewModel.h"
#include "WindowManagement/AppSurface.h"

namespace lumora::audioengine {
class AudioEngine;
}
namespace lumora::core {
class CharacterController;
class CurrentUserStore;
}  // namespace lumora::core

namespace lumora::settings {

class AudioSettingsController;

class SettingsSurface final : public windowmanagement::CharacterReloadingSurface {
    struct Private {};

public:
    // What the surface reads of a session's main coordinator. Each may be
    // empty: its part is then absent (no store, no audio rows, no connectors).
    struct SessionParts {
        std::function<std::shared_ptr<core::CurrentUserStore>(const ui::MainCoordinator&)> currentUserStore;
        std::function<std::shared_ptr<audioengine::AudioEngine>(const ui::MainCoordinator&)> engine;
        // A new controller for the selected character; none when nothing is selected.
        std::function<std::shared_ptr<const core::CharacterController>(const ui::MainCoordinator&)> makeCharacterController;
    };

    // `checkForUpdates` is the updater's user-initiated check; none: no
    // update controller, so no updates row.
    static std::shared_ptr<SettingsSurface> make(std::function<void()> checkForUpdates,
                                                 SettingsViewModel::Environment environment, SessionParts parts);
    SettingsSurface(Private, std::function<void()> checkForUpdates, SettingsViewModel::Environment environment,
                    SessionParts parts);
    ~SettingsSurface() override;

    // The application menu's texts for the settings window.
    static std::string menuTitle();
    static std::string closeMenuTitle();

    const std::shared_ptr<SettingsViewModel>& viewModel() const noexcept { return viewModel_; }
    const std::shared_ptr<AudioSettingsController>& audioController() const noexcept { return audioController_; }

    void attach(const std::shared_ptr<windowmanagement::WindowCoordinator>& coordinator) override;
    // Drops the audio controls only; the rest stays until the next phase change.
    void stop() override;
    void phaseDidChange(const windowmanagement::AppPhase& phase) override;
    void characterDidReload(const std::shared_ptr<ui::MainCoordinator>& main,
                            const ui::ConversationComposition& composition) override;

private:
    std::optional<SettingsViewModel::Dependencies> makeDependencies(const ui::MainCoordinator& main);
    void updateAudio(std::shared_ptr<audioengine::AudioEngine> engine);

    std::shared_ptr<SettingsViewModel> viewModel_;
    std::shared_ptr<AudioSettingsController> audioController_;
    SessionParts parts_;
};

}  // namespace lumora::settings
