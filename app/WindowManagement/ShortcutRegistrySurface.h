#pragma once

// The surface through which features install their global hotkeys: at most
// one live registration per hotkey id (installing again replaces it), all
// taken down at stop, and every override reset to the defaults when the
// signed-in user's session ends; a sign-out keeps the user's overrides aside,
// and they come back when that user's next session begins. Holds no
// coordinator. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Hotkeys/HotkeyBindings.h"
#include "WindowManagement/AppSurface.h"

namespace lumora::windowmanagement {

class ShortcutRegistrySurface final : public AppSurface {
public:
    // The process's store unless one is given.
    explicit ShortcutRegistrySurface(std::shared_ptr<hotkeys::HotkeyBindings> bindings = {});
    ~ShortcutRegistrySurface() override;

    void attach(const std::shared_ptr<WindowCoordinator>& /*coordinator*/) override {}
    void stop() override;
    void phaseDidChange(const AppPhase& phase) override;
    void sessionWillEnd(const std::string& userID, SessionEndReason reason) override;

    void install(const hotkeys::HotkeyID& id, std::function<void()> onPress, std::function<void()> onRelease = {});
    // Nothing when the id is not installed.
    void uninstall(const hotkeys::HotkeyID& id);
    bool isInstalled(const hotkeys::HotkeyID& id) const { return tokens_.contains(id.rawValue); }

private:
    hotkeys::HotkeyBindings& bindings();

    std::shared_ptr<hotkeys::HotkeyBindings> bindings_;
    // Keyed by the id's raw value alone.
    std::map<std::string, hotkeys::HotkeyInstallToken> tokens_;
};

}  // namespace lumora::windowmanagement
