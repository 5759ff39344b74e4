/*
 * Drives the media widgets through their setters, simulated mouse input and a hand-stepped
 * animation clock, then reads back state, geometry and rendered pixels. Small probe structs build
 * a widget, record what its callbacks report and leave the test to change state and compare. The
 * probes fetch the test clock before they create the widget, and advanceTicker then moves time, so
 * an animation stands still between steps and can be caught midway. Reduced motion reaches the
 * picker through an environment value on its host, fed by an in-memory source or by a settings
 * portal on a private session bus. Rules that are pure geometry are checked with tables of inputs
 * and expected results.
 */
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Accessibility/AccessibilitySettings.h"
#include "Accessibility/PortalAccessibilitySettings.h"
#include "Camera/widgets/CameraPreview.h"
#include "ConcurrencyKit/Executor.h"
#include "Core/Media/HapticEngine.h"
#include "UI/Palette.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/Bubbles.h"
#include "UI/widgets/CameraSurface.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/ComposerChip.h"
#include "UI/widgets/FoldAvoidingFrame.h"
#include "UI/widgets/GlowBackgrounds.h"
#include "UI/widgets/KitModifiers.h"
#include "UI/widgets/MediaToggle.h"
#include "UI/widgets/PictureInPictureContainer.h"
#include "UI/widgets/PillPicker.h"
#include "UIComponents/testing/TickerTestClock.h"
#include "UIComponents/widgets/ColorMultiplyEffect.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/ReduceMotion.h"
#include "UIComponents/widgets/Shapes.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/peers/dbus/PortalSettings.h"
#include "tests/peers/dbus/SessionBusTest.h"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;
namespace uic = uicomponents;
using testsupport::grab;
using testsupport::meanColor;
using uic::testing::advanceTicker;
using uic::testing::tickerTestClock;

// ---- Media toggle ----------------------------------------------------------

struct ToggleProbe {
    // The host is the Qt parent of the button, so the raw button pointer below is valid as long as
    // the probe and must not be deleted separately.
    QWidget host;
    std::vector<core::SensoryFeedback> played;
    // Counts calls of the press callback; state changes made with setState are not meant to raise
    // it.
    int presses = 0;
    MediaToggleButton* button;

    explicit ToggleProbe(MediaButtonState initial, MediaToggleIcon icon = MediaToggleIcon::system("video.badge.waveform")) {
        // The clock comes first because the button starts its animations against it. The same
        // clock goes into the shake options below, so one advanceTicker call moves pulse, wiggle
        // and flash together.
        tickerTestClock();
        // Installed on the host before the button exists, so that feedback played during
        // construction would be recorded too. That is what lets a test assert that a new button
        // plays none.
        uic::setEnvironmentValue<FeedbackPlayerKey>(&host, FeedbackPlayer{[this](const core::SensoryFeedback& f) { played.push_back(f); }});
        // The three colours are the active symbol, the inactive symbol (also the active tint) and
        // the failure colour. The symbol is drawn in a 20-px square inside a 44-px button, which
        // is why the tests click and sample at (22, 22).
        button = new MediaToggleButton(std::move(icon), std::move(initial), {Qt::black, Qt::white, QColor(255, 66, 69)}, 44, 20,
                                       [this] { ++presses; }, &host,
                                       ErrorShake::Options{concurrencykit::mainExecutor(), tickerTestClock()});
        host.resize(60, 60);
        host.show();
    }
};

TEST(MediaToggleTest, EachStateShowsItsColourChromeAndMotion) {
    struct Row {
        const char* name;
        MediaButtonState state;
        QColor colour;
        bool enabled;
        bool tinted;
        bool pulsing;
    };
    // Preparing is the one state that is disabled and pulsing, and active the one that is tinted;
    // on its white tint the symbol turns black to stay visible.
    const std::vector<Row> rows = {
        {"inactive", MediaButtonState::inactive(), Qt::white, true, false, false},
        {"preparing", MediaButtonState::preparing(), Qt::white, false, false, true},
        {"active", MediaButtonState::active(), Qt::black, true, true, false},
        {"failed", MediaButtonState::failed("no camera"), QColor(255, 66, 69), true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh probe for each row makes the state the initial one rather than a change, so the
        // feedback and shake counters must still be zero.
        ToggleProbe probe(row.state);
        EXPECT_EQ(probe.button->symbol()->color(), row.colour);
        EXPECT_EQ(probe.button->isEnabled(), row.enabled);
        EXPECT_EQ(probe.button->tint().has_value(), row.tinted);
        // The tint is an optional, so it is read only for the row that promises one.
        if (row.tinted) {
            EXPECT_EQ(*probe.button->tint(), QColor(Qt::white));
        }
        EXPECT_EQ(probe.button->symbol()->isPulsing(), row.pulsing);
        // Made in any state: no feedback, no wiggle.
        EXPECT_TRUE(probe.played.empty());
        EXPECT_EQ(probe.button->shake().shakeToken(), 0u);
        // Qt does not act on mouse events for a disabled widget, so in the preparing row the click
        // is lost and the press count stays at 0.
        QTest::mouseClick(probe.button, Qt::LeftButton, {}, QPoint(22, 22));
        EXPECT_EQ(probe.presses, row.enabled ? 1 : 0);
    }
}

TEST(MediaToggleTest, ThePulseDipsAndReturnsWhileStarting) {
    ToggleProbe probe(MediaButtonState::preparing());
    EXPECT_DOUBLE_EQ(probe.button->symbol()->opacityNow(), 1.0);
    // One pulse takes about 1.2 s: 600 ms reaches the dip below half opacity and another 600 ms is
    // back near full.
    advanceTicker(600ms);
    EXPECT_LT(probe.button->symbol()->opacityNow(), 0.5);
    advanceTicker(600ms);
    EXPECT_NEAR(probe.button->symbol()->opacityNow(), 1.0, 0.01);
    // Leaving the preparing state must end the pulse at once. No time is advanced here, so full
    // opacity has to be restored by setState itself and not by a later tick.
    probe.button->setState(MediaButtonState::active());
    EXPECT_FALSE(probe.button->symbol()->isPulsing());
    EXPECT_DOUBLE_EQ(probe.button->symbol()->opacityNow(), 1.0);
}

TEST(MediaToggleTest, ChangesPlaySelectionFeedbackAndFailuresShake) {
    struct Step {
        MediaButtonState next;
        std::size_t feedback;  // total so far
        std::uint64_t token;   // total wiggles so far
    };
    // Starts inactive, so the first step to active is already a change and counts as feedback 1.
    ToggleProbe probe(MediaButtonState::inactive());
    // Setting an equal state again adds nothing, and the message is part of the equality: "denied"
    // twice counts once, while "denied" to "busy" is a new failure with its own feedback and
    // wiggle. Leaving a failure gives feedback without a wiggle, hence 4 and 2, and failing again
    // with an earlier message counts anew, 5 and 3.
    const std::vector<Step> steps = {
        {MediaButtonState::active(), 1, 0},
        {MediaButtonState::active(), 1, 0},
        {MediaButtonState::failed("denied"), 2, 1},
        {MediaButtonState::failed("denied"), 2, 1},
        {MediaButtonState::failed("busy"), 3, 2},
        {MediaButtonState::inactive(), 4, 2},
        {MediaButtonState::failed("busy"), 5, 3},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        probe.button->setState(steps[i].next);
        EXPECT_EQ(probe.played.size(), steps[i].feedback);
        EXPECT_EQ(probe.button->shake().shakeToken(), steps[i].token);
        // One second is longer than the 0.6 s wiggle and the flash with its fade, so no step
        // starts while the animation of the previous one is running.
        advanceTicker(1s);
    }
    // Failures use the same selection feedback as other changes; what sets them apart is the
    // wiggle and the flash.
    for (const auto& feedback : probe.played) EXPECT_EQ(feedback, core::SensoryFeedback::selection());
}

TEST(MediaToggleTest, AFailureWigglesAndFlashesTheSymbolTowardsTheErrorColour) {
    ToggleProbe probe(MediaButtonState::active());
    MediaSymbolView* symbol = probe.button->symbol();
    probe.button->setState(MediaButtonState::failed("camera busy"));
    EXPECT_TRUE(symbol->isWiggling());
    EXPECT_TRUE(probe.button->shake().isFlashing());
    // The flash is switched on at once, but its strength is animated and has not moved before the
    // first tick.
    EXPECT_DOUBLE_EQ(symbol->flashStrength(), 0.0);
    // The checks below fall at 100, 250, 500, 600 and 750 ms after the failure. At 100 ms the
    // flash is still rising, so wide limits are used instead of a value tied to the easing curve.
    advanceTicker(100ms);
    EXPECT_NE(symbol->angleNow(), 0.0);
    const qreal halfway = symbol->flashStrength();
    EXPECT_GT(halfway, 0.2);
    EXPECT_LT(halfway, 0.8);
    advanceTicker(150ms);
    // By 250 ms the flash is full, and the graphics effect that colours the pixels must carry the
    // same strength as the symbol reports.
    EXPECT_DOUBLE_EQ(symbol->flashStrength(), 1.0);
    EXPECT_DOUBLE_EQ(symbol->flashEffect()->strength(), 1.0);
    // 0.48 s after the trigger the flash fades out; the wiggle settles at 0.6 s.
    advanceTicker(250ms);
    EXPECT_FALSE(probe.button->shake().isFlashing());
    // Now at 600 ms: the fade that began at 480 ms is partway, while the wiggle has just ended and
    // must leave the symbol exactly upright.
    advanceTicker(100ms);
    EXPECT_GT(symbol->flashStrength(), 0.0);
    EXPECT_LT(symbol->flashStrength(), 1.0);
    EXPECT_FALSE(symbol->isWiggling());
    EXPECT_DOUBLE_EQ(symbol->angleNow(), 0.0);
    advanceTicker(150ms);
    EXPECT_DOUBLE_EQ(symbol->flashStrength(), 0.0);
}

TEST(MediaToggleTest, TheFlashMultipliesThePixelsByTheColour) {
    QWidget host;
    host.resize(20, 20);
    auto* painted = new QWidget(&host);
    // Makes the plain widget paint its palette's Window colour, which gives the effect known
    // pixels to work on.
    painted->setAutoFillBackground(true);
    QPalette palette = painted->palette();
    palette.setColor(QPalette::Window, QColor(200, 200, 200));
    painted->setPalette(palette);
    painted->setGeometry(0, 0, 20, 20);
    auto* effect = new uic::ColorMultiplyEffect(painted);
    // Qt hands ownership of the effect to the widget, so it is not deleted here.
    painted->setGraphicsEffect(effect);
    effect->setColor(QColor(255, 0, 0));
    struct Row {
        qreal strength;
        QColor expected;
    };
    // Each channel is multiplied by the effect colour, blended with white by strength. For green,
    // 200 × 0 / 255 gives 0 at full strength; at 0.5 the factor is halfway between 1 and 0, so 200
    // becomes 100. Red has a factor of 1 throughout and stays 200.
    for (const Row& row : std::vector<Row>{{0, QColor(200, 200, 200)}, {1, QColor(200, 0, 0)}, {0.5, QColor(200, 100, 100)}}) {
        effect->setStrength(row.strength);
        const QColor seen = grab(&host).pixelColor(10, 10);
        EXPECT_NEAR(seen.red(), row.expected.red(), 3) << row.strength;
        EXPECT_NEAR(seen.green(), row.expected.green(), 3) << row.strength;
        EXPECT_EQ(seen.alpha(), 255);
    }
}

TEST(MediaToggleTest, ACustomImageKeepsItsAspectRatioAndTakesTheColour) {
    // Twice as wide as high, so stretching it into the square symbol area would show up as a wrong
    // height.
    QImage wide(40, 20, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::black);
    // The source image is black, and multiplying black by a colour would leave it black. The red
    // expected at the end therefore shows that the state colour replaces the image's own colour
    // and keeps only its shape.
    ToggleProbe probe(MediaButtonState::failed("x"), MediaToggleIcon::custom(wide));
    probe.button->symbol()->resize(44, 44);
    const QImage shown = grab(probe.button->symbol());
    const QRect drawn = testsupport::bounds(shown, 128);
    // 20 × 10 in the 20-px square, centred.
    EXPECT_NEAR(drawn.width(), 20, 1);
    EXPECT_NEAR(drawn.height(), 10, 1);
    EXPECT_NEAR(drawn.center().y(), 22, 1);
    // The failure colour is (255, 66, 69), so strong red and weak green identify it without
    // depending on exact blending.
    const QColor middle = shown.pixelColor(22, 22);
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 100);
}

// ---- Sliding pill picker ---------------------------------------------------

struct PickerProbe {
    QWidget host;
    // Options in the order they were reported, repeats included.
    std::vector<std::string> selected;
    SlidingPillPicker<std::string>* picker;

    explicit PickerProbe(const std::string& selection) {
        tickerTestClock();
        // The callback only records. It does not pass the option back to setSelection, so in these
        // tests a click by itself never moves the pill.
        picker = new SlidingPillPicker<std::string>(
            {"Day", "Week", "All of the month"}, selection, [this](const std::string& option) { selected.push_back(option); },
            [](const std::string& option) { return QString::fromStdString(option); }, &host);
        // Picker and host take the picker's own size hint, so the segments are checked at their
        // natural widths.
        picker->resize(picker->sizeHint());
        host.resize(picker->sizeHint());
        host.show();
    }
};

// Whether any opaque dark pixel (a dark label) lies in `region`.
bool hasDarkInk(const QImage& image, const QRect& region) {
    // Clipping keeps pixelColor inside the image. If nothing of the region is left, the loops do
    // not run and the answer is false.
    const QRect clipped = region & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The alpha limit skips the translucent track and soft glyph edges; only nearly opaque
            // pixels can count as dark ink.
            if (c.alpha() > 200 && c.lightness() < 90) return true;
        }
    }
    return false;
}

TEST(SlidingPillPickerTest, ASelectionOutsideTheOptionsShowsNoPill) {
    // "Year" is not among the three options, which the picker must accept as "nothing selected"
    // and not as an error.
    PickerProbe probe("Year");
    EXPECT_FALSE(probe.picker->pillRect().has_value());
    const QImage shown = grab(probe.picker);
    EXPECT_FALSE(hasDarkInk(shown, shown.rect()));
    // No opaque white pill anywhere.
    EXPECT_LT(meanColor(shown, shown.rect()).alphaF(), 0.5);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(probe.picker->segmentButton(i)->isEnabled());
    // With no pill shown the segments still work: a press is reported like any other.
    QTest::mouseClick(probe.picker->segmentButton(1), Qt::LeftButton);
    EXPECT_EQ(probe.selected, std::vector<std::string>{"Week"});
}

TEST(SlidingPillPickerTest, SegmentsFollowTheirLabelsAndEveryPressIsReported) {
    PickerProbe probe("Week");
    const QRectF day = probe.picker->segmentRect(0), week = probe.picker->segmentRect(1), month = probe.picker->segmentRect(2);
    EXPECT_DOUBLE_EQ(day.height(), kPillSegmentHeight);
    EXPECT_LT(day.width(), month.width());
    EXPECT_DOUBLE_EQ(day.x(), kPillTrackInset);
    EXPECT_DOUBLE_EQ(week.x(), day.right());
    // The hint is the right end of the last segment plus one inset, and the segment height plus an
    // inset above and below. Rounding up keeps a fractional label width from being cut off.
    EXPECT_EQ(probe.picker->sizeHint(), QSize(qCeil(month.right() + kPillTrackInset), qCeil(kPillSegmentHeight + 2 * kPillTrackInset)));
    EXPECT_EQ(*probe.picker->pillRect(), week);
    auto* weekButton = static_cast<QAbstractButton*>(probe.picker->segmentButton(1));
    EXPECT_TRUE(weekButton->isChecked());
    // The picker reports; the owner decides. The selected option is reported again.
    QTest::mouseClick(weekButton, Qt::LeftButton);
    QTest::mouseClick(probe.picker->segmentButton(2), Qt::LeftButton);
    EXPECT_EQ(probe.selected, (std::vector<std::string>{"Week", "All of the month"}));
    // A checkable Qt button would normally change its own check mark on a click. Here the check
    // follows the selection, so neither click moves it, nor the pill.
    EXPECT_TRUE(weekButton->isChecked());
    EXPECT_EQ(*probe.picker->pillRect(), week);
}

TEST(SlidingPillPickerTest, HalfwayThroughASlideOnlyTheLabelUnderThePillIsDark) {
    PickerProbe probe("Day");
    probe.picker->setSelection("All of the month");
    EXPECT_TRUE(probe.picker->isSliding());
    // The slide is over within 250 ms, so 100 ms catches it underway. Position and width are both
    // interpolated, which is why the pill must lie between the two segments in both.
    advanceTicker(100ms);
    const QRectF pill = *probe.picker->pillRect();
    const QRectF day = probe.picker->segmentRect(0), month = probe.picker->segmentRect(2);
    EXPECT_GT(pill.x(), day.x());
    EXPECT_LT(pill.x(), month.x());
    EXPECT_GT(pill.width(), day.width());
    EXPECT_LT(pill.width(), month.width());
    // The last label is crossed by the pill's trailing edge: dark to its left, light to its right.
    const QImage shown = grab(probe.picker);
    // Despite its name this is segment 2, the last label, the same rectangle as month above.
    const QRectF week = probe.picker->segmentRect(2);
    // The pill's edge must lie at least 14 px inside the segment, so that both parts tested below
    // are wide enough to hold some of the label. If it does not, the ink checks would mean
    // nothing, so the test stops.
    ASSERT_GT(pill.right(), week.left() + 14);
    ASSERT_LT(pill.right(), week.right() - 14);
    // Both regions stay 2 px away from the pill's edge, where antialiasing mixes dark and light.
    EXPECT_TRUE(hasDarkInk(shown, QRectF(week.left(), week.top(), pill.right() - week.left() - 2, week.height()).toAlignedRect()));
    EXPECT_FALSE(hasDarkInk(shown, QRectF(pill.right() + 2, week.top(), week.right() - pill.right() - 2, week.height()).toAlignedRect()));
    advanceTicker(150ms);
    EXPECT_FALSE(probe.picker->isSliding());
    EXPECT_EQ(*probe.picker->pillRect(), month);
}

TEST(SlidingPillPickerTest, ReduceMotionFromTheInMemorySourceJumps) {
    PickerProbe probe("Day");
    auto settings = std::make_shared<platform::InMemoryAccessibilitySettings>(true);
    // The setting is attached to the host and not to the picker; the picker, as its child, picks
    // it up from the environment.
    uic::followReduceMotion(&probe.host, settings);
    probe.picker->setSelection("All of the month");
    EXPECT_FALSE(probe.picker->isSliding());
    EXPECT_EQ(*probe.picker->pillRect(), probe.picker->segmentRect(2));
    // The in-memory source passes its change on directly, so the very next selection slides
    // without any event processing.
    settings->setReduceMotion(false);
    probe.picker->setSelection("Day");
    EXPECT_TRUE(probe.picker->isSliding());
}

// ---- The portal on a private session bus ----------------------------------

class PortalReduceMotionTest : public peers::SessionBusTest {
protected:
    PortalReduceMotionTest() : SessionBusTest(QStringLiteral("media-kit")) {}
};

TEST_F(PortalReduceMotionTest, ThePickerJumpsWhenTheDesktopAsksForLessMotion) {
    // The portal setting is the opposite of the flag the widgets read: animations false means
    // reduce motion true. The portal is up with this value before the settings object is made, so
    // the first selection already sees it.
    peers::PortalSettings portal({"org.gnome.desktop.interface/enable-animations=b:false"});
    PickerProbe probe("Day");
    auto settings = std::make_shared<platform::PortalAccessibilitySettings>(*connection);
    uic::followReduceMotion(&probe.host, settings);
    probe.picker->setSelection("Week");
    EXPECT_FALSE(probe.picker->isSliding());
    EXPECT_EQ(*probe.picker->pillRect(), probe.picker->segmentRect(1));
    // Animations back on: the next change slides.
    portal.set("org.gnome.desktop.interface/enable-animations=b:true");
    // The change travels over D-Bus and arrives only when events are processed, so the loop pumps
    // them until the host's flag clears. The 5 s limit is real time, not the test clock; if it
    // runs out, the loop ends and the sliding check below fails instead of hanging.
    QDeadlineTimer deadline(5000);
    while (uic::environmentValue<uic::ReduceMotionKey>(&probe.host) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    probe.picker->setSelection("All of the month");
    EXPECT_TRUE(probe.picker->isSliding());
}

// ---- Composer chip styles --------------------------------------------------

TEST(ComposerChipTest, TheTwoStylesAreBuiltOnceWithTheirColours) {
    const QBrush& listening = ComposerChip::listeningTextStyle();
    const QBrush& flat = ComposerChip::noAudioInputTextStyle();
    // Read after both styles have been used once. The count must be 2, one build per style, and
    // using them again must neither raise it nor return another object, hence the comparison of
    // addresses.
    const std::size_t builds = ComposerChip::textStyleBuilds();
    EXPECT_EQ(&ComposerChip::listeningTextStyle(), &listening);
    EXPECT_EQ(&ComposerChip::noAudioInputTextStyle(), &flat);
    EXPECT_EQ(ComposerChip::textStyleBuilds(), builds);
    EXPECT_EQ(builds, 2u);
    // The stops are read through this pointer, so a missing gradient has to end the test here. The
    // same holds for the stop count before indexing.
    ASSERT_NE(listening.gradient(), nullptr);
    const QGradientStops stops = listening.gradient()->stops();
    ASSERT_EQ(stops.size(), 3);
    EXPECT_DOUBLE_EQ(stops[0].first, 0);
    // rgb() reports an opaque colour whatever the alpha, so colour and opacity are checked
    // separately. The tolerance of 0.002 leaves room for 8-bit rounding: 0.528 becomes 135 / 255,
    // about 0.5294.
    EXPECT_EQ(stops[0].second.rgb(), QColor(0xF1, 0xED, 0xF2).rgb());
    EXPECT_NEAR(stops[0].second.alphaF(), 0.528, 0.002);
    EXPECT_DOUBLE_EQ(stops[1].first, 0.76);
    EXPECT_EQ(stops[1].second.rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(stops[1].second.alphaF(), 0.84, 0.002);
    EXPECT_DOUBLE_EQ(stops[2].first, 1);
    EXPECT_EQ(stops[2].second, QColor(Qt::white));
    EXPECT_EQ(flat.gradient(), nullptr);
    EXPECT_EQ(flat.color().rgb(), QColor(0xF1, 0xED, 0xF2).rgb());
    EXPECT_NEAR(flat.color().alphaF(), 0.3, 0.002);
}

TEST(ComposerChipTest, TheLiveLineChoosesItsTextAndStyle) {
    ComposerChip chip;
    EXPECT_FALSE(chip.isTrailingHovered());
    // The steps climb the order of precedence: the placeholder shows while nothing else is set, a
    // transcript replaces it, a status message beats the transcript, and missing audio input beats
    // all three.
    chip.setListeningPlaceholder(QStringLiteral("Listening"));
    EXPECT_EQ(chip.liveText(), QStringLiteral("Listening"));
    chip.setTranscript(QStringLiteral("hello there"));
    EXPECT_EQ(chip.liveText(), QStringLiteral("hello there"));
    chip.setStatusMessage(QStringLiteral("Thinking"));
    EXPECT_EQ(chip.liveText(), QStringLiteral("Thinking"));
    // The status message changes the text but not the style; only the lack of audio input switches
    // from the gradient to the flat brush.
    EXPECT_EQ(&chip.liveTextStyle(), &ComposerChip::listeningTextStyle());
    chip.setHasAudioInput(false);
    EXPECT_EQ(chip.liveText(), QStringLiteral("No audio input"));
    EXPECT_EQ(&chip.liveTextStyle(), &ComposerChip::noAudioInputTextStyle());
    // A hover set before new text arrives must survive the update.
    chip.setTrailingHovered(true);
    chip.setTranscript(QStringLiteral("again"));
    EXPECT_TRUE(chip.isTrailingHovered());
}

TEST(ComposerChipTest, TheGradientRunsAcrossTheTextFromDimToWhite) {
    ComposerChip owner;
    auto& chip = *owner.statusLine();  // the live line alone, without the bubble
    // Full blocks give solid areas of ink, so an alpha sampled in the middle is that of the brush
    // and not of a gap between strokes.
    owner.setStatusMessage(QStringLiteral("████████████████"));
    // The line is 200 px wider than its text. Samples are placed by the bounds of the ink, so a
    // gradient stretched over the whole widget would be too dim at the right end of the text.
    chip.resize(chip.sizeHint() + QSize(200, 0));
    const QImage shown = grab(&chip);
    const QRect ink = testsupport::bounds(shown, 20);
    ASSERT_GT(ink.width(), 100);
    // Averages a 4 × 4 patch centred at the given share of the text's width.
    const auto alphaAt = [&](double share) {
        return meanColor(shown, QRect(ink.left() + int(share * ink.width()) - 2, ink.center().y() - 2, 4, 4)).alphaF();
    };
    // Near the ends the gradient has not quite reached its stops: at 0.03 the alpha is 0.528 +
    // 0.312 × 0.03 / 0.76, about 0.54, and at 0.97 about 0.98. Both lie within the tolerance.
    EXPECT_NEAR(alphaAt(0.03), 0.53, 0.06);
    EXPECT_NEAR(alphaAt(0.76), 0.84, 0.06);
    EXPECT_NEAR(alphaAt(0.97), 1.0, 0.06);
    // Without audio input the notice is flat.
    owner.setHasAudioInput(false);
    const QImage notice = grab(&chip);
    int strongest = 0;
    for (int y = 0; y < notice.height(); ++y) {
        for (int x = 0; x < notice.width(); ++x) strongest = std::max(strongest, notice.pixelColor(x, y).alpha());
    }
    // The lower limit proves that the notice is drawn at all. The upper one is 76 + 3 = 79, from
    // an alpha of 0.3 and a little rounding, so no pixel may reach the brighter gradient values.
    EXPECT_GT(strongest, 60);
    EXPECT_LE(strongest, int(0.3 * 255) + 3);
}

// ---- Fold-avoiding frame ---------------------------------------------------

TEST(FoldAvoidingFrameTest, TheContentIsAReadableCentredColumn) {
    tickerTestClock();
    struct Row {
        qreal offered;
        // Start and end of the clear stretch, not start and width; the expected placement, by
        // contrast, is position and width.
        std::optional<std::pair<qreal, qreal>> span;
        FoldAvoidingPlacement expected;
    };
    // The column is at most 500 wide and centred in what it may use: (1200 - 500) / 2 = 350. A
    // span of 100 to 400 is narrower and is filled whole; 600 to 1200 leaves 100 over, so the
    // column starts at 650. A span reaching past the offered width is cut there: 1100 to 1400 in
    // 1200 leaves 100.
    const std::vector<Row> rows = {
        {1200, std::nullopt, {350, 500}},
        {400, std::nullopt, {0, 400}},
        {500, std::nullopt, {0, 500}},
        {1200, std::pair<qreal, qreal>{100, 400}, {100, 300}},
        {1200, std::pair<qreal, qreal>{600, 1200}, {650, 500}},
        {1200, std::pair<qreal, qreal>{1100, 1400}, {1100, 100}},
        {0, std::nullopt, {0, 0}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(foldAvoidingPlacement(row.offered, 500, row.span), row.expected) << row.offered;
    }
    FoldAvoidingFrame frame(500, new QWidget);
    frame.resize(1200, 80);
    frame.show();
    // A plain resize places the content at once, with no clock step needed; only a change of the
    // clear span is animated.
    EXPECT_EQ(frame.content()->geometry(), QRect(350, 0, 500, 80));
    frame.resize(400, 80);
    EXPECT_EQ(frame.content()->geometry(), QRect(0, 0, 400, 80));
    // A span springs the content to its place.
    frame.resize(1200, 80);
    frame.setClearSpan(std::pair<qreal, qreal>{0, 300});
    // The content is on its way from 350 to 0 after 50 ms. Three seconds then give the spring
    // ample time to come to rest on whole pixels.
    advanceTicker(50ms);
    EXPECT_GT(frame.content()->x(), 0);
    EXPECT_LT(frame.content()->x(), 350);
    advanceTicker(3s);
    EXPECT_EQ(frame.content()->geometry(), QRect(0, 0, 300, 80));
    EXPECT_EQ(uic::environmentValue<VerticalBarEdgeKey>(frame.content()), std::nullopt);
}

// ---- Picture-in-picture container -------------------------------------------

struct PipProbe {
    // Shared with the container, so a test can preset a corner before construction and read what
    // was stored after a drag.
    std::shared_ptr<platform::UserDefaults> defaults;
    QPushButton* content;
    int clicks = 0;
    // Declared after the defaults and the click counter and therefore destroyed before them, so
    // nothing the container refers to goes first.
    std::unique_ptr<PictureInPictureContainer> container;
    // Artificial event time in milliseconds, moved forward only by send.
    qint64 time = 1000;

    explicit PipProbe(bool dragEnabled = true, platform::DefaultsDictionary stored = {})
        : defaults(platform::makeInMemoryUserDefaults(std::move(stored))), content(new QPushButton(QStringLiteral("cam"))) {
        tickerTestClock();
        QObject::connect(content, &QPushButton::clicked, [this] { ++clicks; });
        // The name "camera" becomes part of the storage key, pip.corner.camera. The content has an
        // ideal size of 320 × 180 and takes a quarter of the container's width: 800 × 0.25 = 200,
        // and 200 × 180 / 320 = 112.5 high.
        container = std::make_unique<PictureInPictureContainer>(defaults, "camera", PipSize{320, 180}, 0.25, dragEnabled, content);
        container->resize(800, 600);
        container->show();
    }
    void send(QEvent::Type type, QPointF global, Qt::MouseButtons buttons, qint64 after) {
        time += after;
        // Mapped afresh for each event, because a drag moves the content under the pointer and the
        // same global point then has another local position.
        const QPointF local = content->mapFromGlobal(global.toPoint());
        // Qt's convention for a move is to name no button as its cause; the held one appears only
        // in the buttons mask.
        QMouseEvent event(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        // Explicit timestamps make the speed of a drag depend on the steps given and not on how
        // fast the test runs.
        event.setTimestamp(quint64(time));
        QApplication::sendEvent(content, &event);
    }
    // A press at the content's centre, moves by `steps` (each 16 ms), a release.
    void drag(const std::vector<QPointF>& steps) {
        // The start is taken once, before the press. Each step is an offset from this point, not
        // from the step before it.
        const QPointF start = content->mapToGlobal(content->rect().center());
        send(QEvent::MouseButtonPress, start, Qt::LeftButton, 0);
        for (const QPointF& step : steps) send(QEvent::MouseMove, start + step, Qt::LeftButton, 16);
        // Released where the last move ended, with no button held any more. Without steps this is
        // a press and release on the same spot.
        send(QEvent::MouseButtonRelease, start + (steps.empty() ? QPointF() : steps.back()), Qt::NoButton, 16);
    }
    std::int64_t stored() const { return defaults->integerValue("pip.corner.camera"); }
};

TEST(PictureInPictureContainerTest, TheContentIsFittedIntoItsCorner) {
    // Corner 3 is the bottom right: 800 - 200 = 600 across and 600 - 112.5 = 487.5 down. The
    // widget itself needs whole pixels, so 487.5 becomes 488 and 112.5 becomes 113.
    PipProbe probe(true, {{"pip.corner.camera", 3}});
    EXPECT_EQ(probe.container->contentRect(), QRectF(600, 487.5, 200, 112.5));
    EXPECT_EQ(probe.content->geometry(), QRect(600, 488, 200, 113));
    // With dragging off the stored corner is ignored and the content is centred: (800 - 200) / 2 =
    // 300 and (600 - 112.5) / 2 = 243.75.
    PipProbe centred(false, {{"pip.corner.camera", 3}});
    EXPECT_EQ(centred.container->contentRect(), QRectF(300, 243.75, 200, 112.5));
    // Before its first layout the content has its ideal size.
    PictureInPictureContainer unlaid(platform::makeInMemoryUserDefaults(), "x", PipSize{320, 180}, 0.25, true, new QWidget);
    // With no width to take a quarter of, the rectangle falls back to the ideal size instead of
    // collapsing to nothing.
    unlaid.resize(0, 0);
    EXPECT_EQ(unlaid.contentRect().size(), QSizeF(320, 180));
}

TEST(PictureInPictureContainerTest, ShortPressesAreTheContentsAndNoDragIsPossibleWhenOff) {
    PipProbe probe;
    // The pointer strays by less than 8 px, which still counts as a click: the button gets it and
    // no corner is written.
    probe.drag({QPointF(4, 3), QPointF(6, 5)});
    EXPECT_EQ(probe.clicks, 1);
    EXPECT_FALSE(probe.defaults->contains("pip.corner.camera"));
    PipProbe off(false);
    const QRectF before = off.container->contentRect();
    // The same kind of movement that would start a drag leaves the rectangle alone and writes
    // nothing when dragging is off.
    off.drag({QPointF(-100, 100), QPointF(-300, 300)});
    EXPECT_EQ(off.container->contentRect(), before);
    EXPECT_FALSE(off.defaults->contains("pip.corner.camera"));
}

TEST(PictureInPictureContainerTest, AReleaseSnapsToTheCornerOfTheFlingAndGlidesThere) {
    struct Row {
        const char* name;
        std::vector<QPointF> steps;
        std::int64_t corner;
    };
    // With nothing stored the content starts top right, corner 1, centred at (700, 56.25). The
    // slow drag ends at (250, 406.25) and rests there for seven moves, so speed plays no part and
    // the nearest corner is bottom left, 2. The fling ends at (600, 156.25), still in the top
    // right quarter, but its last moves cover 40 px in 16 ms each way, which carries it to corner
    // 2.
    const std::vector<Row> rows = {
        // Slowly to the far side: the corner where it was released.
        {"slow", {QPointF(-50, 0), QPointF(-100, 0), QPointF(-150, 0), QPointF(-200, 0), QPointF(-250, 0), QPointF(-300, 0),
                  QPointF(-350, 0), QPointF(-400, 0), QPointF(-450, 350), QPointF(-450, 350), QPointF(-450, 350),
                  QPointF(-450, 350), QPointF(-450, 350), QPointF(-450, 350), QPointF(-450, 350), QPointF(-450, 350)},
         2},
        // A fast fling released on the near side still reaches the far corner.
        {"fling", {QPointF(-20, 20), QPointF(-60, 60), QPointF(-100, 100)}, 2},
        // Back where it started: the same corner, stored again.
        {"home", {QPointF(-30, 0), QPointF(-30, 0), QPointF(-30, 0), QPointF(-30, 0), QPointF(-30, 0), QPointF(-30, 0),
                  QPointF(-30, 0), QPointF(-30, 0)},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PipProbe probe;
        probe.drag(row.steps);
        // The content is a button and did receive the press, so a drag has to keep the release
        // from turning into a click.
        EXPECT_EQ(probe.clicks, 0);
        EXPECT_EQ(probe.stored(), row.corner);
        // It starts where it was released and glides to its new corner in 0.32 s.
        const QRectF released = probe.container->contentRect();
        const QPointF start = QPointF(700, 56.25) + row.steps.back();
        EXPECT_NEAR(released.center().x(), start.x(), 0.01);
        EXPECT_NEAR(released.center().y(), start.y(), 0.01);
        EXPECT_TRUE(probe.container->isGliding());
        // Slightly longer than the 0.32 s glide, so its final step is included.
        advanceTicker(330ms);
        EXPECT_FALSE(probe.container->isGliding());
        const QRectF rest = probe.container->contentRect();
        // The anchor is the centre of the content at rest in that corner: for corner 2, 100 across
        // and 600 - 56.25 = 543.75 down.
        const PipPoint anchor = pictureInPictureAnchor(*pictureInPictureCorner(row.corner), {200, 112.5}, {800, 600}, true);
        EXPECT_NEAR(rest.center().x(), anchor.x, 0.01);
        EXPECT_NEAR(rest.center().y(), anchor.y, 0.01);
    }
}

// ---- Camera surface and cutout ---------------------------------------------

TEST(CameraSurfaceTest, ThePlaceholderShowsUntilAFrameComes) {
    std::shared_ptr<camera::CameraPreviewTarget> bound;
    auto source = std::make_shared<camera::DefaultCameraPreviewSource>([&](std::shared_ptr<camera::CameraPreviewTarget> target) { bound = target; });
    CameraPreviewSurface surface(source, std::nullopt);
    surface.resize(160, 90);
    surface.show();
    // The source's callback receives the preview target, so a filled pointer shows that the
    // surface has attached itself to the source by now.
    ASSERT_TRUE(bound);
    const QImage before = grab(&surface);
    // The placeholder runs from a lighter top left to a darker bottom right, sampled just inside
    // both corners.
    EXPECT_NEAR(before.pixelColor(1, 1).redF(), 0.30, 0.02);
    EXPECT_NEAR(before.pixelColor(158, 88).redF(), 0.12, 0.02);
    EXPECT_EQ(before.pixelColor(1, 1).alpha(), 255);
    // The symbol: lighter than the gradient at the centre.
    EXPECT_GT(meanColor(before, QRect(70, 35, 20, 20)).redF(), before.pixelColor(80, 20).redF() + 0.02);
    EXPECT_TRUE(surface.preview()->frame().isNull());

    // A square frame on a 160 × 90 surface is the telling case: filling scales it to 160 × 160 and
    // crops the height, whereas fitting it whole would leave 35 px of placeholder on either side.
    QImage frame(64, 64, QImage::Format_RGB32);
    frame.fill(QColor(0, 200, 0));
    surface.preview()->setFrame(frame);
    QCoreApplication::processEvents();
    const QImage after = grab(&surface);
    // Aspect fill: the square frame covers the whole wide surface.
    for (const QPoint at : {QPoint(1, 1), QPoint(158, 88), QPoint(80, 45)}) {
        EXPECT_GT(after.pixelColor(at).green(), 190) << at.x();
        EXPECT_LT(after.pixelColor(at).red(), 10) << at.x();
    }
}

TEST(CameraSurfaceTest, AnAspectRatioFitsTheSurfaceIntoItsSpace) {
    // The full width is used and the height follows: 300 × 9 / 16 = 168.75, with (300 - 168.75) /
    // 2 = 65.625 above. No ratio, or a ratio of zero, yields the whole space, which also avoids a
    // division by zero.
    EXPECT_EQ(aspectFitRect(QRectF(0, 0, 300, 300), 16.0 / 9), QRectF(0, 65.625, 300, 168.75));
    EXPECT_EQ(aspectFitRect(QRectF(0, 0, 300, 300), std::nullopt), QRectF(0, 0, 300, 300));
    EXPECT_EQ(aspectFitRect(QRectF(0, 0, 300, 300), 0.0), QRectF(0, 0, 300, 300));
    CameraPreviewSurface surface(std::make_shared<camera::DefaultCameraPreviewSource>(nullptr), 16.0 / 9);
    surface.resize(300, 300);
    surface.show();
    // The preview widget covers every pixel the fitted rectangle touches: 65.625 goes down to 65
    // and the bottom, 234.375, up to 235, which makes it 170 high.
    EXPECT_EQ(surface.preview()->geometry(), QRect(0, 65, 300, 170));
    const QImage shown = grab(&surface);
    // Outside the fitted area the surface paints nothing, so what lies behind it stays visible.
    EXPECT_EQ(shown.pixelColor(150, 10).alpha(), 0);
    EXPECT_EQ(shown.pixelColor(150, 100).alpha(), 255);
}

TEST(SelectionCutoutTest, TheRingLiesTwoToSixPixelsOutsideTheRegion) {
    struct Row {
        const char* name;
        QRectF rect;
        double dim;
        int offset;  // from the region's left edge, at its middle height
        bool dimmed;
        bool ring;
    };
    const QRectF region(60, 40, 80, 60);
    // The region's left edge is at x = 60. Offset -1 samples the gap between region and ring, -4
    // the middle of the ring, and -8 the area past its outer edge at 6 px. The last two rows show
    // that the ring does not depend on the dimming.
    const std::vector<Row> rows = {
        {"inside", region, 0.5, 10, false, false},
        {"gap", region, 0.5, -1, true, false},
        {"ring", region, 0.5, -4, false, true},
        {"beyond", region, 0.5, -8, true, false},
        {"no dim, ring", region, 0, -4, false, true},
        {"no dim, beyond", region, 0, -8, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SelectionCutout cutout(row.rect, row.dim, 12, Qt::white, 4);
        cutout.resize(200, 140);
        const QImage shown = grab(&cutout);
        const QColor at = shown.pixelColor(int(region.left()) + row.offset, int(region.center().y()));
        if (row.ring) {
            EXPECT_GT(at.alpha(), 240);
            EXPECT_GT(at.lightness(), 240);
        } else {
            EXPECT_NEAR(at.alphaF(), row.dimmed ? row.dim : 0.0, 0.02);
        }
    }
    SelectionCutout cutout(region, 0.5, 12, Qt::white, 4);
    // The ring runs 4 px outside the region, so its corner radius grows by the same amount, 12 + 4
    // = 16, which keeps it parallel to the region's rounded corners.
    EXPECT_DOUBLE_EQ(cutout.ringCornerRadius(), 16);
    EXPECT_EQ(cutout.ringPath().boundingRect(), region.adjusted(-4, -4, 4, 4));
    // A region wholly outside dims everything.
    SelectionCutout outside(QRectF(500, 500, 40, 40), 0.4, 12, Qt::white, 4);
    outside.resize(200, 140);
    const QImage dimmed = grab(&outside);
    for (const QPoint at : {QPoint(0, 0), QPoint(100, 70), QPoint(199, 139)}) EXPECT_NEAR(dimmed.pixelColor(at).alphaF(), 0.4, 0.02);
}

TEST(ContainerBackgroundTest, AThinMaterialWithAFaintHairline) {
    auto* background = containerBackground(new QWidget, [](const QRectF& r) { return uic::roundedRectangle(r, 12); });
    // The background has no parent, so the test owns it and frees it together with its content.
    std::unique_ptr<QWidget> owner(background);
    background->resize(100, 60);
    EXPECT_EQ(background->borderColor().rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(background->borderColor().alphaF(), 0.08, 0.002);
    const QImage shown = grab(background);
    EXPECT_GT(shown.pixelColor(50, 30).alpha(), 100);
    // The corner pixel lies outside the 12-px rounding, so the material must be clipped to the
    // given shape and not fill the widget.
    EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0);
}

// ---- Bubbles and vignette --------------------------------------------------

TEST(ThoughtBubbleTest, TailCirclesShrinkUnderThirtyEightPixels) {
    struct Row {
        qreal height;
        qreal big;
        qreal small;
    };
    // The circles scale with height / 38 up to a limit of 1: 76 keeps the full 11 and 8, while 19
    // halves them to 5.5 and 4.
    for (const Row& row : std::vector<Row>{{38, 11, 8}, {76, 11, 8}, {19, 5.5, 4}}) {
        const QPainterPath shape = thoughtBubbleShape(QRectF(0, 0, 200, row.height));
        const QRectF bounds = shape.boundingRect();
        // Recovers the scale from the small circle's size, so one set of formulas serves every
        // row. At a height of 19 the scale is 0.5, and the shape reaches 1.5 to the left and 2.7
        // below the body.
        const qreal s = row.small / 8;
        // The small circle pokes 3 s out to the left; the big one hangs 2.2 s, the small 5.4 s below.
        EXPECT_NEAR(bounds.left(), -3 * s, 0.05) << row.height;
        EXPECT_NEAR(bounds.bottom(), row.height + 5.4 * s, 0.05) << row.height;
        // Each probe point sits 0.3 above the lowest point of its circle, which pins down the
        // circle's position and not just the overall bounds.
        EXPECT_TRUE(shape.contains(QPointF(6 * s + row.big / 2, row.height + 2.2 * s - 0.3))) << row.height;
        EXPECT_TRUE(shape.contains(QPointF(-3 * s + row.small / 2, row.height + 5.4 * s - 0.3))) << row.height;
        // Where the big circle overlaps the body the fill is still the bubble's.
        EXPECT_TRUE(shape.contains(QPointF(11.5 * s, row.height - 3.3 * s))) << row.height;
        EXPECT_TRUE(shape.contains(QPointF(-3 * s + row.small / 2, row.height - 0.5 * s))) << row.height;
    }
    // 19 high: fully rounded ends (radius 9.5), so the top-right corner is empty.
    const QPainterPath low = thoughtBubbleShape(QRectF(0, 0, 200, 19));
    // The end's arc is centred at (190.5, 9.5). This point is about 11.7 away and so outside the
    // radius of 9.5, while the next one is 8 away and inside.
    EXPECT_FALSE(low.contains(QPointF(199, 1.5)));
    EXPECT_TRUE(low.contains(QPointF(190.5, 1.5)));
}

TEST(ThoughtBubbleTest, TheBubbleHugsItsContentUpToItsMaximumWidth) {
    auto* shortText = new QLabel(QStringLiteral("Hi"));
    ThoughtBubble hugging(240, ThoughtBubbleTail::bottom, shortText);
    // The bubble adds no width of its own: neither an open offer nor a generous one makes it wider
    // than the label wants to be.
    const qreal ideal = shortText->sizeHint().width();
    EXPECT_DOUBLE_EQ(hugging.bubbleSize(std::nullopt).width(), ideal);
    EXPECT_DOUBLE_EQ(hugging.bubbleSize(500).width(), ideal);

    auto* longText = new QLabel(QStringLiteral("A thought that goes on and on, far longer than one line of the bubble can hold"));
    longText->setWordWrap(true);
    ThoughtBubble wrapping(160, ThoughtBubbleTail::bottom, longText);
    const QSizeF capped = wrapping.bubbleSize(500);
    // A wrapping label may ask for less than the maximum, depending on the font, so the expected
    // width is the smaller of the two.
    EXPECT_DOUBLE_EQ(capped.width(), std::min<qreal>(160, longText->sizeHint().width()));
    EXPECT_DOUBLE_EQ(wrapping.bubbleSize(std::nullopt).width(), capped.width());
    // More than one and a half line heights means that the text really wrapped onto a second line.
    EXPECT_GT(capped.height(), QFontMetrics(longText->font()).height() * 1.5);
    // An offer below the maximum wins over it, and the narrower column needs more lines, so the
    // height must grow.
    EXPECT_DOUBLE_EQ(wrapping.bubbleSize(100).width(), 100);
    EXPECT_GT(wrapping.bubbleSize(100).height(), capped.height());
}

TEST(ThoughtBubbleTest, ATopTailMirrorsTheShapeButTheShadowStillFallsDown) {
    // Renders one bubble and returns the picture with the body's rectangle; the widget itself is
    // gone afterwards. The content is empty, so the sampled pixels belong to the bubble and its
    // shadow alone.
    const auto picture = [](ThoughtBubbleTail tail) {
        auto bubble = std::make_unique<ThoughtBubble>(200, tail, new QWidget);
        bubble->content()->setFixedSize(120, 40);
        bubble->resize(bubble->sizeHint());
        return std::make_pair(grab(bubble.get()), bubble->bubbleRect());
    };
    const auto [bottom, rect] = picture(ThoughtBubbleTail::bottom);
    const auto [top, same] = picture(ThoughtBubbleTail::top);
    // The sample points come from one rectangle and are used on both pictures, so the body must
    // lie in the same place whichever side the tail is on.
    ASSERT_EQ(rect, same);
    // The small circle: below the leading end, or above it.
    const QPoint below = (rect.bottomLeft() + QPointF(1, 4)).toPoint();
    const QPoint above = (rect.topLeft() + QPointF(1, -4)).toPoint();
    EXPECT_GT(bottom.pixelColor(below).lightness(), 200);
    EXPECT_GT(top.pixelColor(above).lightness(), 200);
    // With the tail on top only shadow is left at the lower spot, so it must be dark there.
    EXPECT_LT(top.pixelColor(below).lightness(), 100);
    // The shadow: darker below the bubble than above it, either way.
    const int x = int(rect.center().x());
    for (const QImage* image : {&bottom, &top}) {
        // Taken at the middle of the body and 10 px away from it, beyond the reach of the tail, so
        // only the shadow is compared.
        EXPECT_GT(image->pixelColor(x, int(rect.bottom()) + 10).alpha(), image->pixelColor(x, int(rect.top()) - 10).alpha());
    }
}

TEST(BubbleShadowTest, TheSlabAndItsMargins) {
    auto* content = new QWidget;
    content->setFixedSize(200, 100);
    BubbleShadow shadow(content);
    // The margins are 20 px on each side, 8 above and 32 below, leaving more room where the shadow
    // falls: 200 + 40 and 100 + 40.
    EXPECT_EQ(shadow.sizeHint(), QSize(240, 140));
    shadow.resize(shadow.sizeHint());
    shadow.show();
    EXPECT_EQ(content->geometry(), QRect(20, 8, 200, 100));
    // The slab is the content's rectangle drawn in by 7 px on every side and moved down by 10: x =
    // 20 + 7, y = 8 + 7 + 10. Its lower edge at 111 thus shows 3 px below the content, which ends
    // at 108.
    EXPECT_EQ(shadow.slabRect(), QRectF(27, 25, 186, 86));
    const QImage shown = grab(&shadow);
    EXPECT_GT(shown.pixelColor(120, 100).alpha(), 100);
    // Both points lie outside the slab, 9 px below and 21 px above it, so the shadow has to be
    // stronger underneath.
    EXPECT_GT(shown.pixelColor(120, 120).alpha(), shown.pixelColor(120, 4).alpha());
}

TEST(VignetteTest, DarkensTheEdgesAndLetsClicksThrough) {
    QWidget host;
    host.resize(300, 200);
    auto* button = new QPushButton(QStringLiteral("under"), &host);
    button->setGeometry(0, 0, 300, 200);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    auto* vignette = new VignetteOverlay(&host);
    vignette->setGeometry(host.rect());
    vignette->raise();
    // childAt passes over widgets that are transparent to the mouse, so it finds the button
    // although the vignette has been raised above it.
    EXPECT_EQ(host.childAt(150, 100), button);
    // A second overlay without a parent is rendered on its own, so the button does not get into
    // the alpha values.
    auto* other = new VignetteOverlay;
    std::unique_ptr<QWidget> owner(other);
    other->resize(300, 200);
    const QImage shown = grab(other);
    // The centre stays untouched, the middle of the left edge is visibly darkened and the corner
    // more so, yet no further than an alpha of 0.45: 114 plus 2 for rounding.
    EXPECT_EQ(shown.pixelColor(150, 100).alpha(), 0);
    EXPECT_GT(shown.pixelColor(1, 1).alpha(), shown.pixelColor(1, 100).alpha());
    EXPECT_GT(shown.pixelColor(1, 100).alpha(), 20);
    EXPECT_LT(shown.pixelColor(1, 1).alpha(), int(0.45 * 255) + 2);
}

}  // namespace
}  // namespace lumora::ui
