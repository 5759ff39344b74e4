/*
 * Checks the surface that registers shortcuts by pressing keys on a test monitor and reading which
 * callbacks answered. Registrations and key overrides are separate: installing and stopping change
 * the first, the end of a session changes the second. Pending work is finished with run() before a
 * result is read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Hotkeys/tests/HotkeysTestSupport.h"
#include "WindowManagement/ShortcutRegistrySurface.h"

namespace {

using namespace lumora::hotkeys;
using lumora::hotkeys::testing::HotkeysFixture;
using lumora::windowmanagement::SessionEndReason;
using lumora::windowmanagement::ShortcutRegistrySurface;
namespace xkey = lumora::hotkeys::testing::xkey;
using Calls = std::vector<std::string>;

class ShortcutRegistrySurfaceTests : public ::testing::Test, protected HotkeysFixture {
protected:
    std::function<void()> note(std::string what) {
        return [this, what] { calls.push_back(what); };
    }
    // Right control is the key that toggleComposer answers to by default. Taking the calls leaves
    // the list empty, so each press is judged alone.
    Calls pressTalkKey() {
        monitor->press(xkey::controlR);
        monitor->release(xkey::controlR);
        run();
        return std::exchange(calls, {});
    }
    // The bindings come from the base class, so they exist before this member is built.
    ShortcutRegistrySurface surface{bindings};
    Calls calls;
};

TEST_F(ShortcutRegistrySurfaceTests, installingAgainReplacesTheRegistration) {
    surface.install(HotkeyID::toggleComposer(), note("first press"), note("first release"));
    // Another id value with the same raw value names the same entry.
    HotkeyID same = HotkeyID::toggleComposer();
    same.allowsClear = !same.allowsClear;
    surface.install(same, note("second press"), note("second release"));
    EXPECT_EQ(bindings->registrationCount(), 1u);
    EXPECT_EQ(pressTalkKey(), (Calls{"second press", "second release"}));
}

TEST_F(ShortcutRegistrySurfaceTests, stopTakesEverythingDownAndTheSurfaceWorksAgain) {
    surface.install(HotkeyID::toggleComposer(), note("press"));
    surface.install(HotkeyID::viewModeScene(), note("scene"));
    surface.uninstall(HotkeyID::viewModePip());  // never installed: nothing
    EXPECT_EQ(bindings->registrationCount(), 2u);
    surface.stop();
    EXPECT_EQ(bindings->registrationCount(), 0u);
    EXPECT_EQ(pressTalkKey(), Calls{});

    surface.install(HotkeyID::toggleComposer(), note("again"));
    EXPECT_EQ(pressTalkKey(), Calls{"again"});
    surface.uninstall(HotkeyID::toggleComposer());
    EXPECT_EQ(pressTalkKey(), Calls{});
}

TEST_F(ShortcutRegistrySurfaceTests, theEndOfASessionResetsEveryOverrideForBothReasons) {
    // The second round installs over the registration the first one left, so it also shows that
    // the first reset did no lasting harm.
    for (const auto reason : {SessionEndReason::loggedOut, SessionEndReason::accountDeleted}) {
        surface.install(HotkeyID::toggleComposer(), note("talk"));
        bindings->setBinding(HotkeyBinding::modifierOnly(ModifierKey::leftShift), HotkeyID::toggleComposer());
        run();
        // Left shift has taken over, so right control must be silent; this proves that the
        // override was in force before it is reset.
        EXPECT_EQ(pressTalkKey(), Calls{});

        surface.sessionWillEnd("user-1", reason);
        run();
        EXPECT_EQ(bindings->binding(HotkeyID::toggleComposer()), HotkeyID::toggleComposer().defaultBinding);
        for (const auto& [key, value] : defaults->dictionaryRepresentation()) {
            EXPECT_FALSE(key.starts_with(kHotkeyDefaultsPrefix)) << key;
        }
        // The registration stays and follows the default again.
        EXPECT_EQ(pressTalkKey(), Calls{"talk"});
    }
}

// A sign-out keeps the user's keys for that user's next session, in the
// user defaults (so across a restart too); another user's session starts
// from the defaults; a deleted account keeps nothing.
TEST_F(ShortcutRegistrySurfaceTests, aSignOutKeepsTheUsersKeysForTheirNextSessionOnly) {
    surface.install(HotkeyID::toggleComposer(), note("talk"));
    const auto leftShift = HotkeyBinding::modifierOnly(ModifierKey::leftShift);
    bindings->setBinding(leftShift, HotkeyID::toggleComposer());
    // No binding is a choice too: the cleared shortcut is stored as an override, which makes two
    // entries.
    bindings->setBinding(std::nullopt, HotkeyID::viewModeScreensaver());
    const auto chosen = bindings->stored();
    ASSERT_EQ(chosen.size(), 2u);

    surface.sessionWillEnd("user-1", SessionEndReason::loggedOut);
    run();
    EXPECT_EQ(pressTalkKey(), Calls{"talk"});
    // A user with nothing kept stays on the defaults, and the first user's copy must survive this
    // call for the restore below.
    bindings->restoreFor("user-2");
    run();
    EXPECT_EQ(pressTalkKey(), Calls{"talk"}) << "another user got the first one's key";

    bindings->restoreFor("user-1");
    run();
    EXPECT_EQ(bindings->stored(), chosen);
    // Silence is the sign of success here, as the restored left shift has replaced right control.
    EXPECT_EQ(pressTalkKey(), Calls{});
    // Stored as if set again: a new start reads them, and no kept copy is left.
    EXPECT_EQ(HotkeyBindings::make(defaults, monitor)->stored(), chosen);
    for (const auto& [key, value] : defaults->dictionaryRepresentation()) {
        EXPECT_FALSE(key.starts_with(kSignedOutHotkeysPrefix)) << key;
    }

    surface.sessionWillEnd("user-1", SessionEndReason::accountDeleted);
    // The restore must find nothing: a deletion drops the overrides without keeping a copy.
    bindings->restoreFor("user-1");
    run();
    EXPECT_TRUE(bindings->stored().empty());
    EXPECT_EQ(pressTalkKey(), Calls{"talk"});
}

}  // namespace
