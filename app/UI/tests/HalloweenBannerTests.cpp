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
        uicomponents::setEnvironmentValue<FeedbackPlayerKey>(
            &page, FeedbackPlayer{[this](const core::SensoryFeedback& feedback) { played.push_back(feedback); }});
        page.resize(width + 40, 200);
        banner = new HalloweenBanner(style, isOn, [this] { ++toggles; }, &page);
        banner->setGeometry(20, 40, width, banner->sizeHint().height());
        page.show();  // a hidden widget gets its resize only when shown
        QApplication::processEvents();
    }
    void setReduceMotion(bool on) {
        uicomponents::setEnvironmentValue<uicomponents::ReduceMotionKey>(&page, on);
        banner->refresh();
    }
    QWidget page;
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
        EXPECT_DOUBLE_EQ(face.right(), banner.width() - c.trailing);
        EXPECT_DOUBLE_EQ(face.center().y(), c.height / 2.0);
        // The text starts after the bats slot and its spacing.
        EXPECT_EQ(banner.textBlock()->x(), c.leading + c.bats + 8);
        EXPECT_LE(banner.textBlock()->geometry().right(), face.left() - 8);
        const QString title = QString::fromStdString(Strings::halloweenTitle().resolved());
        const QString subtitle = QString::fromStdString(Strings::halloweenBannerSubtitle().resolved());
        EXPECT_EQ(banner.textBlock()->accessibleName(), c.subtitle ? title + ", " + subtitle : title);
        // The backs fill the banner; the bats sit on their slot.
        EXPECT_EQ(banner.glowView()->geometry(), banner.rect());
        EXPECT_DOUBLE_EQ(banner.shadowView()->typedContent().cornerRadius(), c.cornerRadius);
        EXPECT_DOUBLE_EQ(banner.glowView()->typedContent().layer()->model.cornerRadius, c.cornerRadius);
        EXPECT_TRUE(banner.glowView()->typedContent().layer()->model.masksToBounds);
        EXPECT_EQ(&HalloweenBanner::layoutFor(c.style), &HalloweenBanner::layoutFor(c.style));
        EXPECT_EQ(HalloweenBanner::layoutFor(c.style).batsSize, c.bats);
        EXPECT_DOUBLE_EQ(HalloweenBanner::layoutFor(c.style).cornerRadius, c.cornerRadius);
        // Whatever the width offered, the height stays.
        banner.resize(900, c.height);
        QApplication::processEvents();
        EXPECT_EQ(banner.height(), c.height);
        EXPECT_DOUBLE_EQ(banner.toggle()->faceRect().translated(banner.toggle()->pos()).right(), 900 - c.trailing);
    }
}

TEST(HalloweenBannerTest, BurstsCountOnlySwitchingOnWhileMotionIsAllowed) {
    struct Step {
        bool isOn;
        bool reduceMotion;
    };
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
            shown.setReduceMotion(step.reduceMotion);
            shown.banner->setOn(step.isOn);
            EXPECT_EQ(shown.banner->toggle()->isOn(), step.isOn) << c.name;
        }
        EXPECT_EQ(shown.banner->burstCount(), c.bursts) << c.name;
        EXPECT_EQ(shown.banner->toggle()->burstCount(), c.bursts) << c.name;
        EXPECT_EQ(shown.toggles, 0) << c.name;
        // A first display, whatever its state, plays no impact.
        if (c.steps.empty()) EXPECT_TRUE(shown.played.empty()) << c.name;
    }
}

TEST(HalloweenBannerTest, TheSwitchStateLeavesTheDecorationsAlone) {
    BannerOnAPage shown(ThemeBannerStyle::nudge, false);
    auto& particles = shown.banner->particlesView()->typedContent();
    auto& glow = shown.banner->glowView()->typedContent();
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
    uicomponents::followReduceMotion(&shown.page, desktop);
    auto& particles = shown.banner->particlesView()->typedContent();
    auto& glow = shown.banner->glowView()->typedContent();
    for (const bool reduce : {true, false, true}) {
        desktop->setReduceMotion(reduce);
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
    shown.banner->show();
    holder->show();
    QApplication::processEvents();
    HalloweenPumpkinToggle* toggle = shown.banner->toggle();
    auto* rays = toggle->raysView();
    ASSERT_NE(rays, nullptr);
    EXPECT_EQ(rays->parentWidget(), &shown.page);
    EXPECT_TRUE(rays->isVisible());
    const auto expected = [&] {
        const QPointF corner = QPointF(toggle->mapTo(&shown.page, QPoint(0, 0))) + toggle->faceRect().topLeft();
        return (corner + HalloweenPumpkinToggle::layoutFor(Size::regular).raysOrigin).toPoint();
    };
    EXPECT_EQ(rays->pos(), expected());
    EXPECT_LT(rays->geometry().top(), shown.banner->mapTo(&shown.page, QPoint(0, 0)).y());
    holder->move(15, 90);
    EXPECT_EQ(rays->pos(), expected());
    holder->hide();
    EXPECT_FALSE(rays->isVisible());
    holder->show();
    EXPECT_TRUE(rays->isVisible());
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
    auto settings = std::make_shared<core::ThemeSettings>([mira] { return std::vector<core::AnimationCharacter>{mira}; },
                                                          platform::makeInMemoryUserDefaults());
    HalloweenBanner* shownBanner = nullptr;
    ThemeBanner wrapper(core::CharacterTheme::Kind::halloween, ThemeBannerStyle::settings,
                        settings->isThemeEnabled("mira"), [&] {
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
    QTest::mouseClick(toggle, Qt::LeftButton, {}, middle);
    EXPECT_FALSE(settings->isThemeEnabled("mira"));
    EXPECT_FALSE(shownBanner->isOn());
    EXPECT_EQ(shownBanner->burstCount(), 1);
}

}  // namespace
}  // namespace lumora::ui
