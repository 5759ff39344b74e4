/*
 * Checks that changed hotkey bindings are reported as setting_change analytics events carrying the
 * new and old display text. A test changes the store, then calls() runs the queued work, in which
 * the recorder compares the present texts with those it last knew and sends the differences to a
 * recording provider. Because the comparison waits for that run, several changes made before it
 * count as one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Analytics/Analytics.h"
#include "Analytics/testing/Recorders.h"
#include "EventMonitor/KeyboardLayout.h"
#include "Hotkeys/HotkeyChangeRecorder.h"
#include "Hotkeys/tests/HotkeysTestSupport.h"

namespace {

using namespace lumora::hotkeys;
using lumora::analytics::AnalyticsProperties;
using lumora::analytics::testing::ProviderCall;
using lumora::analytics::testing::RecordingProvider;
using lumora::hotkeys::testing::HotkeysFixture;
using ProviderCalls = std::vector<ProviderCall>;

// The store, the monitor and run() come from HotkeysFixture, which as a base class is ready before
// the constructor body below uses it.
class HotkeyChangeRecorderTests : public ::testing::Test, protected HotkeysFixture {
protected:
    HotkeyChangeRecorderTests() {
        // Set before the recorder takes its first texts. Without a layout a character key has no
        // text, and the starting value would lack the letter, as in "Alt" for "Alt + Q".
        monitor->setKeyboardLayout(lumora::eventmonitor::KeyboardLayout::fromNames("us"));
        recorder = HotkeyChangeRecorder::make(bindings, lumora::core::SettingsAnalyticsProvider(
                                                            lumora::analytics::Analytics(provider)));
        recorder->startObserving();
    }
    // The provider keeps what it was sent, so the result grows through a test and later
    // expectations list the earlier events again.
    ProviderCalls calls() {
        run();
        return provider->calls();
    }
    // With no old value the property is left out altogether, which differs from an empty string.
    static ProviderCall change(const char* name, const char* newValue, std::optional<const char*> oldValue) {
        AnalyticsProperties properties{{"setting_name", name}, {"new_value", newValue}};
        if (oldValue) properties.emplace("old_value", *oldValue);
        return {"track", "setting_change", properties};
    }

    std::shared_ptr<RecordingProvider> provider = std::make_shared<RecordingProvider>();
    std::shared_ptr<HotkeyChangeRecorder> recorder;
};

TEST_F(HotkeyChangeRecorderTests, aNewTalkKeySendsItsNewAndOldText) {
    EXPECT_EQ(recorder->render(HotkeyID::toggleComposer()), "Right Ctrl");
    bindings->setBinding(HotkeyBinding::combo({40, carbon::command | carbon::shift}), HotkeyID::toggleComposer());
    // The modifiers come out in display order, Shift before Super, whatever the order of the flags
    // in the binding.
    EXPECT_EQ(calls(), (ProviderCalls{change("ptt_hotkey", "Shift + Super + K", "Right Ctrl")}));
}

TEST_F(HotkeyChangeRecorderTests, switchingOffAndBackOn) {
    // Raw value and default are copied, so this id addresses the same stored entry, while its last
    // flag lets the store accept switching it off.
    const HotkeyID clearableArea{HotkeyID::captureScreenshot().rawValue, HotkeyID::captureScreenshot().defaultBinding,
                                 false, true};
    bindings->setBinding(std::nullopt, clearableArea);
    EXPECT_EQ(calls(), (ProviderCalls{change("show_area_hotkey", "", "Alt + Q")}));
    bindings->setBinding(HotkeyBinding::combo({13, carbon::option}), clearableArea);
    // Off is sent as an empty new value. On the way back there is no old text, so old_value is
    // absent from the second event.
    EXPECT_EQ(calls(), (ProviderCalls{change("show_area_hotkey", "", "Alt + Q"), change("show_area_hotkey", "Alt + W", std::nullopt)}));
}

TEST_F(HotkeyChangeRecorderTests, changesThatLeaveTheTextsAloneSendNothing) {
    // This binding really changes, but the view-mode key is not among the reported settings. The
    // next line stores an override equal to the default, which leaves the text at "Alt + Q".
    bindings->setBinding(HotkeyBinding::combo({14, carbon::command}), HotkeyID::viewModePip());
    bindings->setBinding(HotkeyID::captureScreenshot().defaultBinding, HotkeyID::captureScreenshot());
    EXPECT_EQ(calls(), ProviderCalls{});
}

TEST_F(HotkeyChangeRecorderTests, severalChangesMakeOneComparisonAndResetReportsInListOrder) {
    bindings->setBinding(HotkeyBinding::combo({13, carbon::option}), HotkeyID::captureScreenshot());
    bindings->setBinding(HotkeyBinding::combo({14, carbon::option}), HotkeyID::captureScreenshot());
    bindings->setBinding(HotkeyBinding::modifierOnly(ModifierKey::leftShift), HotkeyID::toggleComposer());
    // "Alt + W" was replaced before the comparison ran and appears nowhere. The talk key comes
    // first although it was set last, since the order is that of the recorder's list.
    EXPECT_EQ(calls(), (ProviderCalls{change("ptt_hotkey", "Left Shift", "Right Ctrl"),
                              change("show_area_hotkey", "Alt + E", "Alt + Q")}));
    bindings->resetAll();
    EXPECT_EQ(calls().size(), 4u);
    EXPECT_EQ(calls()[2], change("ptt_hotkey", "Right Ctrl", "Left Shift"));
    EXPECT_EQ(calls()[3], change("show_area_hotkey", "Alt + Q", "Alt + E"));
}

TEST_F(HotkeyChangeRecorderTests, changesWhileStoppedAreNeverReported) {
    recorder->stopObserving();
    bindings->setBinding(HotkeyBinding::combo({13, carbon::option}), HotkeyID::captureScreenshot());
    EXPECT_EQ(calls(), ProviderCalls{});
    recorder->startObserving();
    bindings->setBinding(HotkeyBinding::combo({14, carbon::option}), HotkeyID::captureScreenshot());
    // The old text is "Alt + W", not "Alt + Q": starting again takes the present texts as the new
    // baseline, so the change made while stopped is not sent late.
    EXPECT_EQ(calls(), (ProviderCalls{change("show_area_hotkey", "Alt + E", "Alt + W")}));
}

TEST_F(HotkeyChangeRecorderTests, aReleasedRecorderDoesNothing) {
    bindings->setBinding(HotkeyBinding::combo({13, carbon::option}), HotkeyID::captureScreenshot());
    // The change is already queued when the recorder goes, so the pending work must neither keep
    // it alive nor use it afterwards.
    recorder.reset();
    EXPECT_EQ(calls(), ProviderCalls{});
}

}  // namespace
