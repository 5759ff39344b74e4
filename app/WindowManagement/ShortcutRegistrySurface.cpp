#include "WindowManagement/ShortcutRegistrySurface.h"

#include "ConcurrencyKit/MainThread.h"
#include "MainSession/MainCoordinator.h"

namespace lumora::windowmanagement {

ShortcutRegistrySurface::ShortcutRegistrySurface(std::shared_ptr<hotkeys::HotkeyBindings> bindings)
    : bindings_(std::move(bindings)) {
    concurrencykit::assertMainThread();
}

ShortcutRegistrySurface::~ShortcutRegistrySurface() { stop(); }

hotkeys::HotkeyBindings& ShortcutRegistrySurface::bindings() {
    // Reached only once a hotkey is installed, so a surface that never
    // installs never makes the process's store.
    if (!bindings_) bindings_ = hotkeys::HotkeyBindings::shared();
    return *bindings_;
}

void ShortcutRegistrySurface::install(const hotkeys::HotkeyID& id, std::function<void()> onPress,
                                      std::function<void()> onRelease) {
    uninstall(id);
    tokens_[id.rawValue] = bindings().registerHotkey(id, std::move(onPress), std::move(onRelease));
}

void ShortcutRegistrySurface::uninstall(const hotkeys::HotkeyID& id) {
    const auto found = tokens_.find(id.rawValue);
    if (found == tokens_.end()) return;
    const auto token = found->second;
    tokens_.erase(found);
    bindings().unregisterHotkey(token);
}

void ShortcutRegistrySurface::stop() {
    auto tokens = std::exchange(tokens_, {});
    for (const auto& [raw, token] : tokens) bindings().unregisterHotkey(token);
}

void ShortcutRegistrySurface::phaseDidChange(const AppPhase& phase) {
    if (phase.isSession() && phase.main()) bindings().restoreFor(phase.main()->userId());
}

void ShortcutRegistrySurface::sessionWillEnd(const std::string& userID, SessionEndReason reason) {
    // The registrations stay: the store's change reinstalls each with its
    // default binding. The next person at this desktop starts from the
    // defaults; the same person signing in again gets their keys back.
    if (reason == SessionEndReason::accountDeleted) {
        bindings().forgetSetAside(userID);
        bindings().resetAll();
    } else {
        bindings().setAsideFor(userID);
    }
}

}  // namespace lumora::windowmanagement
