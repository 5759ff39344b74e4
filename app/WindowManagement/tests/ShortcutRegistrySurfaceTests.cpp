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
    Calls pressTalkKey() {
        monitor->press(xkey::controlR);
        monitor->release(xkey::controlR);
        run();
        return std::exchange(calls, {});
    }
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
    for (const auto reason : {SessionEndReason::loggedOut, SessionEndReason::accountDeleted}) {
        surface.install(HotkeyID::toggleComposer(), note("talk"));
        bindings->setBinding(HotkeyBinding::modifierOnly(ModifierKey::leftShift), HotkeyID::toggleComposer());
        run();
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

}  // namespace
