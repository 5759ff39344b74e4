/*
 * Draws the shared widgets into images and checks where they paint, how their colours compare and
 * which clicks they accept. Exact picture comparison is kept for two renderings that must agree;
 * other checks use bounds, alpha and mean colours. Animated widgets follow a test clock: a test
 * sets it up first and then moves it with advance(), so springs, fades and glow frames need no
 * real waiting. Some state outlives a single widget, namely the font lookup, the frame ticker and
 * the glow's scratch memory, so a test must leave it as the next one expects.
 */
#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "UI/GlowPattern.h"
#include "UI/Strings.h"
#include "UI/widgets/Banners.h"
#include "UI/Seasonal/ThemeBanner.h"
#include "UI/widgets/Buttons.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/GlowBackgrounds.h"
#include "UI/widgets/GlowPainter.h"
#include "UI/widgets/ImageAssets.h"
#include "UI/widgets/Typography.h"
#include "UI/widgets/ViewHooks.h"
#include "UIComponents/FrameTicker.h"
#include "UIComponents/testing/TickerTestClock.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UI/tests/UIWidgetsTestSupport.h"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;
using testsupport::bounds;
using testsupport::grab;
using testsupport::meanColor;

using uicomponents::testing::tickerTestClock;

// Moves the shared ticker's clock by hand, so animations progress by exactly this much. Tests that
// use it call tickerTestClock() beforehand.
void advance(std::chrono::nanoseconds by) { uicomponents::testing::advanceTicker(by); }

// With no table to look in, the text shown is the single argument itself.
// AMissingKeyShowsItsArgumentVerbatim compares such a text with one whose key is absent from a
// real table.
core::LocalizedText literal(std::string text) { return core::LocalizedText{"", nullptr, {std::move(text)}}; }

TEST(BannerViewTest, HeightsFollowTheStyleAndStopAt114) {
    struct Case {
        BannerStyle style;
        std::string headline;
        std::optional<std::string> message;
        int expectedHeight;  // 0: more than the minimum, at most 114
    };
    const std::string longText = "A headline long enough to take two full lines in a narrow banner, and then some more";
    for (const Case& c : {Case{BannerStyle::standard, "Camera is off", std::nullopt, 68},
                          Case{BannerStyle::compact, "Camera is off", std::nullopt, 60},
                          Case{BannerStyle::compact, "Camera is off", std::string(""), 60},
                          Case{BannerStyle::standard, longText, longText, 0},
                          Case{BannerStyle::compact, longText, longText, 0}}) {
        std::optional<core::LocalizedText> message;
        if (c.message) message = literal(*c.message);
        Banner banner(literal(c.headline), message, c.style, nullptr, nullptr);
        // The height depends on how the text wraps at this width, so it is asked for first and the
        // banner is then resized to it.
        const int height = banner.heightForWidth(320);
        banner.resize(320, height);
        if (c.expectedHeight != 0) {
            EXPECT_EQ(height, c.expectedHeight) << c.headline;
        } else {
            EXPECT_GT(height, c.style == BannerStyle::standard ? 68 : 60);
            EXPECT_LE(height, 114);
        }
        // What is drawn fills the banner, and its corners are cut by the radius.
        const QImage shown = grab(&banner);
        // The drawn area touches all four edges even though the corners are cut, because the
        // straight parts of the outline reach them.
        EXPECT_EQ(bounds(shown), QRect(0, 0, 320, height));
        const int radius = c.style == BannerStyle::standard ? 34 : 30;
        // With radius 34 the corner's centre is (34, 34), about 45 from (2, 2) and so outside the
        // curve. With radius 30 the distance is about 40, also outside.
        EXPECT_EQ(qAlpha(shown.pixel(2, 2)), 0);
        EXPECT_GT(qAlpha(shown.pixel(radius, 1)), 0);
        // Near the top edge the curve still cuts: for radius 34 this is x = 12, about 40 from the
        // centre. A clearly smaller radius would paint here, so the check bounds the radius from
        // below.
        EXPECT_EQ(qAlpha(shown.pixel(radius - 22, 1)), 0);
        EXPECT_GT(qAlpha(shown.pixel(1, height / 2)), 0);
    }
}

TEST(BannerViewTest, AMissingKeyShowsItsArgumentVerbatim) {
    const core::StringTable table(R"({"literal": "{1} is {2}"})");
    // The key is missing: the argument alone, placeholder and all.
    Banner missing(core::LocalizedText{"missing_key", &table, {std::string("{1} Mira")}}, std::nullopt, BannerStyle::compact, nullptr, nullptr);
    Banner verbatim(literal("{1} Mira"), std::nullopt, BannerStyle::compact, nullptr, nullptr);
    // The first argument is the text "{2}". Filling "{1} is {2}" must give "{2} is x"; a second
    // pass over the result would turn it into "x is x".
    Banner filled(core::LocalizedText{"literal", &table, {std::string("{2}"), std::string("x")}}, std::nullopt, BannerStyle::compact,
                  nullptr, nullptr);
    Banner expected(literal("{2} is x"), std::nullopt, BannerStyle::compact, nullptr, nullptr);
    // Equal sizes make the pictures comparable pixel by pixel, so equal text has to give equal
    // images.
    for (Banner* banner : {&missing, &verbatim, &filled, &expected}) banner->resize(320, 60);
    EXPECT_EQ(grab(&missing), grab(&verbatim));
    EXPECT_EQ(grab(&filled), grab(&expected));
    // Guards the two equalities above: they would also hold if the banners drew no text at all.
    EXPECT_NE(grab(&missing), grab(&filled));
}

TEST(BannerViewTest, LeadingAndTrailingViewsSitInsideThePadding) {
    auto* leading = new QWidget;
    leading->setFixedSize(24, 24);
    auto* action = new BannerActionButton(literal("Turn on"), [] {});
    Banner banner(literal("Camera is off"), literal("Turn it on to be seen"), BannerStyle::standard, leading, action);
    banner.resize(400, banner.heightForWidth(400));
    // The children's geometry is read next, and showing the banner makes its layout place them.
    banner.show();
    EXPECT_EQ(leading->geometry().left(), 24);
    // QRect::right() is the last column inside the rectangle. With padding of 24 in a width of 400
    // that is 375, hence the extra 1.
    EXPECT_EQ(action->geometry().right(), 400 - 24 - 1);
    EXPECT_EQ(action->geometry().center().y(), banner.height() / 2);
    // The action button: a white pill with a dark word.
    action->resize(action->sizeHint());
    const QImage pill = grab(action);
    // Alpha is set to full on the sampled side, so only the colour is compared with white.
    EXPECT_EQ(QColor(pill.pixel(pill.width() / 2, 2)).rgb() | 0xFF000000u, QColor(Qt::white).rgb());
    EXPECT_LT(meanColor(pill, pill.rect()).lightness(), 250);
    EXPECT_EQ(qAlpha(pill.pixel(0, 0)), 0);
}

TEST(BannerViewTest, TheDismissButtonExistsOnlyWhenShown) {
    QWidget parent;
    EXPECT_EQ(bannerDismissButton(false, [] {}, &parent), nullptr);
    // With the flag false nothing may be left behind in the parent, not even a hidden button.
    EXPECT_TRUE(parent.children().isEmpty());
    int dismissed = 0;
    BlurButton* button = bannerDismissButton(true, [&] { ++dismissed; }, &parent);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->size(), QSize(32, 32));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(button->accessibleName().toStdString(), Strings::bannerDismiss().resolved());
}

TEST(TypographyTest, WithoutTheFaceTheSystemFontIsBoldAndExpanded) {
    // The lookup belongs to the shared FontFace, not to this test; null puts the normal lookup
    // back, whatever ran before.
    FontFace::replaceLookup(nullptr);
    ASSERT_TRUE(FontFace::shared().isAvailable()) << "fonts-adf-switzera is missing";
    const QFont face = displayFont(12);
    EXPECT_EQ(QFontInfo(face).family(), QString::fromLatin1(FontFace::family));
    EXPECT_EQ(face.pixelSize(), 12);

    // A lookup that finds nothing stands for a machine without the font, so the fallback can be
    // tested where it is installed.
    FontFace::replaceLookup([](const QString&) { return false; });
    EXPECT_FALSE(FontFace::shared().isAvailable());
    for (const QFont& font : {displayFont(24), displayFontFixed(9)}) {
        EXPECT_NE(QFontInfo(font).family(), QString::fromLatin1(FontFace::family));
        EXPECT_EQ(font.weight(), QFont::Bold);
        EXPECT_EQ(font.stretch(), int(QFont::Expanded));
    }
    EXPECT_EQ(displayFontFixed(9).pixelSize(), 9);
    // Without this, tests that run later in the same process would still be told that the face is
    // missing.
    FontFace::replaceLookup(nullptr);
}

TEST(ImageAssetTest, EveryNameOpensAndDraws) {
    for (std::string_view name : imageAssetNames()) {
        // A string_view need not end in a null character, so its size is passed along with the
        // pointer.
        const QString qname = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        EXPECT_TRUE(imageAssetOpens(qname)) << name;
        // A file may open and still draw nothing, so at least one pixel with some alpha is
        // required as well.
        EXPECT_FALSE(bounds(imageAsset(qname, QSizeF(48, 48))).isEmpty()) << name;
    }
    EXPECT_FALSE(imageAssetOpens(QStringLiteral("halloween-ray-5")));  // there is no ray 5
}

TEST(CloseButtonTest, ClicksCountOnlyInTheDisc) {
    int clicks = 0;
    CloseButton button(28, 12, [&] { ++clicks; });
    EXPECT_EQ(button.size(), QSize(28, 28));
    // The disc has radius 14 around (14, 14). The point (24, 20) is about 11.7 from the centre and
    // counts.
    for (QPoint inside : {QPoint(14, 14), QPoint(14, 1), QPoint(1, 14), QPoint(24, 20)}) QTest::mouseClick(&button, Qt::LeftButton, {}, inside);
    EXPECT_EQ(clicks, 4);
    // These lie inside the 28 by 28 square but outside the disc: (2, 25) is about 16.3 from the
    // centre. The widget receives the clicks and must ignore them.
    for (QPoint corner : {QPoint(1, 1), QPoint(26, 26), QPoint(26, 1), QPoint(2, 25)}) QTest::mouseClick(&button, Qt::LeftButton, {}, corner);
    EXPECT_EQ(clicks, 4);
    // A disc of material with a white cross in the middle.
    const QImage shown = grab(&button);
    EXPECT_EQ(qAlpha(shown.pixel(1, 1)), 0);
    EXPECT_GT(meanColor(shown, QRect(13, 13, 2, 2)).lightness(), 200);
    EXPECT_EQ(bounds(shown).size(), QSize(28, 28));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Close"));
}

TEST(RotateButtonTest, ThreePressesRestAt630Degrees) {
    // Set up before the buttons exist, so their springs run on the test clock from the start.
    tickerTestClock();
    int actions = 0;
    RotateButton button(24, literal("Switch camera"), [&] { ++actions; });
    // A second button, pressed a single time, gives the picture that the first one's final
    // position is compared with.
    RotateButton once(24, literal("Switch camera"), [] {});
    // The size is 24 plus 14, which is 38, so the clicks at (19, 19) land in the middle.
    EXPECT_EQ(button.size(), QSize(24 + 14, 24 + 14));
    EXPECT_EQ(button.angle(), 90);
    const QImage atRest = grab(&button);
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(19, 19));
        EXPECT_EQ(actions, i + 1);  // once per press, while the spring still moves
        advance(50ms);
    }
    EXPECT_TRUE(button.isTurning());
    // Each press adds 180 to the target, not to the angle reached so far: 90 + 3 * 180 = 630.
    // Adding to the moving angle would lose part of a turn when presses follow quickly.
    EXPECT_EQ(button.restingAngle(), 630);
    QTest::mouseClick(&once, Qt::LeftButton, {}, QPoint(19, 19));
    advance(2s);
    EXPECT_FALSE(button.isTurning());
    EXPECT_EQ(button.angle(), 630);
    EXPECT_EQ(once.angle(), 270);
    EXPECT_EQ(grab(&button), grab(&once));  // 630° looks as 270° does
    EXPECT_NE(grab(&button), atRest);
    // Once both springs have settled, the shared ticker must stop, or it would go on waking with
    // nothing to move.
    EXPECT_FALSE(uicomponents::FrameTicker::shared().isRunning());
    // The corners of the square are outside its circle.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(actions, 3);
}

TEST(BlurButtonTest, TintOrMaterialAndFortyPercentWhilePressed) {
    tickerTestClock();
    BlurButton button;
    button.setLabelText(QStringLiteral("Retry"));
    button.resize(button.sizeHint());
    // Two by two pixels at the top middle, above the label, so the mean holds background alone.
    const QRect middle(button.width() / 2 - 1, 1, 2, 2);
    const QColor material = meanColor(grab(&button), middle);
    button.setTint(qColor(Color::Accent::red));
    // Taken during the change of tint. It has to lie strictly between the two end colours, which
    // shows a gradual change rather than a jump.
    const QColor halfway = [&] {
        advance(175ms);
        return button.backgroundColor();
    }();
    advance(1s);
    const QColor tinted = meanColor(grab(&button), middle);
    EXPECT_NEAR(tinted.red(), 0xFF, 3);
    EXPECT_NEAR(tinted.green(), 0x42, 3);
    EXPECT_GT(halfway.red(), material.red());
    EXPECT_LT(halfway.red(), tinted.red());
    // Sets the pressed look directly, without a mouse event that would also start a click.
    button.setDown(true);
    const QColor pressed = meanColor(grab(&button), middle);
    EXPECT_NEAR(pressed.alphaF(), 0.4, 0.02);
    EXPECT_EQ(qAlpha(grab(&button).pixel(0, 0)), 0);
}

TEST(ViewHooksTest, TheNearerDismissActionWinsAndTheDefaultDoesNothing) {
    QWidget outer;
    auto* inner = new QWidget(&outer);
    auto* row = new QWidget(inner);
    // No action has been set yet, and the result can still be called. Callers need no null check.
    dismissPopover(row)();
    int outerCalls = 0, innerCalls = 0;
    setDismissPopover(&outer, {[&] { ++outerCalls; }});
    setDismissPopover(inner, {[&] { ++innerCalls; }});
    // The row has no action of its own, so the search climbs its parents and ends at `inner`, the
    // first that has one.
    dismissPopover(row)();
    EXPECT_EQ(innerCalls, 1);
    EXPECT_EQ(outerCalls, 0);
    applyCursor(row, QCursor(Qt::PointingHandCursor));
    // No pointer moves in this test, so the enter event is made by hand. sendEvent delivers it at
    // once and does not take ownership, so it may live on the stack.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(row, &enter);
    EXPECT_EQ(row->cursor().shape(), Qt::PointingHandCursor);
}

TEST(ThemeBannerTest, HalloweenShowsTheSeasonalBannerAtItsStylesHeight) {
    ThemeBanner banner(core::CharacterTheme::Kind::halloween, ThemeBannerStyle::settings, true, [] {});
    // The theme decides which banner is created; the cast gives null if it is not the Halloween
    // one.
    auto* halloween = dynamic_cast<HalloweenBanner*>(banner.content());
    ASSERT_NE(halloween, nullptr);
    EXPECT_EQ(halloween->style(), ThemeBannerStyle::settings);
    EXPECT_TRUE(halloween->isOn());
    EXPECT_EQ(halloween->burstCount(), 0);
    EXPECT_EQ(banner.sizeHint().height(), 44);
}

TEST(GlowBackgroundTest, PausingAtTwelveAndResumingFiveSecondsLaterShowsSeventeen) {
    tickerTestClock();
    AnimatedGlowBackground glow(false);
    glow.resize(800, 600);
    glow.show();
    QApplication::processEvents();
    EXPECT_TRUE(glow.isTicking());
    // Small steps let the background tick as it would in use: 120 * 100 ms = 12 s.
    for (int i = 0; i < 120; ++i) advance(100ms);
    EXPECT_NEAR(glow.shownTime(), 12, 0.05);
    glow.setPaused(true);
    EXPECT_FALSE(glow.isTicking());
    const auto frames = glow.framesDrawn();
    advance(5s);
    EXPECT_EQ(glow.framesDrawn(), frames);
    glow.setPaused(false);
    // One short step makes the next frame due. The clock has then moved 12 + 5 + 0.033 s, which is
    // within 0.05 of 17: the pause counts as time passed.
    advance(std::chrono::nanoseconds(33'333'334));
    EXPECT_NEAR(glow.shownTime(), 17, 0.05);
    // At most 10 frames a second, however often the clock moves.
    const auto before = glow.framesDrawn();
    // 100 steps of 10 ms make one second, so about ten frames are expected whatever the number of
    // clock moves.
    for (int i = 0; i < 100; ++i) advance(10ms);
    EXPECT_LE(glow.framesDrawn() - before, 11u);
    EXPECT_GE(glow.framesDrawn() - before, 9u);  // ticks fall on the 10 ms steps
}

TEST(GlowBackgroundTest, HiddenOrPausedFromTheStartItHoldsTheFirstFrame) {
    tickerTestClock();
    AnimatedGlowBackground paused(true);
    paused.resize(200, 100);
    paused.show();
    advance(3s);
    EXPECT_FALSE(paused.isTicking());
    const QImage first = grab(&paused);
    EXPECT_NEAR(paused.shownTime(), 0, 0.01);
    advance(3s);
    EXPECT_EQ(grab(&paused), first);
    // The count is not tied to one widget, so zero also requires that backgrounds from earlier
    // tests gave their memory back.
    EXPECT_EQ(glowScratchBytes(), 0u) << "a held frame keeps no sums for the next";

    AnimatedGlowBackground hidden(false);
    hidden.resize(200, 100);
    hidden.show();
    QApplication::processEvents();
    EXPECT_TRUE(hidden.isTicking());
    EXPECT_GT(glowScratchBytes(), 0u) << "kept from frame to frame while it animates";
    hidden.hide();
    EXPECT_FALSE(hidden.isTicking());
    // Hiding frees the sums at once, without waiting for the widget to be destroyed.
    EXPECT_EQ(glowScratchBytes(), 0u);
    advance(4s);
    hidden.show();
    // The smallest possible step: it triggers a frame while adding nothing noticeable to the four
    // seconds spent hidden.
    advance(std::chrono::nanoseconds(1));
    // Hiding does not freeze the clock: the next frame is at the real time.
    EXPECT_NEAR(hidden.shownTime(), 4, 0.05);
    // The background lies behind other content, so mouse events have to pass through it.
    EXPECT_TRUE(hidden.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(GlowPatternViewTest, FramesAreDeterministicAndGlowOnBlack) {
    const QImage a = glowFrame(QSize(400, 300), 3.25F);
    const QImage b = glowFrame(QSize(400, 300), 3.25F);
    EXPECT_EQ(a, b);
    // Rules out a picture that ignores the time, for which the equality above would hold as well.
    EXPECT_NE(glowFrame(QSize(400, 300), 9.0F), a);
    // With the sums freed between frames (a held background) the frame is the same.
    releaseGlowScratch();
    EXPECT_EQ(glowFrame(QSize(400, 300), 3.25F), a);
    // Record 0, warm and bright, sits at the bottom near x 0.86; the middle
    // stays dark; the right edge is lit by the blue glows beyond it.
    const QColor bottom = meanColor(a, QRect(330, 285, 20, 15));
    // At time zero record 0 has x 0.85885, or about 343 of 400 pixels, inside the sampled columns
    // 330 to 349.
    EXPECT_GT(bottom.red(), bottom.blue());
    EXPECT_GT(bottom.lightness(), 60);
    EXPECT_LT(meanColor(a, QRect(150, 100, 40, 40)).lightness(), 90);
    const QColor right = meanColor(a, QRect(390, 100, 10, 60));
    EXPECT_GT(right.blue(), right.red());
    // The frame paints its own black, so even its unlit corners are opaque.
    for (int x : {0, 399}) EXPECT_EQ(qAlpha(a.pixel(x, 0)), 255);
}

TEST(GlassBackgroundTest, TheShapeIsTheSurfaceTheBorderAndTheHitShape) {
    auto* content = new QWidget;
    // The shape is a function of the rectangle, so it is worked out for the size the glass has at
    // the time.
    GlassBackground glass([](const QRectF& rect) { return uicomponents::circle(rect); }, content);
    glass.resize(80, 80);
    glass.show();
    const QImage shown = grab(&glass);
    // (4, 4) is about 51 from the centre at (40, 40), beyond the radius of 40.
    EXPECT_EQ(qAlpha(shown.pixel(4, 4)), 0);   // outside the circle
    EXPECT_GT(qAlpha(shown.pixel(40, 40)), 100);  // the thin material
    // The border is lighter than the material just inside it.
    EXPECT_GT(meanColor(shown, QRect(39, 0, 2, 1)).lightness(), meanColor(shown, QRect(39, 4, 2, 2)).lightness());
    // The mask limits where the widget exists for the mouse as well as for painting, so a click in
    // a corner does not reach the glass.
    EXPECT_FALSE(glass.mask().contains(QPoint(2, 2)));
    EXPECT_TRUE(glass.mask().contains(QPoint(40, 40)));
    // The content gets the full rectangle and is not shrunk to fit inside the circle.
    EXPECT_EQ(content->geometry(), glass.rect());
}

}  // namespace
}  // namespace lumora::ui
