/*
 * Follows a text surface from its first paint to the finished draw-in, with time and scheduling in
 * the test's hands. A paint sends a frame, running the manual executor lets the surface's task
 * accept it, and moving the test clock drives the player. The usual order is therefore make, show,
 * paint, advance. The tests then change the text, the animation or the visibility before, during
 * or after the draw-in and check whether the player waits, plays on, finishes or stays as it is.
 * The last test checks layout with a line limit, without a surface.
 */
#include "Markup/widgets/MarkupSurface.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include <QImage>
#include <QTextLayout>

#include "ConcurrencyKit/Executor.h"
#include "Markup/widgets/tests/LayoutTesting.h"
#include "MarkupParser/Parser.h"

namespace lumora::markup {
namespace {

namespace ck = concurrencykit;
using namespace std::chrono_literals;

const char* const kFirst = testing::kFourMarks;
// Two marks where the first text has four, so the frames differ in duration and a test can tell by
// it which one was played.
const char* const kSecond =
    "Then <span class=\"mark-selection\">it rained</span> on the <span class=\"mark-marker\">long way home</span>";

// Half a second of delay, then 200 ms per 100 points of stroke.
const Animation kHalfSecond = Animation::easeInOut(500ms, 200ms);

// The surface on a manual main executor and a test clock: the draw-in moves
// only when the test moves the clock, and paints happen when it paints.
class MarkupSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The main executor is shared by the whole process, so the earlier one is kept and put
        // back in TearDown.
        previous_ = ck::mainExecutor();
        ck::setMainExecutor(main_);
    }
    void TearDown() override {
        // The order matters: the surface goes first, then its ending task gets to run out on
        // main_, and only then does the earlier executor return.
        surface_.reset();
        main_->runUntilIdle();
        ck::setMainExecutor(previous_);
    }

    static TextStyling styling(const char* markup) {
        return TextStyling::make(markupparser::Parser().parse(markup), theme());
    }
    static const ThemePresentation& theme() { return testing::markedTheme(); }

    // Sets everything up before the surface is shown, so that its task starts with the final
    // theme, text and animation and measures the delay on the test clock.
    MarkupSurface& make(const char* markup, Animation animation) {
        surface_ = std::make_unique<MarkupSurface>();
        surface_->setClock(clock_);
        surface_->setBaseFont(testing::baseFont());
        surface_->setForeground(Qt::white);
        surface_->setTheme(theme());
        surface_->setContent(styling(markup));
        surface_->setAnimation(animation);
        surface_->resize(360, 100);
        return *surface_;
    }
    void show() {
        surface_->show();
        main_->runUntilIdle();
    }
    // One paint, then the task's answer to the frame it sent.
    QImage paint() {
        QImage image(surface_->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(40, 36, 48));
        surface_->render(&image);
        main_->runUntilIdle();
        return image;
    }
    // In player ticks, painting after each as the screen would.
    void advance(ck::Clock::Duration by) {
        // The end is fixed up front and the last step is cut to what remains, so the clock stops
        // exactly there even when `by` is not a multiple of the tick.
        const auto end = clock_->now() + by;
        while (clock_->now() < end) {
            clock_->advance(std::min<ck::Clock::Duration>(AnimationPlayer::kTick, end - clock_->now()));
            // Runs the player's work before the paint, so that the picture shows the new elapsed
            // time.
            main_->runUntilIdle();
            paint();
        }
    }
    const AnimationPlayer& player() const { return surface_->player(); }

    std::shared_ptr<ck::ManualExecutor> main_ = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<ck::Executor> previous_;
    std::shared_ptr<ck::TestClock> clock_ = std::make_shared<ck::TestClock>();
    std::unique_ptr<MarkupSurface> surface_;
};

TEST_F(MarkupSurfaceTest, WaitsForTheDelayThenPlaysTheNewestFrameOnce) {
    make(kFirst, kHalfSecond);
    show();
    EXPECT_TRUE(surface_->isTaskRunning());
    EXPECT_FALSE(surface_->receivedFrame());
    paint();
    ASSERT_TRUE(surface_->receivedFrame());
    // Kept for its address, which shows later whether the surface still holds this frame or has
    // taken another.
    const DrawingFrame* accepted = &surface_->acceptedFrame();
    const double duration = accepted->duration();
    // Long enough that the draw-in is still running at the check below: 480 + 100 = 580 ms is 80
    // ms past the delay.
    ASSERT_GT(duration, 0.3);

    // Waiting: nothing moves before the delay has passed.
    advance(480ms);
    EXPECT_FALSE(player().hasStarted());
    EXPECT_EQ(player().elapsed(), 0);
    // Redraws of unchanged content send nothing new.
    EXPECT_EQ(&surface_->acceptedFrame(), accepted);

    // Playing.
    advance(100ms);
    EXPECT_TRUE(player().hasStarted());
    EXPECT_FALSE(player().hasFinished());
    EXPECT_GT(player().elapsed(), 0);
    EXPECT_LT(player().elapsed(), duration);

    // Finished, at exactly the frame's duration, and never replayed.
    advance(std::chrono::duration_cast<ck::Clock::Duration>(std::chrono::duration<double>(duration)));
    EXPECT_TRUE(player().hasFinished());
    EXPECT_EQ(player().elapsed(), duration);
    advance(2s);
    EXPECT_EQ(player().elapsed(), duration);
    EXPECT_EQ(&surface_->acceptedFrame(), accepted);
}

TEST_F(MarkupSurfaceTest, ADisabledAnimationShowsEveryMarkCompleteAndRunsNoPlayer) {
    make(kFirst, kHalfSecond);
    show();
    paint();
    advance(3s);
    ASSERT_TRUE(player().hasFinished());
    const QImage drawnIn = paint();

    surface_.reset();
    make(kFirst, Animation::disabled());
    show();
    const QImage first = paint();
    EXPECT_TRUE(surface_->receivedFrame());
    EXPECT_FALSE(player().hasStarted());
    advance(3s);
    EXPECT_FALSE(player().hasStarted());
    // The first paint already shows what the finished draw-in shows (the
    // strokes' timing differs, which moves a rounding by a level at most).
    ASSERT_EQ(first.size(), drawnIn.size());
    int largest = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QColor a = first.pixelColor(x, y);
            const QColor b = drawnIn.pixelColor(x, y);
            largest = std::max({largest, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                std::abs(a.blue() - b.blue())});
        }
    }
    EXPECT_LE(largest, 2);
}

TEST_F(MarkupSurfaceTest, ANegativeDelayPlaysAtOnce) {
    // The delay is already over when the frame arrives, so the player starts within the paint. The
    // clock has not moved yet, hence an elapsed time of 0.
    make(kFirst, Animation::easeInOut(-1s, 200ms));
    show();
    paint();
    EXPECT_TRUE(player().hasStarted());
    EXPECT_EQ(player().elapsed(), 0);
    advance(32ms);
    EXPECT_GT(player().elapsed(), 0);
}

TEST_F(MarkupSurfaceTest, TheFirstFrameIsAcceptedEvenWhenItIsTheEmptyOne) {
    // Made without theme, text or animation, so the first frame has the same content as the empty
    // one. It must still count as received.
    surface_ = std::make_unique<MarkupSurface>();
    surface_->resize(100, 40);
    show();
    paint();
    EXPECT_TRUE(surface_->receivedFrame());
    EXPECT_TRUE(surface_->acceptedFrame().fragments().empty());
    EXPECT_EQ(surface_->acceptedFrame().duration(), 0);
}

TEST_F(MarkupSurfaceTest, TextChangedDuringTheDelayDrawsTheNewTextIn) {
    make(kFirst, kHalfSecond);
    show();
    paint();
    advance(200ms);
    const double firstDuration = surface_->acceptedFrame().duration();

    surface_->setContent(styling(kSecond));
    paint();
    const double secondDuration = surface_->acceptedFrame().duration();
    ASSERT_NE(secondDuration, firstDuration);
    EXPECT_FALSE(player().hasStarted());

    // The delay goes on from the first frame: 200 + 400 = 600 ms is past the 500 ms. Had the new
    // text restarted it, only 400 ms would have passed and nothing would have started.
    advance(400ms);
    EXPECT_TRUE(player().hasStarted());
    EXPECT_FALSE(player().hasFinished());
    advance(3s);
    EXPECT_TRUE(player().hasFinished());
    // The length played is that of the newest frame, not of the one that began the delay.
    EXPECT_EQ(player().elapsed(), secondDuration);
}

TEST_F(MarkupSurfaceTest, TextChangedWhileDrawingInShowsTheNewTextComplete) {
    make(kFirst, kHalfSecond);
    show();
    paint();
    // 700 - 500 = 200 ms into the draw-in, which takes more than 300 ms for this text.
    advance(700ms);
    ASSERT_TRUE(player().hasStarted());
    ASSERT_FALSE(player().hasFinished());

    surface_->setContent(styling(kSecond));
    paint();
    EXPECT_TRUE(player().hasFinished());
    // The player jumps to the end of the new frame, so the new text is not shown half drawn.
    EXPECT_EQ(player().elapsed(), surface_->acceptedFrame().duration());
    advance(3s);
    EXPECT_EQ(player().elapsed(), surface_->acceptedFrame().duration());
}

TEST_F(MarkupSurfaceTest, TextChangedAfterTheDrawInShowsCompleteWithoutANewOne) {
    make(kFirst, kHalfSecond);
    show();
    paint();
    advance(4s);
    ASSERT_TRUE(player().hasFinished());
    const double elapsed = player().elapsed();

    surface_->setContent(styling(kSecond));
    paint();
    advance(2s);
    EXPECT_TRUE(player().hasFinished());
    // A finished player is left alone: elapsed keeps the first frame's duration while the accepted
    // frame has its own. After a late change the two need not agree.
    EXPECT_EQ(player().elapsed(), elapsed);
    EXPECT_NE(surface_->acceptedFrame().duration(), elapsed);
}

TEST_F(MarkupSurfaceTest, ReduceMotionMidDrawInFinishesItAndTurningItOffDoesNotReplay) {
    make(kFirst, kHalfSecond);
    show();
    paint();
    advance(700ms);
    ASSERT_TRUE(player().hasStarted());
    ASSERT_FALSE(player().hasFinished());

    // Finished at the duration of the frame accepted when the task ended.
    const double duration = surface_->acceptedFrame().duration();
    surface_->setAnimation(Animation::disabled());
    // No paint comes in between, so it is the end of the old task that finishes the player and not
    // a new frame.
    main_->runUntilIdle();
    EXPECT_TRUE(player().hasFinished());
    EXPECT_EQ(player().elapsed(), duration);
    // A task runs for the disabled animation too, so later frames are still accepted.
    EXPECT_TRUE(surface_->isTaskRunning());
    paint();

    surface_->setAnimation(kHalfSecond);
    main_->runUntilIdle();
    paint();
    advance(2s);
    EXPECT_TRUE(player().hasFinished());
    // Turning the animation on again leaves the finished player where it was.
    EXPECT_EQ(player().elapsed(), duration);
}

TEST_F(MarkupSurfaceTest, ASurfaceFirstShownStaticDrawsInOnceTheAnimationTurnsOn) {
    make(kFirst, Animation::disabled());
    show();
    paint();
    advance(1s);
    // Showing the marks complete does not use up the draw-in; the player has simply not started.
    ASSERT_FALSE(player().hasStarted());

    surface_->setAnimation(kHalfSecond);
    main_->runUntilIdle();
    paint();
    // 100 ms past the delay, which counts from when the animation was turned on and not from the
    // first paint.
    advance(600ms);
    EXPECT_TRUE(player().hasStarted());
    EXPECT_FALSE(player().hasFinished());
}

TEST_F(MarkupSurfaceTest, HidingFinishesTheDrawInAndLaterFramesGoNowhere) {
    make(kFirst, kHalfSecond);
    show();
    paint();
    advance(700ms);
    ASSERT_FALSE(player().hasFinished());

    surface_->hide();
    main_->runUntilIdle();
    EXPECT_FALSE(surface_->isTaskRunning());
    EXPECT_TRUE(player().hasFinished());
    EXPECT_EQ(player().elapsed(), surface_->acceptedFrame().duration());

    const DrawingFrame* accepted = &surface_->acceptedFrame();
    surface_->setContent(styling(kSecond));
    // render() still paints the hidden surface, but with no task running the new frame is not
    // accepted and the old one stays.
    paint();
    EXPECT_EQ(&surface_->acceptedFrame(), accepted);
    // The player must not leave a timer waiting on the clock once its task has ended.
    EXPECT_EQ(clock_->pendingTimers(), 0U);
}

TEST_F(MarkupSurfaceTest, DestroyedWhileDrawingInLeavesNothingRunning) {
    make(kFirst, kHalfSecond);
    show();
    paint();
    advance(700ms);
    surface_.reset();
    // Lets the ended task run out; the extra second after it would wake a timer that had been left
    // behind.
    main_->runUntilIdle();
    clock_->advance(1s);
    main_->runUntilIdle();
    EXPECT_EQ(clock_->pendingTimers(), 0U);
    EXPECT_EQ(main_->pendingJobs(), 0U);
}

// The elided text keeps whole characters, ends in the ellipsis and fits.
TEST(MarkupLayoutTest, ALineLimitElidesTheLastLine) {
    const StyledText styled = rules::styledText(
        TextStyling::make(markupparser::Parser().parse(
                              "A long day by the <span class=\"mark-marker\">river</span> with friends, "
                              "bread, cheese and a thermos of tea, until the light went amber and cold."),
                          ThemePresentation(markupstyles::Theme::builtInDefault()))
            .text,
        testing::baseFont());
    struct Case {
        int limit;
        bool elided;
    };
    // 0 means no limit, and 20 is more lines than the text needs, so both keep the whole text. 1
    // and 2 are too few and cut it.
    for (const Case c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{20, false}}) {
        const LaidOutText text = layOutText(styled, testing::baseFont(), 200, c.limit);
        ASSERT_TRUE(text.layout);
        if (!c.elided) {
            EXPECT_EQ(text.shown.text, styled.text) << c.limit;
            continue;
        }
        EXPECT_EQ(text.layout->lineCount(), c.limit);
        ASSERT_TRUE(text.shown.text.endsWith(QStringLiteral("…"))) << text.shown.text.toStdString();
        // The ellipsis is a single QChar, so chopping one leaves exactly the text that was kept.
        const QString kept = text.shown.text.chopped(1);
        EXPECT_TRUE(styled.text.startsWith(kept));
        EXPECT_FALSE(kept.endsWith(QLatin1Char(' ')));
        const QTextLine last = text.layout->lineAt(c.limit - 1);
        // The height ends at the bottom of the last line shown, so lines that were cut take up no
        // space.
        EXPECT_DOUBLE_EQ(text.height, last.y() + last.height());
        // Mark ranges are cut along with the text; none may reach the ellipsis or point past the
        // kept characters.
        for (const auto& range : text.shown.marks) EXPECT_LE(range.start + range.length, kept.size());
    }
}

}  // namespace
}  // namespace lumora::markup
