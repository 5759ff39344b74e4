#pragma once

// Turns a secondary (right) click on the character window, or on a window
// pinned to it as its child, into the quick menu at the pointer, and the
// menu key or Shift+F10 there into the quick menu at the character's middle.
// The click or key is consumed even when no surface presents the quick menu,
// so it never reaches the character window or the renderer. Other windows'
// clicks, left clicks and other keys pass. Main thread only.

#include <memory>

#include "WindowManagement/AppSurface.h"
#include "WindowManagement/WindowEvents.h"

namespace lumora::windowmanagement {

class CharacterInputSurface final : public AppSurface, public std::enable_shared_from_this<CharacterInputSurface> {
public:
    // Without monitors (a process without a display) no click is watched.
    explicit CharacterInputSurface(std::shared_ptr<WindowEventMonitors> monitors);

    void start() override;
    void stop() override;

    // True to consume the event.
    bool handle(const LocalEvent& event);
    bool isMonitoring() const noexcept { return rightClickMonitor_ != nullptr; }

private:
    std::shared_ptr<WindowEventMonitors> monitors_;
    WindowEventMonitors::Token rightClickMonitor_;
};

}  // namespace lumora::windowmanagement
