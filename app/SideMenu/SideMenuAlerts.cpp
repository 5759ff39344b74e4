/*
 * Fills the alert values with resolved texts; nothing is shown until a caller hands one to
 * runModal().
 */
#include "SideMenu/SideMenuAlerts.h"

#include "SideMenu/SideMenuStrings.h"
#include "UI/Strings.h"

namespace lumora::sidemenu {

// With cancel as the only button there is no choice to read, so the camera toggle ignores the
// returned index.
SideMenuAlert cameraPermissionAlert() {
    return {sideMenuText("side_menu__camera__permission_title").resolved(),
            sideMenuText("side_menu__camera__permission_message").resolved(),
            {sideMenuText("side_menu__cancel").resolved()}};
}

SideMenuAlert telegramConnectErrorAlert() {
    return {ui::Strings::telegramConnectErrorTitle().resolved(), ui::Strings::telegramConnectErrorMessage().resolved(), {}};
}

}  // namespace lumora::sidemenu
