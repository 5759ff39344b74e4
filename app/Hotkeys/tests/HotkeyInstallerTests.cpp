/*
 * Checks that registered hotkeys are installed on the X server and call their handlers. A
 * registration gives a token, and the store turns the id's present binding into a grab for a
 * combination or a watch for a lone modifier. Key events are fed to an in-memory monitor, and
 * handler calls are collected after the queued work has run. Changing a binding or ending a
 * capture reinstalls the registrations, while the tokens stay valid throughout. Failures are read
 * from the captured log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FernhollowLogger/testing/CapturingLog.h"
#include "Hotkeys/tests/HotkeysTestSupport.h"

namespace {

using namespace lumora::hotkeys;
using lumora::fernhollowlogger::LogLevel;
using lumora::fernhollowlogger::testing::ScopedCapturingLog;
using lumora::hotkeys::testing::HotkeysFixture;
namespace xkey = lumora::hotkeys::testing::xkey;
namespace xmodifier = lumora::eventmonitor::xmodifier;
using Installed = HotkeyBindings::Installed;

// The base fixture supplies the store, the monitor and run(). The handlers write into calls, so a
// test can compare order and number at once.
class HotkeyInstallerTests : public ::testing::Test, protected HotkeysFixture {
protected:
    // The handlers keep their own copy of the raw id, so they do not depend on how long the id
    // object lives. Without a release an empty function is passed, which the store has to treat as
    // no handler.
    HotkeyInstallToken record(const HotkeyID& id, bool withRelease = true) {
        return bindings->registerHotkey(
            id, [this, raw = id.rawValue] { calls.push_back(raw + " press"); },
            withRelease ? std::function<void()>([this, raw = id.rawValue] { calls.push_back(raw + " release"); })
                        : std::function<void()>());
    }
    // Runs the queued work first, since handlers may still be waiting there, and leaves the list
    // empty. Each expectation thus covers only what happened since the last one.
    std::vector<std::string> takeCalls() {
        run();
        return std::exchange(calls, {});
    }
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST_F(HotkeyInstallerTests, theDefaultTalkKeyIsRightControlHeldAlone) {
    const auto token = record(HotkeyID::toggleComposer());
    EXPECT_EQ(bindings->installed(token), Installed::modifierOnly);
    monitor->press(xkey::controlR);
    monitor->release(xkey::controlR);
    EXPECT_EQ(takeCalls(), (Calls{"lumora-toggle-composer press", "lumora-toggle-composer release"}));
    // The left key is another key.
    monitor->press(xkey::controlL);
    monitor->release(xkey::controlL);
    EXPECT_EQ(takeCalls(), Calls{});
}

TEST_F(HotkeyInstallerTests, otherKeysMeanwhileNeitherPreventNorEndThePress) {
    record(HotkeyID::toggleComposer());
    // The handlers run once each: the repeated report does not start a second press, and neither C
    // nor the left Control ends the first. Only the release of the right Control does.
    monitor->press(xkey::controlR);
    monitor->press(xkey::controlR);  // a second report of the held key
    monitor->press(xkey::controlL);
    monitor->press(xkey::c, xmodifier::control);
    monitor->release(xkey::c, xmodifier::control);
    monitor->release(xkey::controlL);
    monitor->release(xkey::controlR);
    EXPECT_EQ(takeCalls(), (Calls{"lumora-toggle-composer press", "lumora-toggle-composer release"}));
}

TEST_F(HotkeyInstallerTests, aKeyAlreadyDownAtInstallGivesNoRelease) {
    // Pressed before the registration, so the watch has not seen this press. A release handler
    // must not run without the press that belongs to it.
    monitor->press(xkey::controlR);
    record(HotkeyID::toggleComposer());
    monitor->release(xkey::controlR);
    EXPECT_EQ(takeCalls(), Calls{});
}

TEST_F(HotkeyInstallerTests, combinationsAreGrabbedAtTheirKeyPositions) {
    const auto token = record(HotkeyID::captureScreenshot(), false);
    EXPECT_EQ(bindings->installed(token), Installed::combo);
    // The default, key code 12 with option, becomes the X key Q with mod1.
    EXPECT_EQ(monitor->grabCount(xkey::q, xmodifier::mod1), 1u);
    monitor->press(xkey::q, xmodifier::mod1);
    monitor->release(xkey::q, xmodifier::mod1);
    // Without a release handler the release calls nothing.
    EXPECT_EQ(takeCalls(), Calls{"lumora-capture-screenshot press"});
}

TEST_F(HotkeyInstallerTests, aCaptureTakesEveryHotkeyDownAndItsEndPutsThemBack) {
    const auto talk = record(HotkeyID::toggleComposer());
    const auto area = record(HotkeyID::captureScreenshot());
    monitor->press(xkey::controlR);
    // Delivers the press before the capture begins, so that the key is held and already reported
    // when the hotkeys are taken down.
    run();
    bindings->setCapturing(true);
    run();
    EXPECT_EQ(bindings->installed(talk), Installed::none);
    EXPECT_EQ(bindings->installed(area), Installed::none);
    // The monitor itself has to be free, not just the store's answer, so that the keys pressed
    // during a capture reach the recorder.
    EXPECT_EQ(monitor->grabCount() + monitor->watchCount(), 0u);
    monitor->release(xkey::controlR);
    // Taken down while held: no release.
    EXPECT_EQ(takeCalls(), Calls{"lumora-toggle-composer press"});

    // The recorder stores a new binding, then the capture ends.
    bindings->setBinding(HotkeyBinding::combo({13, carbon::option}), HotkeyID::toggleComposer());
    bindings->setCapturing(false);
    run();
    // The token from the first registration now reports a combination. The binding was stored
    // during the capture and installed when it ended.
    EXPECT_EQ(bindings->installed(talk), Installed::combo);
    EXPECT_EQ(bindings->installed(area), Installed::combo);
    monitor->press(xkey::w, xmodifier::mod1);
    monitor->release(xkey::w, xmodifier::mod1);
    EXPECT_EQ(takeCalls(), (Calls{"lumora-toggle-composer press", "lumora-toggle-composer release"}));
}

TEST_F(HotkeyInstallerTests, switchingOffKeepsTheRegistrationAndRebindingNeedsNoNewOne) {
    const auto pip = record(HotkeyID::viewModePip(), false);
    bindings->setBinding(std::nullopt, HotkeyID::viewModePip());
    run();
    EXPECT_EQ(bindings->installed(pip), Installed::none);
    // The registration outlives its binding. That is what lets the next binding be installed under
    // the same token.
    EXPECT_EQ(bindings->registrationCount(), 1u);
    EXPECT_EQ(monitor->grabCount(), 0u);

    // From a combination to a modifier alone: the grab is gone before the watch.
    bindings->setBinding(HotkeyBinding::modifierOnly(ModifierKey::rightCommand), HotkeyID::viewModePip());
    run();
    EXPECT_EQ(bindings->installed(pip), Installed::modifierOnly);
    EXPECT_EQ(monitor->grabCount(), 0u);
    EXPECT_EQ(monitor->watchCount(), 1u);
    // A stored right Command is right Super.
    monitor->press(xkey::superR);
    monitor->release(xkey::superR);
    EXPECT_EQ(takeCalls(), Calls{"lumora-view-mode-pip press"});

    bindings->resetAll();
    run();
    // The reset brings back the default, a combination, so the watch gives way to a grab.
    EXPECT_EQ(bindings->installed(pip), Installed::combo);
    EXPECT_EQ(monitor->grabCount(), 1u);
}

TEST_F(HotkeyInstallerTests, anyChangeReinstallsEveryRegistrationAndUnregisteringEndsIt) {
    const auto talk = record(HotkeyID::toggleComposer());
    const auto scene = record(HotkeyID::viewModeScene(), false);
    // This id has no registration here. Its change still reinstalls the other two, and both must
    // come back as they were.
    bindings->setBinding(HotkeyBinding::combo({14, carbon::command}), HotkeyID::viewModeTransparent());
    run();
    EXPECT_EQ(bindings->installed(talk), Installed::modifierOnly);
    EXPECT_EQ(bindings->installed(scene), Installed::combo);

    bindings->unregisterHotkey(talk);
    // Giving back a token twice, or one that was never issued, changes nothing and leaves the
    // scene key registered.
    bindings->unregisterHotkey(talk);
    bindings->unregisterHotkey(HotkeyInstallToken{"not-registered"});
    EXPECT_EQ(bindings->installed(talk), Installed::none);
    // Read without run() in between: the watch is gone as soon as the token is given back.
    EXPECT_EQ(monitor->watchCount(), 0u);
    monitor->press(xkey::controlR);
    monitor->release(xkey::controlR);
    // Sets off one more reinstall, which must not bring the removed talk key back.
    bindings->setBinding(HotkeyBinding::combo({15, carbon::command}), HotkeyID::viewModeTransparent());
    EXPECT_EQ(takeCalls(), Calls{});
    EXPECT_EQ(bindings->registrationCount(), 1u);
}

TEST_F(HotkeyInstallerTests, twoRegistrationsOfOneIdEachHaveTheirOwnToken) {
    const auto first = record(HotkeyID::captureScreenshot(), false);
    const auto second = record(HotkeyID::captureScreenshot(), false);
    EXPECT_NE(first, second);
    bindings->unregisterHotkey(first);
    // Both registrations share one combination. Removing the first must not release the grab the
    // second relies on, and the press is heard once.
    monitor->press(xkey::q, xmodifier::mod1);
    EXPECT_EQ(takeCalls(), Calls{"lumora-capture-screenshot press"});
}

TEST_F(HotkeyInstallerTests, whatCannotBeInstalledIsSaidOncePerIdAndCause) {
    ScopedCapturingLog log;
    // Both obstacles are set up before the first registration, so that the very first attempt
    // fails.
    monitor->holdElsewhere(xkey::q, xmodifier::mod1);
    monitor->setWatchingSupported(false);
    // Q with option is also held elsewhere, yet the cause logged below is Function. The binding is
    // judged before a grab is tried, and the same goes for fn and the missing watch support.
    const HotkeyID function{"function-combo", HotkeyBinding::combo({12, carbon::function | carbon::option}), false, true};
    const HotkeyID fn{"fn-alone", HotkeyBinding::modifierOnly(ModifierKey::fn), true, false};
    const auto area = record(HotkeyID::captureScreenshot());
    const auto talk = record(HotkeyID::toggleComposer());
    record(function);
    record(fn);
    // Reinstalls try again and say nothing new.
    bindings->setBinding(HotkeyBinding::combo({13, carbon::command}), HotkeyID::viewModeScene());
    run();
    bindings->setBinding(HotkeyBinding::combo({14, carbon::command}), HotkeyID::viewModeScene());
    run();
    EXPECT_EQ(bindings->installed(area), Installed::none);
    EXPECT_EQ(bindings->installed(talk), Installed::none);
    // Failed registrations still count, so a later reinstall can try them again.
    EXPECT_EQ(bindings->registrationCount(), 4u);
    const auto warnings = log->take("Hotkeys", LogLevel::warning);
    // Four ids give four lines, in the order of registration, although each was tried again after
    // the first failure.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Hotkey lumora-capture-screenshot is not installed: another client holds the combination",
                            "Hotkey lumora-toggle-composer is not installed: the X server does not support it",
                            "Hotkey function-combo is not installed: Function has no X11 counterpart",
                            "Hotkey fn-alone is not installed: fn has no X11 counterpart",
                        }));
}

TEST_F(HotkeyInstallerTests, aBrokenConnectionTurnsEveryHotkeyOffWithOneLine) {
    ScopedCapturingLog log;
    const auto talk = record(HotkeyID::toggleComposer());
    const auto area = record(HotkeyID::captureScreenshot());
    monitor->breakConnection();
    run();
    EXPECT_EQ(bindings->installed(talk), Installed::none);
    EXPECT_EQ(bindings->installed(area), Installed::none);
    // Another change after the break prompts a reinstall on the dead connection. It must neither
    // install anything nor add a line.
    bindings->setBinding(HotkeyBinding::combo({13, carbon::command}), HotkeyID::viewModeScene());
    run();
    EXPECT_EQ(bindings->installed(talk), Installed::none);
    // One error stands for the whole connection. Two hotkeys were lost, but neither gets a warning
    // of its own.
    EXPECT_EQ(log->take("Hotkeys", LogLevel::error).size(), 1u);
    EXPECT_TRUE(log->take("Hotkeys", LogLevel::warning).empty());
}

}  // namespace
