/*
 * Reports changes of two hotkeys by comparing display texts, not bindings. Starting stores each
 * text as a baseline and arms a watch on the binding store; the first notification queues one
 * comparison on the main executor. That comparison sends an analytics event per differing text,
 * moves the baseline and arms the watch again. Stopping just clears a flag, which the next
 * comparison to run obeys.
 */
#include "Hotkeys/HotkeyChangeRecorder.h"

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/HotkeyDisplay.h"

namespace lumora::hotkeys {
namespace hotkeychangerecorder {

struct Tracked {
    // Held by reference, so the id has to outlive the static list below.
    const HotkeyID& id;
    core::AnalyticsSettingName name;
};

const std::vector<Tracked>& trackedHotkeys() {
    static const std::vector<Tracked> list{
        {HotkeyID::toggleComposer(), core::AnalyticsSettingName::pttHotkey},
        {HotkeyID::captureScreenshot(), core::AnalyticsSettingName::showAreaHotkey},
    };
    return list;
}

}  // namespace hotkeychangerecorder

HotkeyChangeRecorder::HotkeyChangeRecorder(std::shared_ptr<HotkeyBindings> bindings,
                                           core::SettingsAnalyticsProvider analytics)
    : bindings_(std::move(bindings)), analytics_(std::move(analytics)) {
    concurrencykit::assertMainThread();
}

std::shared_ptr<HotkeyChangeRecorder> HotkeyChangeRecorder::make(std::shared_ptr<HotkeyBindings> bindings,
                                                                 core::SettingsAnalyticsProvider analytics) {
    return std::shared_ptr<HotkeyChangeRecorder>(new HotkeyChangeRecorder(std::move(bindings), std::move(analytics)));
}

std::string HotkeyChangeRecorder::render(const HotkeyID& id) const {
    const auto binding = bindings_->binding(id);
    if (!binding) return {};
    return displayText(*binding, bindings_->keyboardLayout().get());
}

void HotkeyChangeRecorder::startObserving() {
    if (isObserving_) return;
    isObserving_ = true;
    for (const auto& tracked : hotkeychangerecorder::trackedHotkeys()) {
        lastRenderedHotkeys_[tracked.id.rawValue] = render(tracked.id);
    }
    arm();
}

void HotkeyChangeRecorder::stopObserving() { isObserving_ = false; }

void HotkeyChangeRecorder::arm() {
    // The bindings of the tracked ids come from the overrides alone. Several
    // changes before the task runs make one comparison.
    auto fired = std::make_shared<bool>(false);
    // Neither the observer nor the queued task keeps the recorder alive; a task that outlives it
    // does nothing.
    std::weak_ptr<HotkeyChangeRecorder> weak = weak_from_this();
    watch_ = bindings_->observeStored([weak, fired] {
        if (*fired) return;
        *fired = true;
        concurrencykit::mainExecutor()->enqueue([weak] {
            if (auto self = weak.lock()) self->recordChanges();
        });
    });
}

void HotkeyChangeRecorder::recordChanges() {
    if (!isObserving_) {
        // Stopping left the watch in place; the first comparison after it drops the watch here and
        // sends nothing.
        watch_.release();
        return;
    }
    for (const auto& tracked : hotkeychangerecorder::trackedHotkeys()) {
        auto text = render(tracked.id);
        auto& previous = lastRenderedHotkeys_[tracked.id.rawValue];
        // The store also notifies for equal values and other ids. A change undone before the task
        // ran ends here too.
        if (text == previous) continue;
        // Going from off to "Fn" sends no old value; going from "Fn" to off sends an empty new
        // value with the old value "Fn".
        std::optional<std::string> oldValue;
        if (!previous.empty()) oldValue = previous;
        previous = text;
        analytics_.track(core::SettingsAnalytics::SettingChange{tracked.name, std::move(text), std::move(oldValue)});
    }
    // The old watch's fired flag is spent, so without a new watch no later change would be
    // noticed.
    arm();
}

}  // namespace lumora::hotkeys
