/*
 * Runs the hotkey store against a peer that plays the desktop's GlobalShortcuts portal on a D-Bus
 * session bus, with an in-memory monitor standing for the X server. Registering hotkeys asks the
 * portal to bind them. What it accepts is triggered by its signals, and what it refuses falls back
 * to a watch or grab on the monitor, with a notice for the person. Tests steer the peer with
 * send() and read its requests in order with nextLine(). Replies need both the bus and the main
 * executor to be served, which spin() does.
 */
#include <QCoreApplication>
#include <QDBusConnection>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "EventMonitor/InMemoryEventMonitor.h"
#include "EventMonitor/KeyboardLayout.h"
#include "EventMonitor/PortalShortcuts.h"
#include "Hotkeys/HotkeyBindings.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/peers/dbus/GlobalShortcutsPortal.h"
#include "tests/peers/dbus/SessionBusTest.h"

namespace lumora::hotkeys {
namespace {

using Notice = HotkeyBindings::DesktopNotice;

// The key code passed to the monitor to press the default talk key directly, without the portal.
constexpr std::uint8_t kRightControl = 105;

class HotkeyDesktopShortcutsTest : public peers::SessionBusTest {
protected:
    // The main executor is in place before a store or portal client exists, so the work they post
    // lands in the queue that spin() drains.
    HotkeyDesktopShortcutsTest() : SessionBusTest(QStringLiteral("hotkeys")) {
        concurrencykit::setMainExecutor(main);
        monitor->setKeyboardLayout(eventmonitor::KeyboardLayout::fromNames("us"));
    }
    // The order matters. Tokens are given back while the store exists, the store is dropped, work
    // still queued is run, and only then is the executor taken away. A test that registered
    // nothing has no tokens, so the null store is not touched.
    ~HotkeyDesktopShortcutsTest() override {
        for (const auto& token : tokens) bindings->unregisterHotkey(token);
        bindings.reset();
        main->runUntilIdle();
        concurrencykit::setMainExecutor(nullptr);
    }

    // The talk key (held) and one view-mode key, as the app registers them.
    void registerHotkeys() {
        // The store is made here and not in the constructor, so that a test can first decide
        // whether a portal is present and how it behaves.
        bindings = HotkeyBindings::make(defaults, monitor, std::make_shared<eventmonitor::PortalShortcuts>(*connection));
        tokens.push_back(bindings->registerHotkey(
            HotkeyID::toggleComposer(), [this] { heard.push_back("talk down"); }, [this] { heard.push_back("talk up"); }));
        tokens.push_back(bindings->registerHotkey(HotkeyID::viewModeScene(), [this] { heard.push_back("scene"); }));
    }
    // Waiting on the bus alone is not enough: work posted to the manual executor stays there until
    // it is drained. Each round therefore drains it before asking whether the condition holds.
    bool spin(const std::function<bool()>& done) {
        return spinUntil([&] {
            main->runUntilIdle();
            return done();
        });
    }
    // Ends on either outcome, a bound shortcut or a notice. The scene key is asked because a
    // portal may refuse the talk key, a lone modifier, and still bind this one.
    bool answered() {
        return spin([&] { return bindings->desktopTrigger(HotkeyID::viewModeScene()).has_value() ||
                                 bindings->desktopNotice() != Notice::none; });
    }

    std::shared_ptr<concurrencykit::ManualExecutor> main = std::make_shared<concurrencykit::ManualExecutor>("main");
    std::shared_ptr<eventmonitor::InMemoryEventMonitor> monitor = std::make_shared<eventmonitor::InMemoryEventMonitor>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults({});
    std::shared_ptr<HotkeyBindings> bindings;
    // In order of registration: 0 is the talk key, 1 the scene key.
    std::vector<HotkeyInstallToken> tokens;
    // Filled by the callbacks in the order they run, so comparing it checks order as well as
    // number.
    std::vector<std::string> heard;
};

TEST_F(HotkeyDesktopShortcutsTest, TheTalkKeyIsBoundByTheDesktopAndHeldFromPressToRelease) {
    peers::GlobalShortcutsPortal portal;
    registerHotkeys();
    ASSERT_TRUE(answered());
    ASSERT_TRUE(portal.nextLine());  // its session
    EXPECT_EQ(portal.nextLine(),
              std::optional<std::string>("bind lumora-toggle-composer=Control_R;lumora-view-mode-scene=CTRL+SHIFT+1"));
    EXPECT_EQ(bindings->desktopNotice(), Notice::none);
    EXPECT_EQ(bindings->shownText(HotkeyID::toggleComposer()), "Control_R");
    EXPECT_EQ(bindings->shownText(HotkeyID::viewModeScene()), "CTRL+SHIFT+1");
    // The kind of binding is reported even though the desktop holds the key and the monitor has
    // nothing installed.
    EXPECT_EQ(bindings->installed(tokens[0]), HotkeyBindings::Installed::modifierOnly);
    EXPECT_EQ(monitor->watchCount() + monitor->grabCount(), 0u) << "nothing is left on the X server";

    portal.send("press lumora-toggle-composer");
    portal.send("press lumora-toggle-composer");  // a repeat is no second press
    portal.send("release lumora-toggle-composer");
    portal.send("press lumora-view-mode-scene");
    // Four signals give three calls. Had the repeat counted, "talk down" would stand second as
    // well and the comparison below would fail.
    ASSERT_TRUE(spin([&] { return heard.size() >= 3; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"talk down", "talk up", "scene"}));

    // A person who chooses another talk key has it asked of the desktop again.
    bindings->setBinding(HotkeyBinding::combo({49, carbon::control | carbon::shift}), HotkeyID::toggleComposer());
    ASSERT_TRUE(spin([&] { return bindings->desktopTrigger(HotkeyID::toggleComposer()) == "CTRL+SHIFT+space"; }));
    // The whole list is bound again, the unchanged scene key included, and in the same session: no
    // session line comes before this one.
    EXPECT_EQ(portal.nextLine(),
              std::optional<std::string>("bind lumora-toggle-composer=CTRL+SHIFT+space;lumora-view-mode-scene=CTRL+SHIFT+1"));
}

TEST_F(HotkeyDesktopShortcutsTest, ADesktopThatForgetsItsShortcutsIsAskedAgainButNotWithoutEnd) {
    peers::GlobalShortcutsPortal portal;
    registerHotkeys();
    int answers = 0;  // the desktop's answers and notices, as the settings see them
    auto token = bindings->observeDesktop([&] { ++answers; });
    ASSERT_TRUE(answered());
    ASSERT_TRUE(portal.nextLine());  // its session
    ASSERT_TRUE(portal.nextLine());  // the binding
    // The trigger alone would not prove a new binding, since the one from before the close may
    // still be shown. A further answer must arrive after the close as well.
    const auto closedAndBoundAgain = [&] {
        const int before = answers;
        portal.send("close");
        return spin([&] { return answers > before && bindings->desktopTrigger(HotkeyID::toggleComposer()).has_value(); });
    };

    // Closed: a new session, the same shortcuts bound in it, and they work.
    ASSERT_TRUE(closedAndBoundAgain());
    const auto session = portal.nextLine();
    EXPECT_TRUE(session && session->starts_with("session ")) << session.value_or("nothing");
    EXPECT_EQ(portal.nextLine(),
              std::optional<std::string>("bind lumora-toggle-composer=Control_R;lumora-view-mode-scene=CTRL+SHIFT+1"));
    EXPECT_EQ(bindings->desktopNotice(), Notice::none);
    // This use matters for what follows: it earns the shortcuts another attempt after the next
    // close.
    portal.send("press lumora-view-mode-scene");
    ASSERT_TRUE(spin([&] { return !heard.empty(); }));

    // Used, then closed: asked again. Closed once more before any use: the
    // keys go back to the X server and the person is told.
    ASSERT_TRUE(closedAndBoundAgain());
    portal.send("close");
    ASSERT_TRUE(spin([&] { return bindings->desktopNotice() == Notice::noGlobalShortcuts; }));
    EXPECT_EQ(bindings->desktopTrigger(HotkeyID::toggleComposer()), std::nullopt);
    // The talk key is a lone modifier and is watched. The scene key is a combination, which would
    // count as a grab and not here.
    EXPECT_EQ(monitor->watchCount(), 1u) << "the talk key over our own windows";
    // Ends the observation while the counter it refers to still exists, before the fixture takes
    // the store down.
    token = {};
}

TEST_F(HotkeyDesktopShortcutsTest, ARefusedLoneModifierFallsBackToTheXServerAndSaysWhatWorks) {
    // The peer refuses modifiers held alone and still binds combinations, so the two hotkeys end
    // up in different places.
    peers::GlobalShortcutsPortal portal({QStringLiteral("--refuse-lone-modifiers")});
    registerHotkeys();
    ASSERT_TRUE(answered());
    EXPECT_EQ(bindings->desktopNotice(), Notice::modifierAloneRefused);
    EXPECT_EQ(bindings->desktopTrigger(HotkeyID::toggleComposer()), std::nullopt);
    EXPECT_EQ(bindings->shownText(HotkeyID::toggleComposer()), "Right Ctrl");
    // The refusal concerns one shortcut only. The scene key keeps the desktop's text, while the
    // talk key above shows the app's own.
    EXPECT_EQ(bindings->shownText(HotkeyID::viewModeScene()), "CTRL+SHIFT+1");
    // Over the app's own windows the key still works.
    EXPECT_EQ(monitor->watchCount(), 1u);
    monitor->press(kRightControl);
    monitor->release(kRightControl);
    ASSERT_TRUE(spin([&] { return heard.size() >= 2; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"talk down", "talk up"}));

    // A combination the desktop takes ends the notice.
    bindings->setBinding(HotkeyBinding::combo({49, carbon::control | carbon::shift}), HotkeyID::toggleComposer());
    ASSERT_TRUE(spin([&] { return bindings->desktopNotice() == Notice::none; }));
    EXPECT_EQ(bindings->shownText(HotkeyID::toggleComposer()), "CTRL+SHIFT+space");
    // Once the desktop holds the new combination, the watch for the old talk key must be gone, or
    // the key would be served from two sides.
    EXPECT_EQ(monitor->watchCount() + monitor->grabCount(), 0u);
}

TEST_F(HotkeyDesktopShortcutsTest, WithoutThePortalOrWhenDeclinedTheKeysStayOnTheXServer) {
    for (const bool declining : {false, true}) {
        SCOPED_TRACE(declining ? "declined" : "no portal");
        // Empty in the first round, so no peer answers. In the second round it lives until the end
        // of the loop body, past the teardown of the store.
        std::optional<peers::GlobalShortcutsPortal> portal;
        if (declining) portal.emplace(QStringList{QStringLiteral("--decline")});
        heard.clear();
        registerHotkeys();
        ASSERT_TRUE(answered());
        EXPECT_EQ(bindings->desktopNotice(), Notice::noGlobalShortcuts);
        EXPECT_EQ(bindings->shownText(HotkeyID::toggleComposer()), "Right Ctrl");
        // The talk key alone is watched and the scene combination is grabbed, one of each. The
        // monitor is shared by both rounds, so these counts also show that the first round left
        // nothing installed.
        EXPECT_EQ(monitor->watchCount(), 1u);
        EXPECT_EQ(monitor->grabCount(), 1u);
        monitor->press(kRightControl);
        ASSERT_TRUE(spin([&] { return !heard.empty(); }));
        EXPECT_EQ(heard, std::vector<std::string>{"talk down"});
        // The same teardown as in the destructor, needed between rounds. Tokens left in the list
        // would be handed to the next store, which did not issue them.
        for (const auto& token : tokens) bindings->unregisterHotkey(token);
        tokens.clear();
        bindings.reset();
        main->runUntilIdle();
    }
}

}  // namespace
}  // namespace lumora::hotkeys

int main(int argc, char** argv) {
    // The application object has to exist before Qt's event loop and D-Bus are used, so the tests
    // bring their own main.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
