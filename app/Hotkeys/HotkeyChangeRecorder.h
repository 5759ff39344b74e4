#pragma once

// Tells product analytics when the user changes the talk hotkey or the
// show-area hotkey: one "setting_change" per change, with the hotkey's new and
// previous text as the user sees it (its display parts joined by " + ").
// Watches the binding store; changes nothing. Main thread only.

#include <map>
#include <memory>
#include <string>

#include "ConcurrencyKit/Token.h"
#include "Core/Analytics/SettingsAnalytics.h"
#include "Hotkeys/HotkeyBinding.h"

namespace lumora::hotkeys {

class HotkeyBindings;

class HotkeyRecordingService {
public:
    virtual ~HotkeyRecordingService() = default;
    virtual void startObserving() = 0;
    virtual void stopObserving() = 0;
};

class HotkeyChangeRecorder final : public HotkeyRecordingService,
                                   public std::enable_shared_from_this<HotkeyChangeRecorder> {
public:
    static std::shared_ptr<HotkeyChangeRecorder> make(std::shared_ptr<HotkeyBindings> bindings,
                                                      core::SettingsAnalyticsProvider analytics);

    // Takes the baseline (no event) and starts watching; again while
    // observing does nothing.
    void startObserving() override;
    // Later changes are not reported, also not by a later start.
    void stopObserving() override;

    // The hotkey's text: its parts' texts joined by " + "; empty when off.
    std::string render(const HotkeyID& id) const;

private:
    HotkeyChangeRecorder(std::shared_ptr<HotkeyBindings> bindings, core::SettingsAnalyticsProvider analytics);
    void arm();
    void recordChanges();

    std::shared_ptr<HotkeyBindings> bindings_;
    core::SettingsAnalyticsProvider analytics_;
    std::map<std::string, std::string> lastRenderedHotkeys_;
    bool isObserving_ = false;
    concurrencykit::Token watch_;
};

}  // namespace lumora::hotkeys
