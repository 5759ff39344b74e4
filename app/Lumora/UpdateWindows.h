#pragma once

// The update check's windows: up to date, available (Download opens the link
// through the desktop) or failed. One at a time: a new result replaces the
// window shown. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "Lumora/NativeHostUpdater.h"

class QMessageBox;

namespace lumora::settings {
class AppUpdateEvents;
}

namespace lumora::app {

class UpdateWindows {
public:
    // `download` opens the offered link.
    explicit UpdateWindows(std::function<void(const std::string& url)> download);
    ~UpdateWindows();

    // Shows the window for `result`.
    void present(const NativeHostUpdater::Result& result);
    QMessageBox* window() const noexcept { return window_.get(); }

private:
    std::function<void(const std::string&)> download_;
    std::unique_ptr<QMessageBox> window_;
};

// Tells the settings' updates row: a newer build is a valid update; up to
// date is "no update" with reason 1 (the newest); a failure is "no update"
// with reason 0. The user's own checks are flagged.
void reportUpdateResult(settings::AppUpdateEvents& events, const NativeHostUpdater::Result& result, bool userInitiated);

}  // namespace lumora::app
