/*
 * Exercises PortalShortcuts over a session bus against a scripted portal peer: send feeds the peer
 * commands, and nextLine reads back, in order, what it saw of the application. The tests bind the
 * two shortcuts in asked, then compare either the reported outcome and triggers or the transitions
 * collected in heard. Answers and signals need a running Qt event loop, so bind, hear and the bare
 * waits all go through spinUntil.
 */
#include <QCoreApplication>
#include <QDBusConnection>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EventMonitor/PortalShortcuts.h"
#include "tests/peers/dbus/GlobalShortcutsPortal.h"
#include "tests/peers/dbus/SessionBusTest.h"

namespace lumora::eventmonitor {
namespace {

using Outcome = PortalShortcuts::Outcome;

class PortalShortcutsTest : public peers::SessionBusTest {
protected:
    PortalShortcutsTest() : SessionBusTest(QStringLiteral("shortcuts")) {}

    // The handler captures the fixture and flattens each transition to one string, such as "talk
    // down", so that a single vector shows both the order and the identity of what was heard.
    std::unique_ptr<PortalShortcuts> make() {
        return std::make_unique<PortalShortcuts>(*connection, [this](const std::string& id, KeyTransition transition) {
            heard.push_back(id + (transition == KeyTransition::down ? " down" : " up"));
        });
    }
    // Makes the asynchronous bind look synchronous by spinning the loop until the answer lands.
    // The result is empty when none came before spinUntil gave up, so tests assert it before
    // reading it.
    std::optional<PortalShortcuts::Binding> bind(PortalShortcuts& shortcuts) {
        std::optional<PortalShortcuts::Binding> binding;
        shortcuts.bind(asked, [&](PortalShortcuts::Binding given) { binding = std::move(given); });
        spinUntil([&] { return binding.has_value(); });
        return binding;
    }
    // Runs the loop until `count` transitions were heard.
    bool hear(std::size_t count) {
        return spinUntil([&] { return heard.size() >= count; });
    }

    // The answers are expected in this order. The first trigger is a lone modifier and the second
    // a full combination, a difference the refusal test depends on.
    std::vector<PortalShortcut> asked = {{"talk", "Hold to talk", "Control_R"}, {"overlay", "Overlay mode", "CTRL+SHIFT+1"}};
    std::vector<std::string> heard;
};

TEST_F(PortalShortcutsTest, ShortcutsAreBoundInASessionAndHeldFromPressToRelease) {
    peers::GlobalShortcutsPortal portal;
    auto shortcuts = make();
    const auto binding = bind(*shortcuts);
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->outcome, Outcome::bound);
    EXPECT_EQ(binding->shortcuts, (std::vector<BoundShortcut>{{"talk", "Control_R"}, {"overlay", "CTRL+SHIFT+1"}}));
    const auto session = portal.nextLine();
    ASSERT_TRUE(session && session->starts_with("session /org/freedesktop/portal/desktop/session/"));
    EXPECT_EQ(portal.nextLine(), std::optional<std::string>("bind talk=Control_R;overlay=CTRL+SHIFT+1"));

    // Five commands must give three transitions. The two foreign ones sit in the middle, so a
    // leaked one would show up between the expected entries.
    portal.send("press talk");
    portal.send("press-elsewhere overlay");  // another application's session
    portal.send("press nobody");             // not ours
    portal.send("release talk");
    portal.send("press overlay");
    ASSERT_TRUE(hear(3));
    EXPECT_EQ(heard, (std::vector<std::string>{"talk down", "talk up", "overlay down"}));

    // Going away closes the session.
    shortcuts.reset();
    // The earlier line starts with "session ", eight characters, so substr(8) leaves the bare
    // object path.
    EXPECT_EQ(portal.nextLine(), std::optional<std::string>("closed-by-app " + session->substr(8)));
}

TEST_F(PortalShortcutsTest, ATriggerTheDesktopRefusesIsReportedUnbound) {
    peers::GlobalShortcutsPortal portal({QStringLiteral("--refuse-lone-modifiers")});
    auto shortcuts = make();
    const auto binding = bind(*shortcuts);
    ASSERT_TRUE(binding);
    // A refused trigger does not fail the bind: the outcome stays bound, and the shortcut comes
    // back with an empty trigger.
    EXPECT_EQ(binding->outcome, Outcome::bound);
    EXPECT_EQ(binding->shortcuts, (std::vector<BoundShortcut>{{"talk", ""}, {"overlay", "CTRL+SHIFT+1"}}));
}

TEST_F(PortalShortcutsTest, WithoutThePortalOrWhenDeclinedNothingIsBound) {
    {
        auto shortcuts = make();  // no portal on the bus
        const auto binding = bind(*shortcuts);
        ASSERT_TRUE(binding);
        EXPECT_EQ(binding->outcome, Outcome::unavailable);
        EXPECT_FALSE(shortcuts->hasSession());
    }
    // The portal joins the bus only now, after the block above has bound without one.
    peers::GlobalShortcutsPortal portal({QStringLiteral("--decline")});
    auto shortcuts = make();
    const auto binding = bind(*shortcuts);
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->outcome, Outcome::declined);
    EXPECT_FALSE(shortcuts->hasSession());
}

TEST_F(PortalShortcutsTest, ChangedTriggersAreToldAndAClosedSessionIsMadeAgainOnTheNextBind) {
    peers::GlobalShortcutsPortal portal;
    auto shortcuts = make();
    std::vector<BoundShortcut> changed;
    bool closed = false;
    shortcuts->onChanged([&](std::vector<BoundShortcut> given) { changed = std::move(given); });
    shortcuts->onClosed([&] { closed = true; });
    ASSERT_TRUE(bind(*shortcuts));
    const auto first = portal.nextLine();
    // Takes the bind line out of the queue, so that the next line read after the second bind is
    // its session.
    portal.nextLine();  // bind

    portal.send("change talk=Alt_R");
    ASSERT_TRUE(spinUntil([&] { return !changed.empty(); }));
    // The command names talk alone; overlay is still listed, with an empty trigger, so the handler
    // gets the whole set.
    EXPECT_EQ(changed, (std::vector<BoundShortcut>{{"talk", "Alt_R"}, {"overlay", ""}}));

    portal.send("close");
    ASSERT_TRUE(spinUntil([&] { return closed; }));
    EXPECT_FALSE(shortcuts->hasSession());
    portal.send("press talk");  // a closed session's activations are not heard
    const auto again = bind(*shortcuts);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->outcome, Outcome::bound);
    const auto second = portal.nextLine();
    ASSERT_TRUE(second && first);
    // A different session path shows that the second bind made a new session.
    EXPECT_NE(*second, *first);
    portal.nextLine();
    portal.send("press talk");
    ASSERT_TRUE(hear(1));
    EXPECT_EQ(heard, std::vector<std::string>{"talk down"});
}

}  // namespace
}  // namespace lumora::eventmonitor

int main(int argc, char** argv) {
    // Qt's event loop and D-Bus need an application object, so it must exist before the first test
    // runs, hence a main of its own.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
