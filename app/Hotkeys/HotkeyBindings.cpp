/*
 * Stores the user's hotkey overrides in memory and in the user defaults, and keeps each registered
 * callback attached to its current binding. A registration is heard either through the desktop's
 * global shortcuts, when the desktop reports a trigger for it, or through a key watch or grab on
 * the X server. Changes of an override or of the capture state queue a reinstall on the main
 * executor; answers from the desktop reinstall everything at once. The state has no lock and
 * belongs to the main thread. Callbacks handed to other objects hold weak references, so they do
 * nothing once their target is gone.
 */
#include "Hotkeys/HotkeyBindings.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "EventMonitor/EventMonitor.h"
#include "EventMonitor/GlobalShortcuts.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/JSONCoding.h"
#include "Foundation/UUID.h"
#include "Hotkeys/HotkeyDisplay.h"
#include "Hotkeys/KeyCodes.h"
#include "Hotkeys/PortalTriggers.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::hotkeys {

// One registered hotkey with its callbacks. It can exist with nothing installed, for example while
// capturing, when switched off or after a failed grab, and is then tried again at a later
// reinstall.
struct HotkeyBindings::Registration {
    HotkeyID id;
    std::function<void()> onPress;
    std::function<void()> onRelease;
    Installed installed = Installed::none;
    concurrencykit::Token installation;  // releasing it takes the grab or watch down
    // Tracks the key for the single-key watch and the desktop route, which use it to drop repeated
    // reports; a grabbed combination does not use it.
    bool isHotkeyHeld = false;
    bool throughDesktop = false;  // installed as the desktop's shortcut, not on the X server
    // The armed one-shot observation that reinstalls the registration.
    concurrencykit::Token storedWatch;
    concurrencykit::Token capturingWatch;
};

namespace hotkeybindings {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("Hotkeys");
    return instance;
}

std::shared_ptr<HotkeyBindings>& sharedSlot() {
    static std::shared_ptr<HotkeyBindings> instance;
    return instance;
}

std::string defaultsKey(const HotkeyID& id) { return std::string(kHotkeyDefaultsPrefix) + id.rawValue; }

// Overrides set aside at sign-out live under one key for each user. Its prefix must not begin with
// kHotkeyDefaultsPrefix, or resetAll would delete the copy that setAsideFor has just written.
std::string setAsideKey(const std::string& userID) { return std::string(kSignedOutHotkeysPrefix) + userID; }

}  // namespace hotkeybindings

HotkeyBindings::HotkeyBindings(std::shared_ptr<platform::UserDefaults> defaults,
                               std::shared_ptr<eventmonitor::EventMonitor> monitor)
    : defaults_(std::move(defaults)), monitor_(std::move(monitor)) {
    concurrencykit::assertMainThread();
}

HotkeyBindings::~HotkeyBindings() {
    for (auto& [token, registration] : registrations_) uninstall(*registration);
}

std::shared_ptr<HotkeyBindings> HotkeyBindings::make(std::shared_ptr<platform::UserDefaults> defaults,
                                                     std::shared_ptr<eventmonitor::EventMonitor> monitor,
                                                     std::shared_ptr<eventmonitor::GlobalShortcuts> shortcuts) {
    // The object must be owned by a shared_ptr before followDesktop runs, since weak_from_this
    // yields an empty pointer until then. That is why this wiring is here and not in the
    // constructor.
    std::shared_ptr<HotkeyBindings> bindings(new HotkeyBindings(std::move(defaults), std::move(monitor)));
    std::weak_ptr<HotkeyBindings> weak = bindings;
    bindings->connectionLostWatch_ = bindings->monitor_->onConnectionLost([weak] {
        if (auto self = weak.lock()) self->connectionLost();
    });
    bindings->shortcuts_ = std::move(shortcuts);
    if (bindings->shortcuts_) bindings->followDesktop();
    bindings->load();
    return bindings;
}

std::shared_ptr<HotkeyBindings> HotkeyBindings::shared() {
    auto& slot = hotkeybindings::sharedSlot();
    if (!slot) slot = make(platform::standardUserDefaults(), eventmonitor::sharedEventMonitor());
    return slot;
}

// Replaces the slot only: code that already holds the earlier object keeps using it, so this
// belongs before the first call of shared().
void HotkeyBindings::installShared(std::shared_ptr<HotkeyBindings> bindings) {
    hotkeybindings::sharedSlot() = std::move(bindings);
}

void HotkeyBindings::load() {
    for (const auto& [key, value] : defaults_->dictionaryRepresentation()) {
        if (!key.starts_with(kHotkeyDefaultsPrefix)) continue;
        const auto* data = value.get<platform::DefaultsData>();
        if (data == nullptr) continue;
        try {
            // The right side of the assignment is evaluated first, so a value that fails to decode
            // leaves no empty entry behind and the loop goes on with the next key.
            stored_[key.substr(kHotkeyDefaultsPrefix.size())] = decodeStored(*data);
        } catch (const platform::DecodingError&) {
            // The value is the user's business; its key says which hotkey.
            hotkeybindings::logger().warning([&key] {
                return "Ignoring the hotkey override " + fernhollowlogger::untrusted(key) + ": it is neither a stored hotkey nor a binding";
            });
        }
    }
    storedObservers_.notify();
}

// Three cases: no override gives the default, an override with a binding gives that binding, and a
// disabled override gives nullopt, meaning the hotkey is off. An absent entry and a disabled one
// must therefore stay distinct.
std::optional<HotkeyBinding> HotkeyBindings::binding(const HotkeyID& id) const {
    const auto it = stored_.find(id.rawValue);
    if (it == stored_.end()) return id.defaultBinding;
    return it->second.binding;
}

void HotkeyBindings::setBinding(std::optional<HotkeyBinding> binding, const HotkeyID& id) {
    // A request to clear is ignored for an id that does not allow it, such as the talk key.
    if (!binding && !id.allowsClear) return;
    stored_[id.rawValue] = binding ? Stored::of(*binding) : Stored::disabled();
    // Must follow the assignment above: persist reads the entry back with at(), which throws when
    // there is none.
    persist(id);
    storedObservers_.notify();
}

void HotkeyBindings::persist(const HotkeyID& id) {
    const auto text = encodeStored(stored_.at(id.rawValue));
    defaults_->set(hotkeybindings::defaultsKey(id), platform::DefaultsData(text.begin(), text.end()));
}

void HotkeyBindings::resetAll() {
    stored_.clear();
    storedObservers_.notify();
    for (const auto& [key, value] : defaults_->dictionaryRepresentation()) {
        if (key.starts_with(kHotkeyDefaultsPrefix)) defaults_->remove(key);
    }
}

// Moves the current overrides to a copy kept for this user and returns every hotkey to its
// default. The copy has to be written before resetAll empties stored_.
void HotkeyBindings::setAsideFor(const std::string& userID) {
    platform::DefaultsDictionary kept;
    for (const auto& [raw, stored] : stored_) {
        const auto text = encodeStored(stored);
        kept.emplace(raw, platform::DefaultsData(text.begin(), text.end()));
    }
    if (kept.empty()) {
        // With no overrides to keep, an older copy is removed, so that restoreFor cannot bring
        // back a set the user has since given up.
        forgetSetAside(userID);
    } else {
        defaults_->set(hotkeybindings::setAsideKey(userID), std::move(kept));
    }
    resetAll();
}

// Merges the kept copy over the present overrides: a kept entry wins for its hotkey and other
// entries stay. The copy is removed afterwards, so it is restored once, and entries that could not
// be decoded go with it.
void HotkeyBindings::restoreFor(const std::string& userID) {
    const auto key = hotkeybindings::setAsideKey(userID);
    const auto kept = defaults_->dictionaryValue(key);
    if (!kept) return;
    for (const auto& [raw, value] : *kept) {
        const auto* data = value.get<platform::DefaultsData>();
        std::optional<Stored> stored;
        try {
            if (data != nullptr) stored = decodeStored(*data);
        } catch (const platform::DecodingError&) {
            // Said below, as a value that is no data is.
        }
        if (!stored) {
            hotkeybindings::logger().warning([&raw] {
                return "Ignoring the kept hotkey override " + fernhollowlogger::untrusted(raw) + ": it is not a stored hotkey";
            });
            continue;
        }
        stored_[raw] = *stored;
        // data is not null here, because stored is filled only from non-null data. The bytes are
        // written back as they were kept, without encoding them again.
        defaults_->set(std::string(kHotkeyDefaultsPrefix) + raw, *data);
    }
    defaults_->remove(key);
    storedObservers_.notify();
}

void HotkeyBindings::forgetSetAside(const std::string& userID) { defaults_->remove(hotkeybindings::setAsideKey(userID)); }

// While capturing, no hotkey is installed: the change wakes the watches armed by install, which
// take each registration down, and the change back to false installs them again. Both happen in a
// later turn of the main executor.
void HotkeyBindings::setCapturing(bool capturing) {
    if (capturing == isCapturing_) return;
    isCapturing_ = capturing;
    capturingObservers_.notify();
}

// The pointer to member selects which observer list to join. The returned token refers to this
// object weakly, so releasing it after the object is gone does nothing.
concurrencykit::Token HotkeyBindings::observe(concurrencykit::ChangeObservers HotkeyBindings::*list,
                                              std::function<void()> onChange) {
    const auto token = (this->*list).add(std::move(onChange));
    std::weak_ptr<HotkeyBindings> weak = weak_from_this();
    return concurrencykit::Token([weak, list, token] {
        if (auto self = weak.lock()) ((*self).*list).remove(token);
    });
}

concurrencykit::Token HotkeyBindings::observeStored(std::function<void()> onChange) {
    return observe(&HotkeyBindings::storedObservers_, std::move(onChange));
}

concurrencykit::Token HotkeyBindings::observeCapturing(std::function<void()> onChange) {
    return observe(&HotkeyBindings::capturingObservers_, std::move(onChange));
}

std::shared_ptr<const eventmonitor::KeyboardLayout> HotkeyBindings::keyboardLayout() const {
    return monitor_->keyboardLayout();
}

// A token is returned even when nothing could be installed; ask installed() for the result.
// onPress must be callable, while onRelease may be empty.
HotkeyInstallToken HotkeyBindings::registerHotkey(const HotkeyID& id, std::function<void()> onPress,
                                                  std::function<void()> onRelease) {
    // No global mouse monitor here: on X11 it would select every pointer
    // event of the desktop for nothing.
    HotkeyInstallToken token{platform::makeUUIDString()};
    auto registration = std::make_shared<Registration>();
    registration->id = id;
    registration->onPress = std::move(onPress);
    registration->onRelease = std::move(onRelease);
    // Stored before install, which finds the registration by its token.
    registrations_.emplace(token.id, std::move(registration));
    install(token.id);
    return token;
}

void HotkeyBindings::unregisterHotkey(const HotkeyInstallToken& token) {
    const auto it = registrations_.find(token.id);
    if (it == registrations_.end()) return;
    // Keeps the registration alive past the erase. With the entry gone first, a reinstall still
    // waiting in the queue finds no such token and stops. Unregistering twice is harmless, as the
    // second lookup finds nothing.
    const auto registration = it->second;
    registrations_.erase(it);
    uninstall(*registration);
    registration->storedWatch.release();
    registration->capturingWatch.release();
}

HotkeyBindings::Installed HotkeyBindings::installed(const HotkeyInstallToken& token) const {
    const auto it = registrations_.find(token.id);
    return it == registrations_.end() ? Installed::none : it->second->installed;
}

void HotkeyBindings::install(const std::string& token) {
    const auto it = registrations_.find(token);
    if (it == registrations_.end()) return;
    const auto registration = it->second;
    const auto binding = this->binding(registration->id);
    const bool capturing = isCapturing_;
    // Fires once, at the first later change of the overrides or of the
    // capture: the registration is then taken down and installed anew.
    auto fired = std::make_shared<bool>(false);
    std::weak_ptr<HotkeyBindings> weak = weak_from_this();
    auto reinstall = [weak, token, fired] {
        if (*fired) return;
        *fired = true;
        // Queued instead of run in place, because install replaces both watches and one of them is
        // being notified right now. The token is looked up again later, since the hotkey may be
        // unregistered in between.
        concurrencykit::mainExecutor()->enqueue([weak, token] {
            auto self = weak.lock();
            if (!self) return;
            const auto found = self->registrations_.find(token);
            if (found == self->registrations_.end()) return;
            self->uninstall(*found->second);
            self->install(token);
        });
    };
    registration->storedWatch = observeStored(reinstall);
    registration->capturingWatch = observeCapturing(reinstall);
    // Returns only after the watches are armed; otherwise nothing would reinstall the hotkey when
    // the capture ends.
    if (capturing) return;
    installBinding(binding, registration);
}

// Expects a registration that has been uninstalled, and chooses its route. The desktop comes first
// when it has a trigger for the id; in all other cases, including the wait for the desktop's
// answer, the X server is used.
void HotkeyBindings::installBinding(const std::optional<HotkeyBinding>& binding,
                                    const std::shared_ptr<Registration>& registration) {
    if (!binding) return;  // switched off
    if (shortcuts_) {
        // Asked even when a trigger is already known, so that a new or changed hotkey reaches the
        // desktop; an unchanged set ends without a request.
        requestDesktopBinding();
        if (desktopTriggers_.contains(registration->id.desktopShortcut().rawValue)) {
            registration->installed = binding->modifierKey() ? Installed::modifierOnly : Installed::combo;
            // No X grab is made beside the desktop's shortcut, so one press is not heard twice.
            // There is no token to keep: desktopTransition finds the registration by this flag.
            registration->throughDesktop = true;
            return;
        }
    }
    // The registration owns the token of the watch or grab, so a strong reference in its callback
    // could keep both alive in a cycle. Each callback locks it for the length of the call, which
    // also lets onPress unregister its own hotkey.
    std::weak_ptr<Registration> weak = registration;
    eventmonitor::MonitorOutcome outcome;
    Installed kind = Installed::none;
    if (const auto* key = binding->modifierKey()) {
        const auto xKey = xKeyCode(*key);
        if (!xKey) {
            warnOnce(registration->id, "fn has no X11 counterpart");
            return;
        }
        kind = Installed::modifierOnly;
        // Down and up of the one key; other keys meanwhile neither prevent
        // nor end the press, and a second report of a held key is no press.
        outcome = monitor_->watchKey(*xKey, [weak](eventmonitor::KeyTransition transition) {
            const auto held = weak.lock();
            if (!held) return;
            if (transition == eventmonitor::KeyTransition::down) {
                if (held->isHotkeyHeld) return;
                held->isHotkeyHeld = true;
                held->onPress();
            } else {
                if (!held->isHotkeyHeld) return;
                held->isHotkeyHeld = false;
                if (held->onRelease) held->onRelease();
            }
        });
    } else {
        const auto& combination = *binding->combination();
        const auto xKey = xKeyCode(combination.carbonKeyCode);
        const auto modifiers = xModifiers(combination.carbonModifiers);
        if (!modifiers) {
            warnOnce(registration->id, "Function has no X11 counterpart");
            return;
        }
        if (!xKey) {
            warnOnce(registration->id, "its key has no X11 counterpart");
            return;
        }
        kind = Installed::combo;
        // Every reported transition is passed straight on here, without consulting isHotkeyHeld.
        outcome = monitor_->grabKey(*xKey, *modifiers, [weak](eventmonitor::KeyTransition transition) {
            const auto held = weak.lock();
            if (!held) return;
            if (transition == eventmonitor::KeyTransition::down) {
                held->onPress();
            } else if (held->onRelease) {
                held->onRelease();
            }
        });
    }
    if (!outcome) {
        // A lost connection was told once already; the registration stays
        // and is tried again at the next reinstall.
        if (*outcome.failure != eventmonitor::MonitorFailure::disconnected) {
            warnOnce(registration->id, eventmonitor::describe(*outcome.failure));
        }
        return;
    }
    // Set only after success, so installed() reports none for a failed attempt.
    registration->installed = kind;
    registration->installation = std::move(outcome.token);
}

// Can be called on a registration with nothing installed. It clears the held state without calling
// onRelease, so a key that is down during a reinstall gets no release from here.
void HotkeyBindings::uninstall(Registration& registration) {
    registration.installation.release();
    registration.installed = Installed::none;
    registration.isHotkeyHeld = false;
    registration.throughDesktop = false;
}

void HotkeyBindings::connectionLost() {
    hotkeybindings::logger().error([] { return std::string("The X connection broke: global hotkeys are off"); });
    // The registrations and their watches stay, so the next change of an override or of the
    // capture tries the X server again.
    for (auto& [token, registration] : registrations_) uninstall(*registration);
}

// MARK: The desktop's global shortcuts

void HotkeyBindings::followDesktop() {
    std::weak_ptr<HotkeyBindings> weak = weak_from_this();
    shortcuts_->onTransition([weak](const std::string& id, eventmonitor::KeyTransition transition) {
        if (auto self = weak.lock()) self->desktopTransition(id, transition == eventmonitor::KeyTransition::down);
    });
    shortcuts_->onChanged([weak](std::vector<eventmonitor::BoundShortcut> changed) {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& shortcut : changed) {
            // The list carries changes only, so ids not in it keep their triggers. An empty
            // trigger means the desktop no longer binds the id, which then falls back to the X
            // server in reinstallAll.
            if (shortcut.trigger.empty()) {
                self->desktopTriggers_.erase(shortcut.id);
            } else {
                self->desktopTriggers_[shortcut.id] = shortcut.trigger;
            }
        }
        self->reinstallAll();
        self->desktopObservers_.notify();
    });
    shortcuts_->onClosed([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before reinstallAll, so that the registrations move to the X server instead of
        // waiting for a session that is gone.
        self->desktopTriggers_.clear();
        // A desktop that forgets its shortcuts is asked again in a new
        // session at once; one that closes the new session too before any of
        // them was used is asked again only at the next change of a hotkey,
        // so it is not asked without end.
        if (!self->rebindAfterClose_) {
            hotkeybindings::logger().warning([] {
                return std::string("The desktop closed its global shortcuts again: hotkeys work over our own windows only until they are bound again");
            });
            // askedOfDesktop_ is left as it is on this path. The request queued by the reinstall
            // finds the same set there and ends, which is what stops the asking.
            self->reinstallAll();
            self->setNotice(DesktopNotice::noGlobalShortcuts);
            return;
        }
        hotkeybindings::logger().info([] { return std::string("The desktop closed its global shortcuts: binding them again"); });
        // Allows one retry: because askedOfDesktop_ is emptied next, the new request does not
        // count as a changed set and leaves this flag false. A second close then takes the branch
        // above, unless a shortcut was used or the set changed meanwhile.
        self->rebindAfterClose_ = false;
        self->askedOfDesktop_.clear();  // so the same set is asked again
        self->reinstallAll();
    });
}

// Queues at most one request for the desktop. The flag stays set from here until the desktop
// answers or the queued step finds nothing new to ask, so calls in between return at once;
// desktopAnswered calls again to pick up what they missed. Needs shortcuts_ to be set.
void HotkeyBindings::requestDesktopBinding() {
    if (desktopBindQueued_) return;
    desktopBindQueued_ = true;
    // One request for every registration installed in this turn.
    std::weak_ptr<HotkeyBindings> weak = weak_from_this();
    concurrencykit::mainExecutor()->enqueue([weak] {
        auto self = weak.lock();
        if (!self) return;
        std::vector<std::pair<std::string, std::string>> wanted;
        std::map<std::string, std::string> descriptions;
        // Held in a local so that the raw pointer passed to portalTrigger stays valid through the
        // loop.
        const auto layout = self->keyboardLayout();
        for (const auto& [token, registration] : self->registrations_) {
            // Registrations that share a desktop shortcut make one entry, with the binding of the
            // shared id and not their own. Hotkeys that are switched off are left out.
            const auto& id = registration->id.desktopShortcut();
            const auto binding = self->binding(id);
            if (!binding || descriptions.contains(id.rawValue)) continue;
            wanted.emplace_back(id.rawValue, portalTrigger(*binding, layout.get()));
            descriptions[id.rawValue] = portalDescription(id);
        }
        // registrations_ is keyed by UUID tokens, so its order says nothing about the hotkeys.
        // Sorting makes equal sets compare equal with askedOfDesktop_.
        std::sort(wanted.begin(), wanted.end());
        if (wanted.empty() || wanted == self->askedOfDesktop_) {
            // Without this reset no later change could reach the desktop.
            self->desktopBindQueued_ = false;
            return;
        }
        // A set the person changed is worth a new session should this one close.
        if (!self->askedOfDesktop_.empty()) self->rebindAfterClose_ = true;
        // Recorded before the answer arrives: desktopAnswered compares the triggers with it, and a
        // refused set is not sent again until it changes.
        self->askedOfDesktop_ = wanted;
        std::vector<eventmonitor::PortalShortcut> asked;
        for (const auto& [id, trigger] : wanted) asked.push_back({id, descriptions[id], trigger});
        // Stays queued until the desktop answers: one request at a time.
        self->shortcuts_->bind(std::move(asked), [weak](eventmonitor::GlobalShortcuts::Binding binding) {
            auto self = weak.lock();
            if (!self) return;
            // Cleared before desktopAnswered, whose own call of requestDesktopBinding would
            // otherwise return at once.
            self->desktopBindQueued_ = false;
            std::map<std::string, std::string> triggers;
            for (const auto& shortcut : binding.shortcuts)
                if (!shortcut.trigger.empty()) triggers[shortcut.id] = shortcut.trigger;
            self->desktopAnswered(binding.outcome == eventmonitor::GlobalShortcuts::Outcome::bound, std::move(triggers));
        });
    });
}

void HotkeyBindings::desktopAnswered(bool bound, std::map<std::string, std::string> triggers) {
    // The answer describes the whole set, so it replaces the known triggers, unlike onChanged,
    // which merges.
    desktopTriggers_ = std::move(triggers);
    DesktopNotice notice = DesktopNotice::none;
    if (!bound) {
        notice = DesktopNotice::noGlobalShortcuts;
    } else {
        for (const auto& [id, preferred] : askedOfDesktop_) {
            if (desktopTriggers_.contains(id)) continue;
            // Only the log entry is limited to the first time; the notice below is worked out
            // again at each answer.
            if (warned_.emplace(id, "desktop").second) {
                hotkeybindings::logger().info([&id] {
                    return "Hotkey " + id + ": the desktop bound no trigger for it; it works over our own windows";
                });
            }
            const auto& talk = HotkeyID::toggleComposer();
            const auto binding = this->binding(talk);
            // Raised only for the talk key, and only while it is bound to a modifier alone.
            // Another id without a trigger is just logged.
            if (id == talk.rawValue && binding && binding->modifierKey()) notice = DesktopNotice::modifierAloneRefused;
        }
    }
    reinstallAll();
    setNotice(notice);
    // Needed even when the notice is unchanged, since the triggers that desktopTrigger and
    // shownText report may be new. Observers can be called twice for one answer.
    desktopObservers_.notify();
    // A hotkey registered or changed while the desktop was asked.
    requestDesktopBinding();
}

void HotkeyBindings::desktopTransition(const std::string& id, bool down) {
    rebindAfterClose_ = true;  // the session was in use
    // Collected first because a callback may register or unregister hotkeys, which would change
    // registrations_ during the walk. Several registrations can share one desktop id, and each of
    // them hears the transition.
    std::vector<std::shared_ptr<Registration>> heard;
    for (const auto& [token, registration] : registrations_)
        if (registration->throughDesktop && registration->id.desktopShortcut().rawValue == id) heard.push_back(registration);
    for (const auto& registration : heard) {
        if (down == registration->isHotkeyHeld) continue;  // a second report of the same state
        registration->isHotkeyHeld = down;
        if (down) {
            registration->onPress();
        } else if (registration->onRelease) {
            registration->onRelease();
        }
    }
}

// Works at once and leaves the armed watches alone, unlike the queued reinstall. During a capture
// it only takes hotkeys down; those watches install them again when the capture ends.
void HotkeyBindings::reinstallAll() {
    for (const auto& [token, registration] : registrations_) {
        uninstall(*registration);
        if (!isCapturing_) installBinding(binding(registration->id), registration);
    }
}

void HotkeyBindings::setNotice(DesktopNotice notice) {
    // An unchanged notice is neither logged nor announced. A return to none is announced without a
    // log entry.
    if (notice == notice_) return;
    notice_ = notice;
    if (notice == DesktopNotice::noGlobalShortcuts) {
        hotkeybindings::logger().info([] {
            return std::string("The desktop has no global shortcuts for us: hotkeys work while one of our windows has the focus");
        });
    } else if (notice == DesktopNotice::modifierAloneRefused) {
        hotkeybindings::logger().info([] { return std::string("The desktop took no modifier key alone as the talk key"); });
    }
    desktopObservers_.notify();
}

std::optional<std::string> HotkeyBindings::desktopTrigger(const HotkeyID& id) const {
    const auto it = desktopTriggers_.find(id.desktopShortcut().rawValue);
    if (it == desktopTriggers_.end()) return std::nullopt;
    return it->second;
}

// A hotkey that is off shows nothing, even if the desktop still lists a trigger for it. Otherwise
// the desktop's own text wins, since it may have bound other keys than those asked for.
std::string HotkeyBindings::shownText(const HotkeyID& id) const {
    const auto binding = this->binding(id);
    if (!binding) return {};
    if (const auto trigger = desktopTrigger(id)) return *trigger;
    // The temporary layout pointer lives until the end of this expression, so the raw pointer is
    // valid throughout the call.
    return displayText(*binding, keyboardLayout().get());
}

concurrencykit::Token HotkeyBindings::observeDesktop(std::function<void()> onChange) {
    return observe(&HotkeyBindings::desktopObservers_, std::move(onChange));
}

void HotkeyBindings::warnOnce(const HotkeyID& id, const std::string& cause) {
    // emplace tells whether the entry is new, so a cause that recurs at every reinstall is logged
    // only the first time.
    if (!warned_.emplace(id.rawValue, cause).second) return;
    hotkeybindings::logger().warning([&] { return "Hotkey " + id.rawValue + " is not installed: " + cause; });
}

}  // namespace lumora::hotkeys
