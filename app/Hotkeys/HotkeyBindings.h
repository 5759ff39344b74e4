#pragma once

// The one store of the user's hotkey choices and the installer of the live
// hotkeys. One override per id (a binding, or switched off) is kept in the
// user defaults under "LumoraDesktop.Hotkey." + the id's raw value, as JSON,
// and loaded when the store is made. Registrations follow their id's
// effective binding by themselves: any change of the overrides, or a
// recorder capturing keys, takes every one down and installs it again.
//
// A key combination becomes a key grab of the event monitor (the keys are
// the X keys at the stored key codes' positions, see KeyCodes.h); a modifier
// key on its own becomes a watch of that key. Handlers run on the main
// thread. Main thread only.
//
// Given the desktop's global shortcuts (a Wayland session, where the X
// server hears keys only while one of its own windows has the focus), every
// registered hotkey is asked of the desktop with its binding as the preferred
// trigger; what the desktop bound is what a person is shown. A hotkey the
// desktop did not bind, or every one where it has no such shortcuts, falls
// back to the X server, and the person is told once what works instead.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Token.h"
#include "Hotkeys/HotkeyBinding.h"

namespace lumora::platform {
class UserDefaults;
}
namespace lumora::eventmonitor {
class EventMonitor;
class GlobalShortcuts;
class KeyboardLayout;
}  // namespace lumora::eventmonitor

namespace lumora::hotkeys {

inline constexpr std::string_view kHotkeyDefaultsPrefix = "LumoraDesktop.Hotkey.";
// The overrides of a user who signed out, kept for that user's next session
// under this prefix + the user's identifier: one entry per id's raw value,
// each as the JSON of its override.
inline constexpr std::string_view kSignedOutHotkeysPrefix = "LumoraDesktop.SignedOutHotkeys.";

struct HotkeyInstallToken {
    std::string id;  // a UUID
    bool operator==(const HotkeyInstallToken&) const = default;
    auto operator<=>(const HotkeyInstallToken&) const = default;
};

class HotkeyBindings : public std::enable_shared_from_this<HotkeyBindings> {
public:
    // One override: a binding, or the hotkey switched off (no binding).
    struct Stored {
        std::optional<HotkeyBinding> binding;
        static Stored disabled() { return {}; }
        static Stored of(HotkeyBinding binding) { return {binding}; }
        bool operator==(const Stored&) const = default;
    };

    // What a registration has installed now.
    enum class Installed { none, combo, modifierOnly };

    // What the desktop's global shortcuts leave a person to know.
    enum class DesktopNotice {
        none,
        noGlobalShortcuts,    // the desktop has none (or said no): keys work over our windows only
        modifierAloneRefused, // it did not take a modifier key alone as the talk key
    };

    // Loads the overrides from `defaults` at once. With `shortcuts`, hotkeys
    // are bound through them first (see above).
    static std::shared_ptr<HotkeyBindings> make(std::shared_ptr<platform::UserDefaults> defaults,
                                                std::shared_ptr<eventmonitor::EventMonitor> monitor,
                                                std::shared_ptr<eventmonitor::GlobalShortcuts> shortcuts = nullptr);
    // The process's store, made on first use over the standard user defaults
    // and the shared event monitor, unless a test installed one before.
    static std::shared_ptr<HotkeyBindings> shared();
    static void installShared(std::shared_ptr<HotkeyBindings> bindings);

    // The JSON of one override: {"binding":{"_0":…}} or {"disabled":{}}. The
    // decoder takes the older bare binding too; it throws
    // platform::DecodingError for anything else.
    static std::string encodeStored(const Stored& stored);
    static Stored decodeStored(std::span<const std::uint8_t> bytes);

    ~HotkeyBindings();
    HotkeyBindings(const HotkeyBindings&) = delete;
    HotkeyBindings& operator=(const HotkeyBindings&) = delete;

    // An override's binding, none when switched off, else the id's default.
    std::optional<HotkeyBinding> binding(const HotkeyID& id) const;
    // A binding is stored as it is (also a modifier alone, also the default);
    // none switches the hotkey off, only for an id that allows it (for the
    // others nothing changes). Persists at once.
    void setBinding(std::optional<HotkeyBinding> binding, const HotkeyID& id);
    // Removes every override, in memory and every prefixed user-defaults key.
    void resetAll();
    // At the end of `userID`'s session: their overrides are kept aside for
    // their next one, then everything is reset (resetAll).
    void setAsideFor(const std::string& userID);
    // At the start of `userID`'s session: the overrides kept aside for them
    // come back (persisted as if set again), and the kept copy goes.
    void restoreFor(const std::string& userID);
    // Drops what was kept aside for `userID` (an account that is gone).
    void forgetSetAside(const std::string& userID);
    const std::map<std::string, Stored>& stored() const noexcept { return stored_; }

    bool isCapturing() const noexcept { return isCapturing_; }
    void setCapturing(bool capturing);

    // Every change of the overrides (even to the same value), and of
    // `isCapturing` (only to another value).
    // Releasing the token ends the observation.
    concurrencykit::Token observeStored(std::function<void()> onChange);
    concurrencykit::Token observeCapturing(std::function<void()> onChange);

    // Installs the id's hotkey at once (unless a capture runs) and keeps it
    // following the id's binding until unregistered.
    HotkeyInstallToken registerHotkey(const HotkeyID& id, std::function<void()> onPress,
                                      std::function<void()> onRelease = {});
    // An unknown token is ignored. No release handler is called.
    void unregisterHotkey(const HotkeyInstallToken& token);
    // What the registration has installed now; none for an unknown token.
    Installed installed(const HotkeyInstallToken& token) const;
    std::size_t registrationCount() const noexcept { return registrations_.size(); }

    // The keyboard layout in force, for showing keys.
    std::shared_ptr<const eventmonitor::KeyboardLayout> keyboardLayout() const;

    // The trigger the desktop bound for the id, in its own words; none when
    // it bound none (or there are no desktop shortcuts).
    std::optional<std::string> desktopTrigger(const HotkeyID& id) const;
    // What a person is shown for the id: the desktop's trigger, else the
    // binding's keys; empty when switched off.
    std::string shownText(const HotkeyID& id) const;
    DesktopNotice desktopNotice() const noexcept { return notice_; }
    // Every change of the desktop's triggers or notice.
    concurrencykit::Token observeDesktop(std::function<void()> onChange);

    struct Registration;

private:
    HotkeyBindings(std::shared_ptr<platform::UserDefaults> defaults, std::shared_ptr<eventmonitor::EventMonitor> monitor);
    void load();
    void persist(const HotkeyID& id);
    void changeStored();
    void install(const std::string& token);
    void installBinding(const std::optional<HotkeyBinding>& binding, const std::shared_ptr<Registration>& registration);
    void uninstall(Registration& registration);
    void connectionLost();
    void warnOnce(const HotkeyID& id, const std::string& cause);
    void followDesktop();
    void requestDesktopBinding();
    void desktopAnswered(bool bound, std::map<std::string, std::string> triggers);
    void desktopTransition(const std::string& id, bool down);
    void reinstallAll();
    void setNotice(DesktopNotice notice);
    concurrencykit::Token observe(concurrencykit::ChangeObservers HotkeyBindings::*list, std::function<void()> onChange);

    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<eventmonitor::EventMonitor> monitor_;
    std::map<std::string, Stored> stored_;
    bool isCapturing_ = false;
    concurrencykit::ChangeObservers storedObservers_;
    concurrencykit::ChangeObservers capturingObservers_;
    std::map<std::string, std::shared_ptr<Registration>> registrations_;
    std::set<std::pair<std::string, std::string>> warned_;
    concurrencykit::Token connectionLostWatch_;

    std::shared_ptr<eventmonitor::GlobalShortcuts> shortcuts_;
    // (id, preferred trigger) last asked of the desktop, and its answer.
    std::vector<std::pair<std::string, std::string>> askedOfDesktop_;
    std::map<std::string, std::string> desktopTriggers_;  // only those it bound
    bool desktopBindQueued_ = false;
    // Whether a closed session is bound again at once: the first time, and
    // again once a shortcut of the new one was used or the set changed.
    bool rebindAfterClose_ = true;
    DesktopNotice notice_ = DesktopNotice::none;
    concurrencykit::ChangeObservers desktopObservers_;
};

}  // namespace lumora::hotkeys
