#pragma once

// The side menu's two modal alerts (the camera-access alert and the
// messenger connect error) as values, and where they are shown: message
// boxes on the desktop, a recorder in tests. Main thread; runModal blocks
// until the alert is answered.

#include <string>
#include <vector>

namespace lumora::sidemenu {

struct SideMenuAlert {
    std::string messageText;
    std::string informativeText;
    // In order; none gives the one default OK button.
    std::vector<std::string> buttons;
    bool operator==(const SideMenuAlert&) const = default;
};

class SideMenuAlertPresenting {
public:
    virtual ~SideMenuAlertPresenting() = default;
    // Raises the application; a window manager may refuse, the alert shows all the same.
    virtual void activateApplication() = 0;
    // The index of the chosen button.
    virtual int runModal(const SideMenuAlert& alert) = 0;
};

// Camera access refused: Linux has no privacy pane to open, so the alert
// explains the video device and offers only to close it.
SideMenuAlert cameraPermissionAlert();
// A failed messenger link.
SideMenuAlert telegramConnectErrorAlert();

}  // namespace lumora::sidemenu
