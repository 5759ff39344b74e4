/*
 * Runs hotkey bindings against a real Xvfb server: keys pressed through TestDesktop go through X
 * to an XCB event monitor, and the resulting callbacks come in while the test drives a
 * ManualExecutor as its main loop. Callbacks registered through record() append a line to calls_;
 * await() and noneSoFar() hand that list over and leave it empty, so a check sees just the calls
 * since the one before it. The last test uses a server of its own, because it takes that server
 * down.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "EventMonitor/XcbEventMonitor.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/tests/HotkeysTestSupport.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace {

using namespace lumora::hotkeys;
using namespace std::chrono_literals;
using lumora::concurrencykit::ManualExecutor;
using lumora::peers::TestDesktop;
using lumora::peers::XvfbServer;
using Installed = HotkeyBindings::Installed;
using Calls = std::vector<std::string>;
namespace xkey = lumora::hotkeys::testing::xkey;

class HotkeyInstallerXServerTests : public ::testing::Test {
protected:
    // The main executor is set before the monitor and the bindings are made, so that work they
    // hand to the main loop lands in main_, which the tests drive.
    void SetUp() override {
        lumora::concurrencykit::setMainExecutor(main_);
        auto monitor = lumora::eventmonitor::openXcbEventMonitor(XvfbServer::shared().display());
        ASSERT_NE(monitor, nullptr);
        bindings_ = HotkeyBindings::make(lumora::platform::makeInMemoryUserDefaults(), monitor);
    }
    void TearDown() override {
        // The bindings go first, then the jobs still queued in main_ are run, and only then is the
        // main executor taken away. In another order a leftover job could find no executor or
        // reach callbacks of a fixture that is gone.
        bindings_.reset();
        main_->runUntilIdle();
        lumora::concurrencykit::setMainExecutor(nullptr);
    }

    // The raw id is copied into both callbacks, so the reference passed in need not outlive the
    // call; the fixture must, as they write to calls_. Some tests drop the returned token and
    // still expect calls, so it serves as a handle for installed() and does not keep the hotkey
    // alive.
    HotkeyInstallToken record(const HotkeyID& id) {
        return bindings_->registerHotkey(
            id, [this, raw = id.rawValue] { calls_.push_back(raw + " press"); },
            [this, raw = id.rawValue] { calls_.push_back(raw + " release"); });
    }
    // The main loop, idle between jobs, until the calls came in; then a little
    // longer so that extra ones would show.
    Calls await(std::size_t count) {
        // The deadline keeps a missing call from hanging the test: after five seconds the shorter
        // list is returned and the comparison shows what did come.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (calls_.size() < count && std::chrono::steady_clock::now() < deadline) main_->runOneWaiting(50ms);
        settle();
        return std::exchange(calls_, {});
    }
    // Nothing came for the keys typed so far. Waiting out await's deadline
    // for that cost five seconds a time: X delivers events in order, so a
    // call that came late would come before those of the next keys typed, and
    // the exact list of the next await (every check here is followed by one)
    // would show it.
    Calls noneSoFar() {
        settle();
        return std::exchange(calls_, {});
    }
    // Runs the main loop for the full 150 ms whether or not jobs come in, which gives both late
    // calls and a pending reinstall time to happen.
    void settle() {
        const auto until = std::chrono::steady_clock::now() + 150ms;
        while (std::chrono::steady_clock::now() < until) main_->runOneWaiting(10ms);
    }
    // Presses in the order given and releases in reverse: {altL, q} becomes Alt down, Q down, Q
    // up, Alt up. The modifier is thus held for the whole stroke of the main key.
    void type(std::initializer_list<std::uint8_t> keys) {
        for (const auto key : keys) desktop_.pressKey(key);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) desktop_.releaseKey(*it);
    }

    std::shared_ptr<ManualExecutor> main_ = std::make_shared<ManualExecutor>("main");
    TestDesktop desktop_{XvfbServer::shared().display()};
    std::shared_ptr<HotkeyBindings> bindings_;
    Calls calls_;
};

const std::string kTalk = HotkeyID::toggleComposer().rawValue;
const std::string kArea = HotkeyID::captureScreenshot().rawValue;

TEST_F(HotkeyInstallerXServerTests, rightControlHeldAloneIsTheTalkKey) {
    const auto token = record(HotkeyID::toggleComposer());
    // No binding was set, so this is what the id has over empty user defaults: right Control
    // alone.
    ASSERT_EQ(bindings_->installed(token), Installed::modifierOnly);
    type({xkey::controlR});
    EXPECT_EQ(await(2), (Calls{kTalk + " press", kTalk + " release"}));
    type({xkey::controlL});
    EXPECT_EQ(noneSoFar(), Calls{});

    // Other keys while it is held neither prevent nor end the press; a long
    // hold is one press.
    desktop_.pressKey(xkey::controlR);
    // C goes down here with both Control keys held, yet the await below still expects a single
    // press and a single release.
    type({xkey::controlL, xkey::c});
    std::this_thread::sleep_for(1s);
    desktop_.releaseKey(xkey::controlR);
    EXPECT_EQ(await(2), (Calls{kTalk + " press", kTalk + " release"}));
}

TEST_F(HotkeyInstallerXServerTests, aStoredRightCommandIsRightSuper) {
    bindings_->setBinding(HotkeyBinding::modifierOnly(ModifierKey::rightCommand), HotkeyID::toggleComposer());
    record(HotkeyID::toggleComposer());
    // Right Control is what this id answers to without a stored binding, so its silence shows that
    // the stored one replaces it; left Super shows that the side counts.
    type({xkey::controlR});
    type({xkey::superL});
    EXPECT_EQ(noneSoFar(), Calls{});
    type({xkey::superR});
    EXPECT_EQ(await(2), (Calls{kTalk + " press", kTalk + " release"}));
}

TEST_F(HotkeyInstallerXServerTests, combinationsAreTakenWithTheirModifiers) {
    record(HotkeyID::captureScreenshot());
    type({xkey::altL, xkey::q});
    EXPECT_EQ(await(2), (Calls{kArea + " press", kArea + " release"}));
    // The modifiers must match exactly: neither Q alone nor Control+Q may count as Alt+Q.
    type({xkey::q});
    type({xkey::controlL, xkey::q});
    EXPECT_EQ(noneSoFar(), Calls{});

    // Rebound to left Super with C: the old combination is let go.
    bindings_->setBinding(HotkeyBinding::combo({8, carbon::command}), HotkeyID::captureScreenshot());
    settle();
    // Old and new combination would log the same two strings, so it is the length of the list that
    // tells them apart: if Alt+Q were still held, four entries would come in instead of two.
    type({xkey::altL, xkey::q});
    type({xkey::superL, xkey::c});
    EXPECT_EQ(await(2), (Calls{kArea + " press", kArea + " release"}));

    // Held past the auto-repeat delay: one press, one release.
    desktop_.pressKey(xkey::superL);
    desktop_.pressKey(xkey::c);
    std::this_thread::sleep_for(1200ms);
    desktop_.releaseKey(xkey::c);
    desktop_.releaseKey(xkey::superL);
    EXPECT_EQ(await(2), (Calls{kArea + " press", kArea + " release"}));
}

TEST_F(HotkeyInstallerXServerTests, switchingOffAndRebinding) {
    const auto pip = record(HotkeyID::viewModePip());
    const std::string raw = HotkeyID::viewModePip().rawValue;
    type({xkey::controlL, xkey::shiftL, xkey::digit3});
    EXPECT_EQ(await(2), (Calls{raw + " press", raw + " release"}));

    // No binding means switched off, not back to the built-in combination: Control+Shift+3 worked
    // a moment ago and must now be silent.
    bindings_->setBinding(std::nullopt, HotkeyID::viewModePip());
    settle();
    EXPECT_EQ(bindings_->installed(pip), Installed::none);
    type({xkey::controlL, xkey::shiftL, xkey::digit3});
    EXPECT_EQ(noneSoFar(), Calls{});

    // The registration made at the top is still in force, so a new binding is enough to bring the
    // callbacks back. Code 13 is the W key typed below.
    bindings_->setBinding(HotkeyBinding::combo({13, carbon::option}), HotkeyID::viewModePip());
    settle();
    type({xkey::altL, xkey::w});
    EXPECT_EQ(await(2), (Calls{raw + " press", raw + " release"}));
}

TEST_F(HotkeyInstallerXServerTests, aCombinationAnotherClientHoldsIsTriedAgainAtTheNextReinstall) {
    lumora::fernhollowlogger::testing::ScopedCapturingLog log;
    auto other = lumora::eventmonitor::openXcbEventMonitor(XvfbServer::shared().display());
    ASSERT_NE(other, nullptr);
    // A second connection plays the other client. It has to hold Alt+Q before the hotkey is
    // registered, and keeps it until the token in held is released.
    auto held = other->grabKey(xkey::q, lumora::eventmonitor::xmodifier::mod1, [](auto) {});
    ASSERT_TRUE(held);

    // Registering gives a usable token even though the combination could not be taken; the hotkey
    // just stays uninstalled.
    const auto area = record(HotkeyID::captureScreenshot());
    EXPECT_EQ(bindings_->installed(area), Installed::none);
    EXPECT_EQ(log->take("Hotkeys", lumora::fernhollowlogger::LogLevel::warning),
              Calls{"Hotkey " + kArea + " is not installed: another client holds the combination"});

    held.token.release();
    // The binding of an unrelated id is changed just to cause a reinstall, which also tries again
    // the hotkeys that failed before.
    bindings_->setBinding(HotkeyBinding::combo({14, carbon::command}), HotkeyID::viewModeScene());
    settle();
    EXPECT_EQ(bindings_->installed(area), Installed::combo);
    type({xkey::altL, xkey::q});
    EXPECT_EQ(await(2), (Calls{kArea + " press", kArea + " release"}));
}

TEST_F(HotkeyInstallerXServerTests, aServerThatGoesAwayTurnsEveryHotkeyOffWithOneLine) {
    lumora::fernhollowlogger::testing::ScopedCapturingLog log;
    // This server is ended below, so it cannot be the shared one the other tests type into.
    auto server = XvfbServer::start(320, 200);
    auto monitor = lumora::eventmonitor::openXcbEventMonitor(server->display());
    ASSERT_NE(monitor, nullptr);
    auto bindings = HotkeyBindings::make(lumora::platform::makeInMemoryUserDefaults(), monitor);
    const auto talk = bindings->registerHotkey(HotkeyID::toggleComposer(), [] {});
    const auto area = bindings->registerHotkey(HotkeyID::captureScreenshot(), [] {});
    ASSERT_EQ(bindings->installed(talk), Installed::modifierOnly);
    ASSERT_EQ(bindings->installed(area), Installed::combo);

    server.reset();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Only the first hotkey is waited for. The second is checked right after the loop with no
    // further wait, so both have to go off together.
    while (bindings->installed(talk) != Installed::none && std::chrono::steady_clock::now() < deadline) {
        main_->runOneWaiting(50ms);
    }
    EXPECT_EQ(bindings->installed(talk), Installed::none);
    EXPECT_EQ(bindings->installed(area), Installed::none);
    // Later reinstalls find no server and say nothing more.
    bindings->setBinding(HotkeyBinding::combo({14, carbon::command}), HotkeyID::viewModeScene());
    settle();
    // The registrations outlive the server: both are still counted although neither is installed.
    EXPECT_EQ(bindings->registrationCount(), 2u);
    // One line in all, for two lost hotkeys and the later reinstall together.
    EXPECT_EQ(log->take("Hotkeys", lumora::fernhollowlogger::LogLevel::error).size(), 1u);
    EXPECT_TRUE(log->take("Hotkeys", lumora::fernhollowlogger::LogLevel::warning).empty());
    bindings.reset();
}

}  // namespace
