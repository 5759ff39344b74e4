/*
 * Drives a real pumpkin toggle on a small page through clicks, state changes, accessibility
 * queries and pixel grabs. A click only reaches the action callback; the state moves through
 * setOn, which plays an impact and starts the spring that progress() reports. Spring time is moved
 * by advanceTicker, so the half-way positions do not depend on the machine's speed. The rays
 * overlay is reached through the toggle but lives beside it on the page.
 */
#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "UI/Seasonal/HalloweenPumpkinToggle.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/KitModifiers.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/testing/TickerTestClock.h"

namespace lumora::ui {
namespace {

using Toggle = HalloweenPumpkinToggle;
using Weight = core::SensoryFeedback::Weight;

// Hosts one toggle and records what it reports: `presses` counts action calls and `played` keeps
// the feedback in order. Both callbacks capture `this`, so the object has to stay where it was
// built.
struct ToggleOnAPage {
    explicit ToggleOnAPage(Toggle::Size size, bool isOn = false) {
        uicomponents::testing::tickerTestClock();
        page.resize(400, 300);
        // The page is the Qt parent and deletes the toggle, so nothing here may delete it.
        toggle = new Toggle(size, isOn, 0, [this] { ++presses; }, &page);
        toggle->move(150, 120);
        // No layout manages the page, so the size is set by hand; faceRect() and the click
        // positions are read only after this.
        toggle->resize(toggle->sizeHint());
        // Set on the page, not on the toggle, so the feedback tests also depend on the toggle
        // finding its player through its parent.
        uicomponents::setEnvironmentValue<FeedbackPlayerKey>(
            &page, FeedbackPlayer{[this](const core::SensoryFeedback& feedback) { played.push_back(feedback); }});
    }
    QWidget page;
    Toggle* toggle;
    int presses = 0;
    std::vector<core::SensoryFeedback> played;
};

TEST(HalloweenToggleTest, APressInsideTheCapsuleCallsTheActionOnceAndChangesNothing) {
    ToggleOnAPage shown(Toggle::Size::regular);
    const QRectF face = shown.toggle->faceRect();
    const struct {
        const char* name;
        // In the toggle's own coordinates. The corner point is inside faceRect() but outside the
        // rounded end: with an end radius of 16 it would lie 14 * 1.414 = 19.8 from the arc's
        // centre.
        QPointF at;
        int presses;
    } cases[] = {
        {"middle", face.center(), 1},
        {"inside the left end", QPointF(face.left() + 6, face.center().y()), 1},
        {"the face's corner, outside the round end", face.topLeft() + QPointF(2, 2), 0},
        {"the shadow's margin", QPointF(2, face.center().y()), 0},
    };
    for (const auto& c : cases) {
        // The cases share one toggle, so the count starts again for each.
        shown.presses = 0;
        QTest::mouseClick(shown.toggle, Qt::LeftButton, {}, c.at.toPoint());
        EXPECT_EQ(shown.presses, c.presses) << c.name;
        // A press is only a request: the toggle stays off until its owner calls setOn.
        EXPECT_FALSE(shown.toggle->isOn()) << c.name;
        EXPECT_FALSE(shown.toggle->isChecked()) << c.name;
    }
    EXPECT_TRUE(shown.played.empty());
}

TEST(HalloweenToggleTest, EachChangeOfStatePlaysItsImpactAndTheSpringCarriesTheKnob) {
    ToggleOnAPage shown(Toggle::Size::compact, true);
    EXPECT_EQ(shown.toggle->progress(), 1);
    shown.toggle->setOn(true);  // no change
    EXPECT_TRUE(shown.played.empty());
    shown.toggle->setOn(false);
    shown.toggle->setOn(true);
    ASSERT_EQ(shown.played.size(), 2u);
    // Turning off is the light impact and turning on the medium one. Both are recorded though no
    // time has passed, so feedback does not wait for the spring.
    EXPECT_EQ(shown.played[0], core::SensoryFeedback::impact(Weight::light, 1.0));
    EXPECT_EQ(shown.played[1], core::SensoryFeedback::impact(Weight::medium, 1.0));
    // Turned on again half-way back: the spring goes on from where the knob is.
    shown.toggle->setOn(false);
    uicomponents::testing::advanceTicker(std::chrono::milliseconds(120));
    const double halfWay = shown.toggle->progress();
    EXPECT_GT(halfWay, 0);
    EXPECT_LT(halfWay, 1);
    shown.toggle->setOn(true);
    // Reversing the direction must not move the knob by itself; only the next tick does.
    EXPECT_DOUBLE_EQ(shown.toggle->progress(), halfWay);
    uicomponents::testing::advanceTicker(std::chrono::milliseconds(60));
    EXPECT_GT(shown.toggle->progress(), halfWay);
    uicomponents::testing::advanceTicker(std::chrono::seconds(2));
    // A tolerance, because a spring approaches its target gradually.
    EXPECT_NEAR(shown.toggle->progress(), 1, 1e-3);
    // Two impacts from the first pair of changes and two from the interrupted one; the repeated
    // setOn(true) added none.
    EXPECT_EQ(shown.played.size(), 4u);
}

TEST(HalloweenToggleTest, AssistiveTechnologyReadsATitledCheckBoxWithItsState) {
    ToggleOnAPage shown(Toggle::Size::regular);
    QAccessibleInterface* toggle = QAccessible::queryAccessibleInterface(shown.toggle);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->role(), QAccessible::CheckBox);
    EXPECT_EQ(toggle->text(QAccessible::Name), QStringLiteral("Halloween theme"));
    EXPECT_EQ(toggle->text(QAccessible::Value), QStringLiteral("OFF"));
    EXPECT_TRUE(toggle->state().checkable);
    EXPECT_FALSE(toggle->state().checked);
    shown.toggle->setOn(true);
    // Read through the interface fetched before the change, so the state must be looked up live
    // and not stored at creation.
    EXPECT_TRUE(toggle->state().checked);
    EXPECT_EQ(toggle->text(QAccessible::Value), QStringLiteral("ON"));
    // The rays overlay: a sibling above the toggle that takes no clicks and is not announced.
    shown.page.show();
    auto* rays = shown.toggle->raysView();
    ASSERT_NE(rays, nullptr);
    EXPECT_EQ(rays->parentWidget(), &shown.page);
    // The overlay lies above the toggle, and without this attribute it would take the clicks meant
    // for it.
    EXPECT_TRUE(rays->testAttribute(Qt::WA_TransparentForMouseEvents));
    QAccessibleInterface* overlay = QAccessible::queryAccessibleInterface(rays);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->state().invisible);
    // pos() is in the page's coordinates and faceRect() in the toggle's, so their sum is a page
    // position. It can be compared with rays->pos() because both widgets share that parent.
    const QPointF corner = shown.toggle->pos() + shown.toggle->faceRect().topLeft();
    EXPECT_EQ(rays->pos(), (corner + Toggle::layoutFor(Toggle::Size::regular).raysOrigin).toPoint());
}

TEST(HalloweenToggleTest, TheBurstCountReachesTheRays) {
    ToggleOnAPage shown(Toggle::Size::regular, true);
    auto& rays = shown.toggle->raysView()->typedContent();
    EXPECT_EQ(rays.burstCount(), 0);
    shown.toggle->setBurstCount(1);
    EXPECT_EQ(rays.burstCount(), 1);
    rays.setScreenState(true, 2);
    shown.toggle->setBurstCount(2);
    // The animation is found by its key on the first ray's layer, so renaming the key breaks this
    // test.
    EXPECT_NE(rays.rays()[0].layer->animation("burst"), nullptr);
}

TEST(HalloweenToggleTest, TheCompactTrackIsFlatYellowAndTheRegularOneAGradient) {
    const struct {
        const char* name;
        Toggle::Size size;
        QPointF left, further;  // on the track, clear of the caption, the knob and the borders
        bool flat;
    } cases[] = {
        {"regular", Toggle::Size::regular, {6, 20}, {30, 6}, false},
        {"compact", Toggle::Size::compact, {6, 14}, {32, 25}, true},
    };
    for (const auto& c : cases) {
        ToggleOnAPage shown(c.size, true);
        const QImage face = testsupport::grab(shown.toggle);
        // The grab covers the whole widget, shadow margin included, so the sample points are
        // shifted by the face's corner.
        const QPointF origin = shown.toggle->faceRect().topLeft();
        const QColor left = face.pixelColor((origin + c.left).toPoint());
        const QColor further = face.pixelColor((origin + c.further).toPoint());
        EXPECT_NEAR(left.red(), 253, 4) << c.name;
        if (c.flat) {
            EXPECT_NEAR(left.green(), 215, 4) << c.name;
            EXPECT_NEAR(left.blue(), 8, 4) << c.name;
            // Exact equality: on a flat track the two samples may not differ even by one step.
            EXPECT_EQ(further.rgb(), left.rgb()) << c.name;
        } else {
            EXPECT_GT(left.green() - further.green(), 15) << c.name;
        }
    }
}

}  // namespace
}  // namespace lumora::ui
