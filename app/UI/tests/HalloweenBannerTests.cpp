/*
 * Drives Halloween banners through their switch, their decorations and the widgets around them,
 * and compares geometry, counts and visibility with expected values. The tests start from a helper
 * that puts one banner on a page and records action calls and feedback, except the last two, which
 * build the theme wrapper instead. A press only runs the owner's action; the switch changes when
 * the owner then calls setOn. The shadow and the rays are not children of the banner, so several
 * tests move, hide and reparent containers to see that both follow.
 */
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Core/Characters/ThemeSettings.h"
#include "UI/Seasonal/HalloweenBannerLayout.h"
#include "UI/Seasonal/HalloweenParticles.h"
#include "UI/Strings.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/KitModifiers.h"
#include "UIComponents/testing/TickerTestClock.h"
#include "Accessibility/AccessibilitySettings.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/ReduceMotion.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::ui {
namespace {

using Size = HalloweenPumpkinToggle::Size;

// A banner in a page whose environment records feedback and holds reduce motion.
struct BannerOnAPage {
    explicit BannerOnAPage(ThemeBannerStyle style, bool isOn = false, int width = 420) {
        uicomponents::testing::tickerTestClock();
        // The player is put on the page before the banner is built beneath it, so feedback from
        // the banner's first display would be recorded too. It captures this, so the fixture has
        // to stay where it was built.
        uicomponents::setEnvironmentValue<FeedbackPlayerKey>(
            &page, FeedbackPlayer{[this](const core::SensoryFeedback& feedback) { played.push_back(feedback); }});
        page.resize(width + 40, 200);
        banner = new HalloweenBanner(style, isOn, [this] { ++toggles; }, &page);
        // The caller picks the width, but the height comes from the size hint, so each style
        // stands at its own height: 76 for nudge, 44 for settings.
        banner->setGeometry(20, 40, width, banner->sizeHint().height());
        page.show();  // a hidden widget gets its resize only when shown
        QApplication::processEvents();
    }
    // Stores the value on the page and then refreshes the banner by hand, so callers can check the
    // result on the next line without running events.
    void setReduceMotion(bool on) {
        uicomponents::setEnvironmentValue<uicomponents::ReduceMotionKey>(&page, on);
        banner->refresh();
    }
    QWidget page;
    // Owned by the page through Qt's parent link. A test may delete it earlier, since a deleted
    // child leaves its parent's list.
    HalloweenBanner* banner;
    int toggles = 0;
    std::vector<core::SensoryFeedback> played;
};

TEST(HalloweenBannerTest, EachStyleLaysOutItsRecord) {
    const struct {
        ThemeBannerStyle style;
        int height;
        double cornerRadius;
        int leading, trailing, bats;
        Size toggle;
        bool subtitle;
    } cases[] = {
        {ThemeBannerStyle::nudge, 76, 38, 16, 16, 44, Size::regular, true},
        {ThemeBannerStyle::settings, 44, 16, 12, 8, 26, Size::compact, false},
    };
    for (const auto& c : cases) {
        BannerOnAPage shown(c.style);
        HalloweenBanner& banner = *shown.banner;
        EXPECT_EQ(banner.height(), c.height);
        EXPECT_EQ(banner.sizeHint().height(), c.height);
        EXPECT_EQ(banner.toggle()->toggleSize(), c.toggle);
        // The switch's face ends at the trailing padding, centred in the height.
        const QRectF face = banner.toggle()->faceRect().translated(banner.toggle()->pos());
        // faceRect is in the switch's own coordinates, so it is shifted by the switch's position
        // to compare it with the banner. At width 420 the face ends at 404 for nudge and at 412
        // for settings.
        EXPECT_DOUBLE_EQ(face.right(), banner.width() - c.trailing);
        EXPECT_DOUBLE_EQ(face.center().y(), c.height / 2.0);
        // The text starts after the bats slot and its spacing.
        EXPECT_EQ(banner.textBlock()->x(), c.leading + c.bats + 8);
        // The text starts at 16 + 44 + 8 = 68 for nudge and at 12 + 26 + 8 = 46 for settings, and
        // must end at least the same spacing of 8 before the face.
        EXPECT_LE(banner.textBlock()->geometry().right(), face.left() - 8);
        const QString title = QString::fromStdString(Strings::halloweenTitle().resolved());
        const QString subtitle = QString::fromStdString(Strings::halloweenBannerSubtitle().resolved());
        EXPECT_EQ(banner.textBlock()->accessibleName(), c.subtitle ? title + ", " + subtitle : title);
        // The backs fill the banner; the bats sit on their slot.
        EXPECT_EQ(banner.glowView()->geometry(), banner.rect());
        EXPECT_DOUBLE_EQ(banner.shadowView()->typedContent().cornerRadius(), c.cornerRadius);
        EXPECT_DOUBLE_EQ(banner.glowView()->typedContent().layer()->model.cornerRadius, c.cornerRadius);
        EXPECT_TRUE(banner.glowView()->typedContent().layer()->model.masksToBounds);
        // Equal addresses show that a style's layout is one stored record returned by reference,
        // not a value built for each call.
        EXPECT_EQ(&HalloweenBanner::layoutFor(c.style), &HalloweenBanner::layoutFor(c.style));
        EXPECT_EQ(HalloweenBanner::layoutFor(c.style).batsSize, c.bats);
        EXPECT_DOUBLE_EQ(HalloweenBanner::layoutFor(c.style).cornerRadius, c.cornerRadius);
        // Whatever the width offered, the height stays.
        banner.resize(900, c.height);
        QApplication::processEvents();
        EXPECT_EQ(banner.height(), c.height);
        // Only the width changed, so the face moves with the trailing edge: to 884 for nudge and
        // to 892 for settings.
        EXPECT_DOUBLE_EQ(banner.toggle()->faceRect().translated(banner.toggle()->pos()).right(), 900 - c.trailing);
    }
}

TEST(HalloweenBannerTest, BurstsCountOnlySwitchingOnWhileMotionIsAllowed) {
    struct Step {
        bool isOn;
        bool reduceMotion;
    };
    // Each row gives the starting state, the steps and the bursts expected after the last one. In
    // "on three times" the first, third and fifth steps go from off to on, which makes 3; in the
    // last row the switch goes off under reduce motion and the later switch-on counts 1.
    const struct {
        const char* name;
        bool initiallyOn;
        std::vector<Step> steps;
        int bursts;
    } cases[] = {
        {"first display already on", true, {}, 0},
        {"the same value again", true, {{true, false}}, 0},
        {"switching off", true, {{false, false}}, 0},
        {"on three times", false, {{true, false}, {false, false}, {true, false}, {false, false}, {true, false}}, 3},
        {"on with reduce motion", false, {{true, true}}, 0},
        {"off with reduce motion, then on with motion", true, {{false, true}, {true, false}}, 1},
    };
    for (const auto& c : cases) {
        BannerOnAPage shown(ThemeBannerStyle::nudge, c.initiallyOn);
        for (const Step& step : c.steps) {
            // Reduce motion is set before the switch, because a burst is judged by the setting in
            // force when setOn runs.
            shown.setReduceMotion(step.reduceMotion);
            shown.banner->setOn(step.isOn);
            EXPECT_EQ(shown.banner->toggle()->isOn(), step.isOn) << c.name;
        }
        EXPECT_EQ(shown.banner->burstCount(), c.bursts) << c.name;
        EXPECT_EQ(shown.banner->toggle()->burstCount(), c.bursts) << c.name;
        // Calling setOn from code must not run the action, or an owner that answers its action
        // with setOn would be called again by its own update.
        EXPECT_EQ(shown.toggles, 0) << c.name;
        // A first display, whatever its state, plays no impact.
        if (c.steps.empty()) EXPECT_TRUE(shown.played.empty()) << c.name;
    }
}

TEST(HalloweenBannerTest, TheSwitchStateLeavesTheDecorationsAlone) {
    BannerOnAPage shown(ThemeBannerStyle::nudge, false);
    auto& particles = shown.banner->particlesView()->typedContent();
    auto& glow = shown.banner->glowView()->typedContent();
    // Taken after the first show and layout, so the comparison below sees only rebuilds caused by
    // switching.
    const int rebuilds = particles.rebuilds();
    EXPECT_TRUE(particles.isAnimating());
    EXPECT_TRUE(glow.isAnimating());
    shown.banner->setOn(true);
    shown.banner->setOn(false);
    EXPECT_EQ(particles.rebuilds(), rebuilds);
    EXPECT_TRUE(particles.isAnimating());
    EXPECT_TRUE(glow.isAnimating());
    // Two changes, each with its impact.
    ASSERT_EQ(shown.played.size(), 2U);
}

TEST(HalloweenBannerTest, ReduceMotionStopsTheGlowAndParticlesAndLiftingItResumesThem) {
    BannerOnAPage shown(ThemeBannerStyle::settings, true);
    auto& particles = shown.banner->particlesView()->typedContent();
    auto& glow = shown.banner->glowView()->typedContent();
    shown.setReduceMotion(true);
    EXPECT_FALSE(particles.isAnimating());
    EXPECT_FALSE(glow.isAnimating());
    EXPECT_TRUE(shown.banner->reduceMotion());
    shown.setReduceMotion(false);
    EXPECT_TRUE(particles.isAnimating());
    EXPECT_TRUE(glow.isAnimating());
}

// The desktop's setting followed by the window reaches a shown banner's
// decorations without anyone refreshing it by hand.
TEST(HalloweenBannerTest, TheDesktopsReduceMotionReachesTheDecorations) {
    BannerOnAPage shown(ThemeBannerStyle::nudge, false);
    auto desktop = std::make_shared<platform::InMemoryAccessibilitySettings>();
    // From here the page takes its value from the shared settings object, so the loop changes only
    // that object and never calls refresh.
    uicomponents::followReduceMotion(&shown.page, desktop);
    auto& particles = shown.banner->particlesView()->typedContent();
    auto& glow = shown.banner->glowView()->typedContent();
    // The order checks stopping, resuming and stopping again, and it ends on true because the
    // switch-on after the loop needs motion still reduced.
    for (const bool reduce : {true, false, true}) {
        desktop->setReduceMotion(reduce);
        // Lets a change that arrives through the event loop reach the decorations before they are
        // checked.
        QApplication::processEvents();
        EXPECT_EQ(particles.isAnimating(), !reduce) << reduce;
        EXPECT_EQ(glow.isAnimating(), !reduce) << reduce;
    }
    // Switching on while motion is reduced plays no burst.
    shown.banner->setOn(true);
    EXPECT_EQ(shown.banner->burstCount(), 0);
}

TEST(HalloweenBannerTest, OnlyAPressOnTheSwitchCallsTheAction) {
    BannerOnAPage shown(ThemeBannerStyle::nudge, false);
    HalloweenPumpkinToggle* toggle = shown.banner->toggle();
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->faceRect().center().toPoint());
    EXPECT_EQ(shown.toggles, 1);
    EXPECT_FALSE(shown.banner->isOn());  // the owner decides
    // The text and the backs take no presses that reach the action.
    QTest::mouseClick(shown.banner, Qt::LeftButton, {}, QPoint(80, 38));
    // At x 20 the press falls in the bats slot, which runs from 16 to 60; the one before it, at
    // 80, falls past the text's start at 68.
    QTest::mouseClick(shown.banner, Qt::LeftButton, {}, QPoint(20, 38));
    EXPECT_EQ(shown.toggles, 1);
}

// The burst overhangs the banner: its host lies over the banner's window,
// reaching above the banner, and follows the banner when a container moves it.
TEST(HalloweenBannerTest, TheRaysOverhangTheBannerAndFollowItsMoves) {
    BannerOnAPage shown(ThemeBannerStyle::nudge, false);
    auto* holder = new QWidget(&shown.page);
    holder->setGeometry(0, 60, 460, 120);
    shown.banner->setParent(holder);
    shown.banner->setGeometry(20, 10, 420, 76);
    // Qt hides a widget when setParent gives it a new parent, so the banner has to be shown again.
    shown.banner->show();
    holder->show();
    QApplication::processEvents();
    HalloweenPumpkinToggle* toggle = shown.banner->toggle();
    auto* rays = toggle->raysView();
    ASSERT_NE(rays, nullptr);
    EXPECT_EQ(rays->parentWidget(), &shown.page);
    EXPECT_TRUE(rays->isVisible());
    // Worked out afresh at each call, since the holder moves between checks: the face's top left
    // corner in page coordinates plus the layout's rays origin, rounded to whole pixels.
    const auto expected = [&] {
        const QPointF corner = QPointF(toggle->mapTo(&shown.page, QPoint(0, 0))) + toggle->faceRect().topLeft();
        return (corner + HalloweenPumpkinToggle::layoutFor(Size::regular).raysOrigin).toPoint();
    };
    EXPECT_EQ(rays->pos(), expected());
    EXPECT_LT(rays->geometry().top(), shown.banner->mapTo(&shown.page, QPoint(0, 0)).y());
    // The rays are a child of the page, so Qt does not carry them along with the holder; they must
    // be repositioned. No events are run before the check, so this has to happen within the move
    // itself, and the same goes for hide and show below.
    holder->move(15, 90);
    EXPECT_EQ(rays->pos(), expected());
    holder->hide();
    EXPECT_FALSE(rays->isVisible());
    holder->show();
    EXPECT_TRUE(rays->isVisible());
}

// The shadow lives beside the banner, just under it, so it can fall outside;
// it follows the banner's moves, shows, hides, new parents and deletion.
TEST(HalloweenBannerTest, TheShadowLiesUnderTheBannerAndFollowsIt) {
    BannerOnAPage shown(ThemeBannerStyle::nudge, false);
    HalloweenBanner* banner = shown.banner;
    // A QPointer turns null when its widget is destroyed, which the last check of this test relies
    // on.
    QPointer<QWidget> shadow = banner->shadowView();
    ASSERT_NE(shadow, nullptr);
    // How far the shadow's host reaches past the banner on the left, top, right and bottom. A
    // banner at (20, 40) sized 420 by 76 gives a host at (-10, 10) sized 480 by 156.
    const QMargins reach(30, 30, 30, 50);
    const auto expectUnder = [&](QWidget* parent) {
        // A failed ASSERT leaves only this lambda, not the test, and it keeps the lines below from
        // reading the children of the wrong parent.
        ASSERT_EQ(shadow->parentWidget(), parent);
        EXPECT_EQ(shadow->geometry(), banner->geometry().marginsAdded(reach));
        const QObjectList& siblings = parent->children();
        // Qt keeps sibling widgets in stacking order with the topmost last, so the index just
        // before the banner's means directly beneath it, with nothing in between.
        EXPECT_EQ(siblings.indexOf(shadow.data()) + 1, siblings.indexOf(banner));
        EXPECT_TRUE(shadow->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Nothing inside the rounded shape; below it and in its corners, the shadow.
        const QPoint inHost = QPoint(reach.left(), reach.top());
        // The mask is in the host's coordinates, where the banner's corner lies at (30, 30). The
        // last point, 1 from the left and 2 from the bottom, is inside the banner's rectangle but
        // outside the curve of its rounded corner.
        const QRegion mask = shadow->mask();
        EXPECT_FALSE(mask.contains(inHost + banner->rect().center()));
        EXPECT_FALSE(mask.contains(inHost + QPoint(banner->width() / 2, 2)));
        EXPECT_TRUE(mask.contains(inHost + QPoint(banner->width() / 2, banner->height() + 8)));
        EXPECT_TRUE(mask.contains(inHost + QPoint(1, banner->height() - 2)));
    };
    expectUnder(&shown.page);
    EXPECT_TRUE(shadow->isVisible());
    banner->move(30, 60);
    expectUnder(&shown.page);
    banner->resize(300, banner->height());
    expectUnder(&shown.page);

    banner->hide();
    EXPECT_FALSE(shadow->isVisible());
    banner->show();
    EXPECT_TRUE(shadow->isVisible());

    auto* holder = new QWidget(&shown.page);
    holder->setGeometry(0, 20, 460, 160);
    holder->show();
    banner->setParent(holder);
    banner->setGeometry(10, 30, 400, 76);
    banner->show();
    QApplication::processEvents();
    expectUnder(holder);
    EXPECT_TRUE(shadow->isVisible());
    holder->hide();
    EXPECT_FALSE(shadow->isVisible());
    holder->show();
    EXPECT_TRUE(shadow->isVisible());
    // Hidden while its parent is hidden, it stays hidden with it.
    holder->hide();
    // Showing a parent also shows children that were not hidden explicitly. The banner now is, but
    // the shadow is a sibling of its own and would come back with the holder unless it had been
    // hidden too.
    banner->hide();
    holder->show();
    EXPECT_FALSE(shadow->isVisible());

    // The shadow belongs to the holder, so Qt would not delete it together with the banner; the
    // banner has to take it along.
    delete banner;
    EXPECT_TRUE(shadow.isNull());
}

// The theme wrapper holds the banner edge to edge: the shadow lies under the
// wrapper in the wrapper's parent and follows the wrapper.
TEST(HalloweenBannerTest, AWrappedBannersShadowLiesUnderTheWrapper) {
    QWidget page;
    page.resize(500, 300);
    auto* wrapper = new ThemeBanner(core::CharacterTheme::Kind::halloween, ThemeBannerStyle::nudge, false, [] {}, &page);
    // The wrapper's content is reached through a more general type, so the cast also checks that
    // the Halloween theme produced this banner.
    auto* banner = dynamic_cast<HalloweenBanner*>(wrapper->content());
    ASSERT_NE(banner, nullptr);
    wrapper->setGeometry(20, 40, 420, 76);
    page.show();
    QApplication::processEvents();
    QWidget* shadow = banner->shadowView();
    const auto expectUnder = [&] {
        ASSERT_EQ(shadow->parentWidget(), &page);
        EXPECT_EQ(shadow->geometry(), wrapper->geometry().marginsAdded(QMargins(30, 30, 30, 50)));
        // The shadow's neighbour is the wrapper, not the banner: beside the banner, inside the
        // wrapper, it would be clipped at the wrapper's edges.
        EXPECT_EQ(page.children().indexOf(shadow) + 1, page.children().indexOf(wrapper));
    };
    expectUnder();
    EXPECT_TRUE(shadow->isVisible());
    wrapper->move(40, 100);
    expectUnder();
    wrapper->hide();
    EXPECT_FALSE(shadow->isVisible());
    wrapper->show();
    EXPECT_TRUE(shadow->isVisible());
    auto* holder = new QWidget(&page);
    holder->setGeometry(0, 0, 500, 300);
    holder->show();
    // The banner's own parent stays the wrapper here, so the shadow has to notice that an ancestor
    // changed parents and move to the holder as well.
    wrapper->setParent(holder);
    wrapper->show();
    QApplication::processEvents();
    ASSERT_EQ(shadow->parentWidget(), holder);
    EXPECT_EQ(shadow->geometry(), wrapper->geometry().marginsAdded(QMargins(30, 30, 30, 50)));
    EXPECT_TRUE(shadow->isVisible());
}

// The wrapper over the stored theme switches: a press flips the theme and the
// banner follows it.
TEST(HalloweenBannerTest, TheWrapperOverThemeSettingsFlipsTheTheme) {
    uicomponents::testing::tickerTestClock();
    core::AnimationCharacter mira;
    mira.id = "mira";
    mira.title = "Mira";
    mira.theme = core::CharacterTheme{core::CharacterTheme::Kind::halloween, {"cape", "plain", "witch", "hair", "field"},
                                      std::nullopt};
    // The character is captured by value, so the provider can be called at any time without
    // depending on the local variable.
    auto settings = std::make_shared<core::ThemeSettings>([mira] { return std::vector<core::AnimationCharacter>{mira}; },
                                                          platform::makeInMemoryUserDefaults());
    // Declared ahead of the wrapper because the action captures it by reference, and filled in
    // once the wrapper exists. The action must not run before then, as the pointer is still null.
    HalloweenBanner* shownBanner = nullptr;
    ThemeBanner wrapper(core::CharacterTheme::Kind::halloween, ThemeBannerStyle::settings,
                        settings->isThemeEnabled("mira"), [&] {
                            // The stored setting is flipped first and then read back for setOn, so
                            // the banner shows what was saved.
                            settings->setThemeEnabled(!settings->isThemeEnabled("mira"), "mira");
                            shownBanner->setOn(settings->isThemeEnabled("mira"));
                        });
    shownBanner = dynamic_cast<HalloweenBanner*>(wrapper.content());
    ASSERT_NE(shownBanner, nullptr);
    wrapper.resize(360, 44);
    wrapper.show();
    QApplication::processEvents();
    HalloweenPumpkinToggle* toggle = shownBanner->toggle();
    const QPoint middle = toggle->faceRect().center().toPoint();
    QTest::mouseClick(toggle, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(settings->isThemeEnabled("mira"));
    EXPECT_TRUE(shownBanner->isOn());
    EXPECT_EQ(shownBanner->burstCount(), 1);
    // The second press switches from on to off, so the setting and the banner both go back while
    // the burst count stays at 1.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, middle);
    EXPECT_FALSE(settings->isThemeEnabled("mira"));
    EXPECT_FALSE(shownBanner->isOn());
    EXPECT_EQ(shownBanner->burstCount(), 1);
}

}  // namespace
}  // namespace lumora::ui
