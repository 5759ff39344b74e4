/*
 * Tests the reduce-motion setting in three stages: the bare rule that combines the two desktop
 * values, the in-memory settings and their subscribers, and the portal client on a session bus.
 * Where a portal is needed, the test makes the peer first, builds the client on the fixture's
 * connection and compares what it reports. Changes arrive as D-Bus signals, so the test that
 * follows them runs the event loop through waitFor before checking. For that, main creates a
 * QCoreApplication before the tests run.
 */
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "Accessibility/AccessibilitySettings.h"
#include "Accessibility/PortalAccessibilitySettings.h"
#include "tests/peers/dbus/PortalSettings.h"
#include "tests/peers/dbus/SessionBusTest.h"

namespace lumora::platform {
namespace {

TEST(ReduceMotionRuleTest, EitherDesktopCanAskForIt) {
    struct Row {
        std::optional<bool> enableAnimations;
        std::optional<double> factor;
        bool reduce;
    };
    // Either value is enough by itself: {true, 0.0} and {false, 1.0} both reduce. A factor of 0.5
    // does not, while zero does.
    for (const Row& r : std::vector<Row>{{std::nullopt, std::nullopt, false},
                                         {true, std::nullopt, false},
                                         {false, std::nullopt, true},
                                         {std::nullopt, 1.0, false},
                                         {std::nullopt, 0.5, false},
                                         {std::nullopt, 0.0, true},
                                         {true, 0.0, true},
                                         {false, 1.0, true}}) {
        EXPECT_EQ(reduceMotionFromDesktop(r.enableAnimations, r.factor), r.reduce)
            << r.enableAnimations.value_or(-1) << " " << r.factor.value_or(-1);
    }
}

TEST(InMemoryAccessibilityTest, ReportsOnlyChanges) {
    InMemoryAccessibilitySettings settings;
    std::vector<bool> seen;
    const auto id = settings.subscribe([&](bool value) { seen.push_back(value); });
    // The value starts as false, so this call changes nothing; the second true is no change
    // either. The last false comes after unsubscribe, which leaves a single true in seen.
    settings.setReduceMotion(false);
    settings.setReduceMotion(true);
    settings.setReduceMotion(true);
    EXPECT_TRUE(settings.reduceMotion());
    settings.unsubscribe(id);
    settings.setReduceMotion(false);
    EXPECT_EQ(seen, std::vector<bool>{true});
}

// The portal on a private session bus, served by a real peer process.
class PortalAccessibilityTest : public peers::SessionBusTest {
protected:
    PortalAccessibilityTest() : SessionBusTest(QStringLiteral("accessibility")) {}

    // Runs the event loop until `done` holds, for at most five seconds.
    template <typename Predicate>
    static bool waitFor(Predicate done) {
        // Signals are handled on this thread, so waiting means pumping its events, in passes of at
        // most 20 ms, not sleeping.
        QDeadlineTimer deadline(5000);
        while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
};

TEST_F(PortalAccessibilityTest, ReadsAtStart) {
    struct Row {
        QStringList settings;
        bool reduce;
    };
    const std::vector<Row> rows = {
        {{}, false},
        {{"org.gnome.desktop.interface/enable-animations=b:true"}, false},
        {{"org.gnome.desktop.interface/enable-animations=b:false"}, true},
        {{"org.kde.kdeglobals.KDE/AnimationDurationFactor=d:0"}, true},
        {{"org.kde.kdeglobals.KDE/AnimationDurationFactor=i:0"}, true},
        {{"org.kde.kdeglobals.KDE/AnimationDurationFactor=d:0.5"}, false},
        // Values of the wrong type say nothing.
        {{"org.gnome.desktop.interface/enable-animations=s:false"}, false},
        {{"org.kde.kdeglobals.KDE/AnimationDurationFactor=s:0"}, false},
    };
    for (const Row& r : rows) {
        // The peer has to exist before the client, which reads the settings once in its
        // constructor. Both are destroyed at the end of the iteration, client first, so each row
        // gets a new pair.
        peers::PortalSettings portal(r.settings);
        PortalAccessibilitySettings settings(*connection);
        EXPECT_EQ(settings.reduceMotion(), r.reduce) << r.settings.join(u' ').toStdString();
    }
}

TEST_F(PortalAccessibilityTest, FollowsChanges) {
    peers::PortalSettings portal({"org.gnome.desktop.interface/enable-animations=b:true"});
    PortalAccessibilitySettings settings(*connection);
    std::vector<bool> seen;
    // Subscribed after construction, so the value read at start is not in seen.
    settings.subscribe([&](bool value) { seen.push_back(value); });
    ASSERT_FALSE(settings.reduceMotion());

    portal.set("org.gnome.desktop.interface/enable-animations=b:false");
    ASSERT_TRUE(waitFor([&] { return seen.size() == 1; }));
    EXPECT_TRUE(settings.reduceMotion());

    // Other settings and wrong types: an unrelated key changes nothing, a wrong
    // type reads as absent.
    portal.set("org.gnome.desktop.interface/gtk-theme=s:Adwaita");
    // The string replaces the stored false with nullopt; with no KDE value either, the rule gives
    // false and seen grows to two.
    portal.set("org.gnome.desktop.interface/enable-animations=s:yes");
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    EXPECT_FALSE(settings.reduceMotion());

    portal.set("org.kde.kdeglobals.KDE/AnimationDurationFactor=d:0");
    ASSERT_TRUE(waitFor([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

TEST_F(PortalAccessibilityTest, NoPortalMeansFullMotion) {
    // Both reads fail, both optionals stay empty, and the rule gives false for two absent values.
    PortalAccessibilitySettings settings(*connection);
    EXPECT_FALSE(settings.reduceMotion());
}

}  // namespace
}  // namespace lumora::platform

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
