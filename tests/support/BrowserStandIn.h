#pragma once

// A desktop with no browser and no desktop environment, in a private home:
// its XDG folders make the built lumora the handler of the callback scheme
// (the built desktop entry, naming the built executable), and the browser
// (tests/peers/browser) GETs the sign-in's start page once and hands the
// redirect to xdg-open, which starts that lumora with the callback.

#include <filesystem>
#include <string>

#include "tests/support/ScopedEnvironment.h"

namespace lumora::testsupport {

class BrowserStandIn {
public:
    // Whether xdg-open and xdg-mime are installed.
    static bool available();

    // Points HOME and the XDG folders of `environment` under `home` and sets
    // `display` as DISPLAY (xdg-open's generic path wants one); the desktop
    // variables that would pick another opener are removed.
    BrowserStandIn(const std::filesystem::path& home, ScopedEnvironment& environment, const std::string& display,
                   const std::string& desktopFile, const std::string& executable);

    // False when the handler could not be registered.
    bool isInstalled() const noexcept { return installed_; }
    // The browser: an executable taking the URL to open.
    const std::filesystem::path& opener() const noexcept { return opener_; }

private:
    std::filesystem::path opener_;
    bool installed_ = false;
};

}  // namespace lumora::testsupport
