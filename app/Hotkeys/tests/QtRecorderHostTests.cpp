/*
 * Tests the recorder together with QtRecorderHost on a real X server. A key pressed through
 * TestDesktop reaches the focused QWidget as a Qt event, the host's filter hands it to
 * HotkeyRecorder, and the result is read from the bindings. Nothing arrives unless Qt's event loop
 * runs, so the tests wait through runEventsUntil or settle() before they check.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <memory>
#include <thread>

#include "ConcurrencyKit/Executor.h"
#include "EventMonitor/XcbEventMonitor.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/HotkeyRecorder.h"
#include "Hotkeys/tests/HotkeysTestSupport.h"
#include "Hotkeys/widgets/QtRecorderHost.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace {

using namespace lumora::hotkeys;
using namespace std::chrono_literals;
using lumora::peers::runEventsUntil;
using lumora::peers::TestDesktop;
using lumora::peers::XvfbServer;
namespace xkey = lumora::hotkeys::testing::xkey;
// An X key code like those in xkey; the host translates it before the recorder sees it.
constexpr std::uint8_t kEscape = 9;

// Keys pressed for real (XTEST) reach a focused window of ours, where the
// recorder's filter takes them; the hotkeys run over the real X server too.
class QtRecorderHostTests : public ::testing::Test {
protected:
    void SetUp() override {
        auto monitor = lumora::eventmonitor::openXcbEventMonitor(XvfbServer::shared().display());
        ASSERT_NE(monitor, nullptr);
        bindings_ = HotkeyBindings::make(lumora::platform::makeInMemoryUserDefaults(), monitor);
        window_ = std::make_unique<QWidget>();
        window_->resize(200, 100);
        window_->show();
        window_->activateWindow();
        // X gives the focus some time after the request. Keys typed earlier would miss the window,
        // and a focus loss is reported only when a window had the focus before.
        ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWindow() == window_->windowHandle(); }));
    }
    void TearDown() override {
        // The recorder goes before the window, as closing the window would otherwise count as a
        // focus loss in a running capture.
        recorder_.reset();
        window_.reset();
        bindings_.reset();
        // The condition is never true, so this runs the event loop for the full 50 ms and lets
        // closing events through.
        runEventsUntil([] { return false; }, 50ms);
    }

    // The assignment drops the previous recorder before the new one starts, so a second call
    // within a test does not meet a capture still held by the first.
    void record(const HotkeyID& id) {
        recorder_ = HotkeyRecorder::make(id, host_, bindings_);
        recorder_->startRecording();
        ASSERT_TRUE(recorder_->isRecording());
    }
    // Releases run in reverse, so a modifier listed first stays down until the keys after it are
    // up.
    void type(std::initializer_list<std::uint8_t> keys) {
        for (const auto key : keys) desktop_.pressKey(key);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) desktop_.releaseKey(*it);
    }
    // Lets the events of keys typed so far arrive.
    void settle() { runEventsUntil([] { return false; }, 200ms); }

    TestDesktop desktop_{XvfbServer::shared().display()};
    std::shared_ptr<QtRecorderHost> host_ = std::make_shared<QtRecorderHost>();
    std::shared_ptr<HotkeyBindings> bindings_;
    std::unique_ptr<QWidget> window_;
    std::shared_ptr<HotkeyRecorder> recorder_;
};

TEST_F(QtRecorderHostTests, aCombinationIsCapturedAfterARefusedCharacterKey) {
    // The installed hotkey Alt+Q does not fire while the capture runs.
    int areaPresses = 0;
    bindings_->registerHotkey(HotkeyID::captureScreenshot(), [&] { ++areaPresses; });
    record(HotkeyID::captureScreenshot());
    // Alt+Q is grabbed while its hotkey is installed, and X sends a grabbed key to the client that
    // grabbed it, not to the focused window. The wait lets the capture take effect before anything
    // is typed.
    settle();
    // Q alone is refused and leaves the recorder running; the Alt+Q that follows is what ends the
    // capture.
    type({xkey::q});
    type({xkey::altL, xkey::q});
    settle();
    EXPECT_EQ(areaPresses, 0);
    EXPECT_FALSE(recorder_->isRecording());
    // The combination captured equals the one the id has by default, so the check on stored()
    // below is what proves that it was written.
    EXPECT_EQ(bindings_->binding(HotkeyID::captureScreenshot()), HotkeyBinding::combo({12, carbon::option}));
    EXPECT_TRUE(bindings_->stored().contains(HotkeyID::captureScreenshot().rawValue));

    // Afterwards the hotkey is back.
    type({xkey::altL, xkey::q});
    // Exactly one press: the Alt+Q typed during the capture must not turn up late.
    EXPECT_TRUE(runEventsUntil([&] { return areaPresses == 1; }, 5s));
}

TEST_F(QtRecorderHostTests, superWithCIsCapturedWithItsModifier) {
    record(HotkeyID::captureScreenshot());
    type({xkey::superL, xkey::c});
    ASSERT_TRUE(runEventsUntil([&] { return !recorder_->isRecording(); }, 5s));
    EXPECT_EQ(bindings_->binding(HotkeyID::captureScreenshot()), HotkeyBinding::combo({8, carbon::command}));
}

TEST_F(QtRecorderHostTests, aModifierPressedAndReleasedAloneIsCaptured) {
    record(HotkeyID::toggleComposer());
    // The press only reports a held modifier; the release, which leaves nothing held, makes it the
    // binding.
    type({xkey::superR});
    ASSERT_TRUE(runEventsUntil([&] { return !recorder_->isRecording(); }, 5s));
    EXPECT_EQ(bindings_->binding(HotkeyID::toggleComposer()), HotkeyBinding::modifierOnly(ModifierKey::rightCommand));

    // Right Control held while left Shift goes down and up: the key whose
    // release leaves nothing held.
    record(HotkeyID::toggleComposer());
    desktop_.pressKey(xkey::controlR);
    // When Shift comes up, Control is still down, so the capture has to go on until Control is
    // released as well.
    type({xkey::shiftL});
    desktop_.releaseKey(xkey::controlR);
    ASSERT_TRUE(runEventsUntil([&] { return !recorder_->isRecording(); }, 5s));
    EXPECT_EQ(bindings_->binding(HotkeyID::toggleComposer()), HotkeyBinding::modifierOnly(ModifierKey::rightControl));
}

TEST_F(QtRecorderHostTests, escapeAndFocusLossCancel) {
    record(HotkeyID::viewModePip());
    type({kEscape});
    ASSERT_TRUE(runEventsUntil([&] { return !recorder_->isRecording(); }, 5s));
    // Nothing was stored, so the id keeps the binding it had.
    EXPECT_TRUE(bindings_->stored().empty());
    EXPECT_FALSE(bindings_->isCapturing());

    record(HotkeyID::viewModePip());
    QWidget other;
    other.show();
    // The focus moves from the first window to this one. Both belong to the same application, and
    // that already counts as a loss.
    other.activateWindow();
    ASSERT_TRUE(runEventsUntil([&] { return !recorder_->isRecording(); }, 5s));
    EXPECT_TRUE(bindings_->stored().empty());
}

TEST_F(QtRecorderHostTests, modifiersAloneReachTheWindowsForAnIdThatTakesNone) {
    record(HotkeyID::viewModePip());
    type({xkey::controlR});
    settle();
    // Right Control came and went: it was neither stored nor did it end the capture.
    EXPECT_TRUE(recorder_->isRecording());
    type({xkey::controlL, xkey::shiftL, xkey::digit3});
    ASSERT_TRUE(runEventsUntil([&] { return !recorder_->isRecording(); }, 5s));
    // X key code 12, the digit 3, arrives in the binding as 20.
    EXPECT_EQ(bindings_->binding(HotkeyID::viewModePip()), HotkeyBinding::combo({20, carbon::control | carbon::shift}));
}

}  // namespace
