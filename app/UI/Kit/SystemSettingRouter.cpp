/*
 * Builds the link for a settings pane and passes it to the opener chosen at construction. The
 * opener returns nothing, so a caller of open cannot learn whether a pane appeared.
 */
#include "UI/Kit/SystemSettingRouter.h"

#include <utility>

#include "ConcurrencyKit/MainThread.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::ui {

std::string systemSettingLink(SystemSettingPane pane) {
    std::string link = "x-apple.systempreferences:";
    // Every value other than camera gets the microphone link, so a new enumerator needs its own
    // branch here.
    link += pane == SystemSettingPane::camera ? "com.apple.preference.security?Privacy_Camera"
                                              : "com.apple.preference.security?Privacy_Microphone";
    return link;
}

SystemSettingRouter::SystemSettingRouter(Opener opener)
    : opener_(opener ? std::move(opener) : desktopOpener()) {
    concurrencykit::assertMainThread();
}

void SystemSettingRouter::open(SystemSettingPane pane) const { opener_(systemSettingLink(pane)); }

SystemSettingRouter::Opener SystemSettingRouter::desktopOpener() {
    return [](const std::string& link) {
        // Created on the first request and shared by all openers returned from this function.
        static const fernhollowlogger::Logger log("SystemSettings");
        log.debug([&] { return "no settings pane to open on this desktop: " + link; });
    };
}

}  // namespace lumora::ui
