/*
 * Exercises the diary widgets as live Qt widgets: a test builds and shows them, finds the parts of
 * a card by C++ type, sends mouse clicks, and reads back counters, geometry, accessibility state
 * or grabbed pixels. Tests with animation install the test ticker clock before building widgets,
 * and those that follow an animation advance it by hand instead of waiting. Reduce motion is an
 * environment value set on a window, which the widgets inside it pick up, also when it changes
 * later.
 */
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "Foundation/ISO8601.h"
#include "ImagePipeline/ImageRequest.h"
#include "Markup/widgets/Markup.h"
#include "Markup/widgets/MarkupSurface.h"
#include "MarkupParser/Parser.h"
#include "DiaryViews/widgets/DiaryCardView.h"
#include "DiaryViews/widgets/DiaryDoodles.h"
#include "DiaryViews/DiaryEntryBounds.h"
#include "DiaryViews/widgets/DiaryEntryViews.h"
#include "DiaryViews/widgets/DiaryRevealButton.h"
#include "DiaryViews/DiaryViewValues.h"
#include "UI/Palette.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UIComponents/testing/TickerTestClock.h"
#include "UIComponents/widgets/AccessibilityHidden.h"
#include "UIComponents/widgets/Environment.h"

namespace lumora::ui {
namespace {

using characterdiary::DiaryEntry;
using testsupport::grab;
using testsupport::meanColor;
using uicomponents::testing::tickerTestClock;

// The body is long enough to need more than four lines in a card 360 wide, which the test of the
// open card relies on to see an ellipsis. The title carries a markup span, and both texts go
// through the real parser.
DiaryEntry diaryEntry(DiaryEntry::Access access, std::optional<std::string> imageURL = std::nullopt,
                      std::string id = "entry-1") {
    markupparser::Parser parser;
    return DiaryEntry{std::move(id),
                      *platform::parseISO8601DateTime("2025-03-04T18:00:00Z"),
                      parser.parse("A walk by the <span class=\"mark-marker\">river</span>"),
                      parser.parse("We walked until the light went amber. The water was cold and loud, the path "
                                   "muddy, and the bread we brought was gone before the bridge. Then it rained, and "
                                   "we ran the whole way home laughing at nothing in particular, soaked through."),
                      std::move(imageURL),
                      characterdiary::DiaryEmotion::love,
                      access};
}

// Children of a type by its C++ type (these widgets declare no Q_OBJECT, so
// Qt's own lookup would match any widget).
template <class T>
std::vector<T*> childrenOf(const QWidget& widget) {
    std::vector<T*> found;
    // The search covers all descendants, not just direct children, so parts nested deep in a card
    // are found.
    for (QWidget* child : widget.findChildren<QWidget*>()) {
        if (auto* typed = dynamic_cast<T*>(child)) found.push_back(typed);
    }
    return found;
}
template <class T>
T* childOf(const QWidget& widget) {
    const auto found = childrenOf<T>(widget);
    return found.empty() ? nullptr : found.front();
}

bool accessibleInvisible(QWidget* widget) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(widget);
    // Without an accessible interface the answer is false, so such a widget fails the check
    // instead of passing as hidden. Qt owns the interface, so it is not deleted here.
    return interface != nullptr && interface->state().invisible;
}

// The face is told apart as the first button that is not the reveal button, so a further button in
// the card could be picked instead.
QAbstractButton* faceOf(const DiaryCardView& card) {
    for (auto* button : childrenOf<QAbstractButton>(card)) {
        if (dynamic_cast<DiaryRevealButton*>(button) == nullptr) return button;
    }
    return nullptr;
}

void setReduceMotion(QWidget* widget, bool on) {
    uicomponents::setEnvironmentValue<uicomponents::ReduceMotionKey>(widget, on);
}

struct Recorded {
    int reveals = 0;
    int opens = 0;
};

// The callbacks hold a reference to the counters, so the counters must outlive the card; declaring
// them before the card gives that order. The height comes from the card's own answer for a width
// of 360, and events are processed so that pending layout and show events are handled before the
// test looks.
std::unique_ptr<DiaryCardView> card(Recorded& recorded, DiaryEntry entry, bool doodles,
                                    DiaryCardView::Style style = DiaryCardView::Style::regular) {
    auto view = std::make_unique<DiaryCardView>(
        std::move(entry), "Ivy", doodles, style, [&recorded] { ++recorded.reveals; }, [&recorded] { ++recorded.opens; });
    view->resize(360, view->heightForWidth(360));
    view->show();
    QApplication::processEvents();
    return view;
}

TEST(DiaryRevealButtonTest, IsAFortyFourPointPillWithTheBadgeOverhangingItsCorner) {
    tickerTestClock();
    int pressed = 0;
    QWidget container;
    container.resize(600, 300);
    auto* button = new DiaryRevealButton([&pressed] { ++pressed; }, &container);
    button->setGeometry(0, 0, 600, 300);  // a large container changes nothing
    container.show();
    EXPECT_EQ(button->pillRect().height(), DiaryRevealButton::kHeight);
    const QRectF pill = button->pillRect();
    const QRectF badge = button->badgeRect();
    EXPECT_LT(badge.top(), pill.top());
    EXPECT_GT(badge.right(), pill.right());
    EXPECT_EQ(button->sizeHint().height() - DiaryRevealButton::kHeight, 18);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Reveal"));
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->role(), QAccessible::Button);

    // The button widget fills the whole container, so the two clicks show that the press is
    // decided by the pill and not by the widget's rectangle.
    QTest::mouseClick(button, Qt::LeftButton, {}, pill.center().toPoint());
    EXPECT_EQ(pressed, 1);
    // Outside the pill (its corner, the badge's room) is no press.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(pressed, 1);

    // The badge is drawn over the outline, in the accent colour.
    const QImage image = grab(button);
    // Sampling 4 inside the badge keeps its edge out of the mean. The alpha check rules out a mean
    // taken from empty pixels.
    const QColor mean = meanColor(image, badge.adjusted(4, 4, -4, -4).toAlignedRect());
    EXPECT_GT(mean.greenF(), 0.5);
    EXPECT_GT(mean.alphaF(), 0.5);
}

TEST(DiaryNewEntryLabelTest, KeepsItsSizeInANarrowContainerAndIsSkippedByScreenReaders) {
    QWidget container;
    // The container is far smaller than the label, which must take its size from its own hint and
    // not be squeezed.
    container.resize(10, 10);
    QFont font;
    font.setPixelSize(20);
    container.setFont(font);
    auto* label = new DiaryNewEntryLabel(&container);
    container.show();
    label->adjustSize();
    EXPECT_GT(label->width(), 30);
    EXPECT_EQ(label->size(), label->sizeHint());
    EXPECT_TRUE(accessibleInvisible(label));
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents) || label->focusPolicy() == Qt::NoFocus);
}

TEST(DiaryDoodleTest, TheLightningFollowsTheClockAndStandsStillUnderReducedMotion) {
    tickerTestClock();
    QWidget window;
    window.resize(600, 400);
    auto* first = new DiaryLightningDoodle(true, &window);
    auto* second = new DiaryLightningDoodle(true, &window);
    auto* arrow = new DiaryArrowDoodle(true, &window);
    // The list type is spelled out because the three pointers differ in type and could not be
    // deduced.
    for (DiaryDoodle* doodle : std::initializer_list<DiaryDoodle*>{first, second, arrow}) {
        doodle->setGeometry(window.rect());
        // 1.25 s past a whole second of the reference clock.
        doodle->setTimeSource([] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(978307200 + 1000)) +
                   std::chrono::milliseconds(1250);
        });
    }
    window.show();
    // 1.25 s at 12 steps a second is step 15, and 15 modulo 6 poses is 3. Whole seconds drop out,
    // as each adds 12 steps, two full rounds.
    EXPECT_EQ(first->pose(), 3);
    EXPECT_EQ(second->pose(), first->pose());
    EXPECT_TRUE(first->isTicking());
    EXPECT_NE(arrow->offset(), 0);
    // 250 wide and centred, however large the space.
    EXPECT_EQ(first->drawingRect().width(), DiaryLightningDoodle::kWidth);
    EXPECT_EQ(first->drawingRect().center(), QRectF(window.rect()).center());
    EXPECT_TRUE(first->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(accessibleInvisible(first));

    // Set on the window after the doodles are running: they have to react at once.
    setReduceMotion(&window, true);
    EXPECT_EQ(first->pose(), 0);
    EXPECT_EQ(arrow->offset(), 0);
    // Switching animation off and on again must not restart the ticking while motion is reduced.
    first->setAnimating(false);
    first->setAnimating(true);
    EXPECT_FALSE(first->isTicking());
    // A pure fade under reduced motion.
    first->setPresent(false, uicomponents::Curve::easeOut(0.11));
    EXPECT_EQ(first->scale(), 1);
}

TEST(DiaryEntryViewsTest, TheHeaderShowsNamesLiterally) {
    const DiaryTime date = *platform::parseISO8601DateTime("2025-03-04T18:00:00Z");
    // The text for the date comes from a function passed in, so it does not depend on the current
    // day.
    DiaryEntryHeader header(date, "<b>Ivy</b> &amp;", [](DiaryTime) { return std::string("yesterday"); });
    EXPECT_EQ(header.dateText(), QStringLiteral("yesterday"));
    EXPECT_EQ(header.ownerText(), QStringLiteral("<b>Ivy</b> &amp;'s diary"));
    header.setDiaryName("");
    EXPECT_EQ(header.ownerText(), QStringLiteral("'s diary"));
    EXPECT_EQ(diaryStandardDate(date, characterdiary::DiaryCalendar("UTC", "en_US")), "Mar 4, 2025");
}

TEST(DiaryEntryViewsTest, TheArtworkFramesATiltedSquareAndKeepsThePlaceholderWhenNothingLoads) {
    QWidget window;
    // Nothing is expected to answer at this URL, so the view stays with its placeholder, whose
    // colour is sampled below.
    auto* image = new DiaryEntryImage("http://127.0.0.1:9/unreachable.png", characterdiary::DiaryEmotion::wow, &window);
    EXPECT_EQ(DiaryEntryImage::viewHeight(236), 216);
    EXPECT_EQ(DiaryEntryImage::viewHeight(400), 286);
    // 180 + 36 for the artwork at width 236, plus 48 that the widget adds to the height.
    EXPECT_EQ(image->heightForWidth(236), 216 + 48);
    image->setGeometry(0, 0, 236, image->heightForWidth(236));
    window.resize(236, image->heightForWidth(236));
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(image->lastRequest());
    ASSERT_EQ(image->lastRequest()->processors.size(), 1U);
    const auto* resize = dynamic_cast<const imagepipeline::ResizeProcessor*>(image->lastRequest()->processors[0].get());
    ASSERT_NE(resize, nullptr);
    // The target is the largest square in device pixels, 500 at a ratio of 2, although the square
    // is just 180 wide at this width.
    EXPECT_EQ(resize->target(), QSize(250, 250) * image->devicePixelRatioF());

    const QImage picture = grab(image);
    // The 20 wide sample is centred across the view: 108 + 10 = 118, half of 236. The tolerance of
    // 2 allows for rounding of colours.
    const QColor middle = meanColor(picture, QRect(108, 36 + 98, 20, 20));
    EXPECT_NEAR(middle.red(), 0x2E, 2);
    EXPECT_NEAR(middle.green(), 0x28, 2);
    EXPECT_NEAR(middle.blue(), 0x2A, 2);

    // Each mood has its sticker; an unknown one draws nothing.
    for (auto emotion : {characterdiary::DiaryEmotion::love, characterdiary::DiaryEmotion::shy,
                         characterdiary::DiaryEmotion::wow, characterdiary::DiaryEmotion::cry,
                         characterdiary::DiaryEmotion::rage}) {
        EXPECT_FALSE(DiaryEmotionStickerView(emotion).sizeHint().isEmpty());
    }
    QImage blank(80, 80, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    {
        // The inner block ends the painter, so that painting is finished before the pixels are
        // examined.
        QPainter painter(&blank);
        DiaryEmotionStickerView::paint(painter, static_cast<characterdiary::DiaryEmotion>(9), QPointF(40, 40));
    }
    EXPECT_TRUE(testsupport::bounds(blank).isEmpty());
}

TEST(DiaryEntryViewsTest, TheBirthdayLineIsPlainTextOrNothing) {
    const characterdiary::DiaryCalendar calendar("America/New_York", "en_US");
    DiaryBirthdayView view({"2001-03-05", std::nullopt});
    view.setCalendar(calendar);
    view.setNow([] { return *platform::parseISO8601DateTime("2025-03-05T12:00:00Z"); });
    EXPECT_EQ(view.text(), QStringLiteral("Mar 5 · 24 years old"));
    EXPECT_GT(view.sizeHint().width(), 0);

    // No calendar or clock is given here: the date cannot be parsed, so just the note is left, and
    // its tags stay visible as text.
    DiaryBirthdayView note({"not a date", "<i>spring</i>"});
    EXPECT_EQ(note.text(), QStringLiteral("<i>spring</i>"));
    DiaryBirthdayView nothing({std::nullopt, "  \n "});
    EXPECT_TRUE(nothing.text().isEmpty());
    EXPECT_EQ(nothing.sizeHint(), QSize(0, 0));
}

TEST(DiaryCardViewTest, ALockedCardIsBlurredOnceWithOnlyItsRevealButtonLive) {
    tickerTestClock();
    Recorded recorded;
    auto view = card(recorded, diaryEntry(DiaryEntry::Access::locked), false);
    QAbstractButton* face = faceOf(*view);
    ASSERT_NE(face, nullptr);
    // Disabled, not merely covered: the later click on the face must open nothing.
    EXPECT_FALSE(face->isEnabled());
    EXPECT_GE(view->height(), 250 + 32);
    EXPECT_EQ(face->accessibleDescription(), QStringLiteral("Open entry"));
    auto* reveal = childOf<DiaryRevealButton>(*view);
    ASSERT_NE(reveal, nullptr);
    EXPECT_TRUE(reveal->isEnabled());
    // Centred on the face.
    EXPECT_LE((reveal->geometry().center() - face->geometry().center()).manhattanLength(), 12);

    // The title is out of reach; the header is not.
    auto* title = childOf<markup::Markup>(*view);
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(uicomponents::isAccessibilityHidden(title));
    EXPECT_TRUE(accessibleInvisible(title));
    auto* header = childOf<DiaryEntryHeader>(*view);
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(uicomponents::isAccessibilityHidden(header));
    EXPECT_EQ(childrenOf<markup::Markup>(*view).size(), 1U);  // no body

    // Rendered and blurred once, whatever the repaints.
    for (int i = 0; i < 3; ++i) grab(view.get());
    // Each grab paints the card again, so a count of 1 shows that the blurred picture is reused.
    EXPECT_EQ(view->lockedContentBlurs(), 1);

    // The click lands near the lower left of the face, away from the reveal button in its middle.
    QTest::mouseClick(face, Qt::LeftButton, {}, QPoint(20, face->height() - 20));
    EXPECT_EQ(recorded.opens, 0);
    QTest::mouseClick(reveal, Qt::LeftButton, {}, reveal->pillRect().center().toPoint());
    EXPECT_EQ(recorded.reveals, 1);
    EXPECT_EQ(recorded.opens, 0);

    // Revealing replaces the composition.
    QWidget* before = view->composition();
    // Parts found in the card so far may be gone after this call, so the reveal button is looked
    // up anew below.
    view->setEntry(diaryEntry(DiaryEntry::Access::revealed));
    EXPECT_NE(view->composition(), before);
    EXPECT_EQ(childOf<DiaryRevealButton>(*view), nullptr);
}

TEST(DiaryCardViewTest, AnOpenRegularCardShowsFourLinesAtItsNaturalHeight) {
    tickerTestClock();
    Recorded recorded;
    auto open = card(recorded, diaryEntry(DiaryEntry::Access::revealed, "http://127.0.0.1:9/a.png"), false);
    auto plain = card(recorded, diaryEntry(DiaryEntry::Access::revealed), false);
    EXPECT_EQ(childrenOf<DiaryEntryImage>(*open).size(), 1U);
    EXPECT_TRUE(childrenOf<DiaryEntryImage>(*plain).empty());
    // The artwork's row is 107 high, not the picture's height.
    EXPECT_EQ(open->heightForWidth(360) - plain->heightForWidth(360), 107 + 12);
    EXPECT_EQ(open->angle(), 0);

    const auto markups = childrenOf<markup::Markup>(*plain);
    ASSERT_EQ(markups.size(), 2U);
    markup::Markup* body = markups[1];
    EXPECT_EQ(body->surface()->lineLimit(), 4);
    EXPECT_TRUE(body->surface()->shownText().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(body->surface()->animation().isDisabled());
    EXPECT_LT(plain->height(), 250 + 32 + 1000);

    QAbstractButton* face = faceOf(*plain);
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->isEnabled());
    QTest::mouseClick(face, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(recorded.opens, 1);
    // An open card has nothing to blur, so this work is not done for it.
    EXPECT_EQ(plain->lockedContentBlurs(), 0);
}

TEST(DiaryCardViewTest, DoodlesComeWithAttentionAndStandStillUnderReducedMotion) {
    tickerTestClock();
    Recorded recorded;
    QWidget window;
    // Set before the card exists, so the card must read the value when it is built or shown, not
    // wait for a change.
    setReduceMotion(&window, true);
    auto* view = new DiaryCardView(diaryEntry(DiaryEntry::Access::locked), "Ivy", true, DiaryCardView::Style::regular,
                                   {}, {}, &window);
    view->resize(360, view->heightForWidth(360));
    window.show();
    auto* lightning = childOf<DiaryLightningDoodle>(*view);
    ASSERT_NE(lightning, nullptr);
    EXPECT_TRUE(lightning->isVisible());
    EXPECT_EQ(lightning->pose(), 0);
    EXPECT_FALSE(lightning->isMoving());

    view->setShowsAttentionDoodles(false);
    // Long enough for the exit to finish. The scale stays 1 because under reduced motion the
    // doodle fades without shrinking.
    uicomponents::testing::advanceTicker(std::chrono::milliseconds(200));
    EXPECT_FALSE(lightning->isPresent());
    EXPECT_EQ(lightning->scale(), 1);

    // Compact: always at its tilt; still under reduced motion.
    auto* compact = new DiaryCardView(diaryEntry(DiaryEntry::Access::locked, std::nullopt, "abc"), "Ivy", true,
                                      DiaryCardView::Style::compact, [&recorded] { ++recorded.reveals; },
                                      [&recorded] { ++recorded.opens; }, &window);
    compact->resize(360, compact->heightForWidth(360));
    compact->show();
    EXPECT_DOUBLE_EQ(compact->angle(), diaryCardTilt("abc"));
    EXPECT_FALSE(compact->isNudging());
    setReduceMotion(&window, false);
    // Attention is switched off and on so that the nudge starts anew, now that motion is allowed.
    compact->setShowsAttentionDoodles(false);
    compact->setShowsAttentionDoodles(true);
    EXPECT_TRUE(compact->isNudging());
    // A tap away from the reveal button opens the entry.
    QTest::mouseClick(compact->composition(), Qt::LeftButton, {}, QPoint(30, 40));
    EXPECT_EQ(recorded.opens, 1);
    EXPECT_EQ(recorded.reveals, 0);
}

TEST(DiaryCardViewTest, ACompactCardsArrowSpringsInAfterAShortDelayAndEasesOut) {
    using std::chrono::milliseconds;
    tickerTestClock();
    QWidget window;
    setReduceMotion(&window, false);
    auto* compact = new DiaryCardView(diaryEntry(DiaryEntry::Access::locked, std::nullopt, "abc"), "Ivy", false,
                                      DiaryCardView::Style::compact, {}, {}, &window);
    compact->resize(360, compact->heightForWidth(360));
    window.show();
    EXPECT_EQ(compact->arrowOpacity(), 0);

    // In: the card's spring, 0.05 s late, from scale 0.88.
    compact->setShowsAttentionDoodles(true);
    // 49 ms is 1 ms short of the delay. The next 51 ms bring the total to 100 ms, 50 ms into the
    // spring, where both values are on their way.
    uicomponents::testing::advanceTicker(milliseconds(49));
    EXPECT_EQ(compact->arrowOpacity(), 0);
    EXPECT_DOUBLE_EQ(compact->arrowScale(), 0.88);
    uicomponents::testing::advanceTicker(milliseconds(51));
    EXPECT_GT(compact->arrowOpacity(), 0);
    EXPECT_LT(compact->arrowOpacity(), 1);
    EXPECT_GT(compact->arrowScale(), 0.88);
    EXPECT_LT(compact->arrowScale(), 1);
    uicomponents::testing::advanceTicker(milliseconds(1000));
    EXPECT_DOUBLE_EQ(compact->arrowOpacity(), 1);
    EXPECT_DOUBLE_EQ(compact->arrowScale(), 1);

    // Out: a 0.11 s ease-out at once, to scale 0.96.
    compact->setShowsAttentionDoodles(false);
    uicomponents::testing::advanceTicker(milliseconds(50));
    EXPECT_GT(compact->arrowOpacity(), 0);
    EXPECT_LT(compact->arrowOpacity(), 1);
    EXPECT_GT(compact->arrowScale(), 0.96);
    // 50 + 61 = 111 ms, just past the 110 ms of the exit.
    uicomponents::testing::advanceTicker(milliseconds(61));
    EXPECT_EQ(compact->arrowOpacity(), 0);
    EXPECT_DOUBLE_EQ(compact->arrowScale(), 0.96);

    // Under reduced motion: a pure fade, without the delay.
    setReduceMotion(&window, true);
    compact->setShowsAttentionDoodles(true);
    uicomponents::testing::advanceTicker(milliseconds(50));
    // At 50 ms the usual delay would only just be over, with the opacity still 0, so an arrow that
    // already shows proves the delay is skipped.
    EXPECT_GT(compact->arrowOpacity(), 0);
    EXPECT_EQ(compact->arrowScale(), 1);
}

TEST(DiaryCardRegularTest, PublishesItsBoundsAndStaysInPlaceWhileExpanded) {
    tickerTestClock();
    auto registry = std::make_shared<DiaryEntryBoundsRegular>();
    QWidget window;
    window.resize(400, 900);
    auto* column = new QWidget(&window);
    column->setGeometry(0, 50, 400, 850);
    auto* regular = new DiaryCardRegular(diaryEntry(DiaryEntry::Access::revealed), "Ivy", false, false, {}, {}, column);
    // The registry must learn positions relative to the window, not to the column, so the window
    // is passed as the reference: the column's 50 plus the card's 10 give the 60 expected below.
    regular->publishBounds(registry, &window);
    regular->setGeometry(0, 10, 360, regular->heightForWidth(360));
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(registry->rect("entry-1"), (DiaryCardRect{0, 60, 360, static_cast<double>(regular->height())}));

    // A scroll moves the column, not the card.
    column->move(0, -100);
    // -100 + 10 = -90. Qt sends a child no move event when its parent moves, so the card has to
    // notice the change of its ancestor.
    EXPECT_EQ(registry->rect("entry-1")->y, -90);

    const QSize size = regular->size();
    regular->setExpanded(true);
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(regular->card()->graphicsEffect());
    ASSERT_NE(opacity, nullptr);
    // Full transparency instead of hiding: a hidden card would give up its bounds, as the steps
    // after this show.
    EXPECT_EQ(opacity->opacity(), 0);
    EXPECT_EQ(regular->size(), size);
    EXPECT_TRUE(registry->rect("entry-1"));

    regular->hide();
    EXPECT_FALSE(registry->rect("entry-1"));
    regular->show();
    EXPECT_TRUE(registry->rect("entry-1"));
    // Destroying the card has to withdraw its rectangle too, or the registry, which outlives it,
    // would keep a stale one.
    delete regular;
    EXPECT_FALSE(registry->rect("entry-1"));
}

}  // namespace
}  // namespace lumora::ui
