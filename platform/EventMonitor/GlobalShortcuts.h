#pragma once

// Shortcuts the desktop binds for the application and tells it about while
// any window has the focus, where the X server does not see every key (a
// Wayland session): the application asks for each with the trigger it
// prefers, the desktop decides, and each activation and deactivation comes
// as a key's down and up, so a shortcut can be held. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "EventMonitor/EventMonitor.h"

namespace lumora::eventmonitor {

struct PortalShortcut {
    std::string id;
    std::string description;       // what it does, in the person's words
    std::string preferredTrigger;  // as the shortcuts specification writes them: "CTRL+SHIFT+1"
};

struct BoundShortcut {
    std::string id;
    std::string trigger;  // the desktop's description of its trigger; empty when it bound none
    bool operator==(const BoundShortcut&) const = default;
};

class GlobalShortcuts {
public:
    enum class Outcome {
        bound,        // the desktop answered (some shortcuts may still have no trigger)
        declined,     // the person or the desktop said no
        unavailable,  // no portal, or one without global shortcuts
    };
    struct Binding {
        Outcome outcome = Outcome::unavailable;
        std::vector<BoundShortcut> shortcuts;  // in the order asked for
    };
    using Transition = std::function<void(const std::string& id, KeyTransition transition)>;

    virtual ~GlobalShortcuts() = default;

    // Binds these (and only these) for the application; `done` once.
    virtual void bind(std::vector<PortalShortcut> shortcuts, std::function<void(Binding)> done) = 0;
    // A bound shortcut went down or up.
    virtual void onTransition(Transition transition) = 0;
    // The desktop changed the triggers (the person set others in its settings).
    virtual void onChanged(std::function<void(std::vector<BoundShortcut>)> changed) = 0;
    // The desktop forgot them all: nothing is bound until the next `bind`.
    virtual void onClosed(std::function<void()> closed) = 0;
};

}  // namespace lumora::eventmonitor
