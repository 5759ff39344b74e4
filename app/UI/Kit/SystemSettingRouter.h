#pragma once

// The one place that knows the links to the system's privacy settings panes.
// No Linux desktop has those panes (and the microphone is always granted
// here), so the desktop opener only notes the request in the debug log; a
// browser would be handed a link it cannot use. Tests give a recording opener.
// Main thread.

#include <functional>
#include <memory>
#include <string>

namespace lumora::ui {

enum class SystemSettingPane { camera, microphone };

// "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone" and the camera's.
std::string systemSettingLink(SystemSettingPane pane);

class SystemSettingRouter {
public:
    using Opener = std::function<void(const std::string& link)>;

    // Absent: the desktop's opener (a debug line, nothing opens).
    explicit SystemSettingRouter(Opener opener = {});

    void open(SystemSettingPane pane) const;

    static Opener desktopOpener();

private:
    Opener opener_;
};

}  // namespace lumora::ui
