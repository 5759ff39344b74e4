// The diary window's root view hosted in a plain top-level window on the
// private X server, over a store whose client is scripted: the layout and
// its three column regions, the panel and the chip, opening an entry out of
// its card and closing it, the copy menu, Escape, the task's cancellation
// and the screen report; and the side menu's diary header.

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollArea>
#include <QShortcut>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Analytics/AnalyticsConfiguration.h"
#include "Analytics/AnalyticsScreenTracking.h"
#include "Analytics/testing/Recorders.h"
#include "CharacterDiary/tests/ScriptedDiaryClient.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Foundation/ISO8601.h"
#include "DiaryViews/widgets/DiaryCalendarView.h"
#include "DiaryViews/widgets/DiaryCardView.h"
#include "DiaryViews/widgets/DiaryCharacterPanel.h"
#include "DiaryViews/widgets/DiaryColumnRegular.h"
#include "DiaryViews/DiaryEntryBounds.h"
#include "DiaryViews/widgets/DiaryEntryDetailView.h"
#include "DiaryViews/widgets/DiaryEntryExpansion.h"
#include "DiaryViews/widgets/DiaryRevealButton.h"
#include "DiaryViews/widgets/DiarySideMenuHeader.h"
#include "DiaryViews/DiaryStatusModel.h"
#include "DiaryViews/widgets/DiaryViewRegular.h"
#include "DiaryViews/DiaryViewValues.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/GlowBackgrounds.h"
#include "UIComponents/widgets/AccessibilityHidden.h"
#include "UIComponents/widgets/Environment.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbApplication.h"

namespace lumora::ui {
namespace diary_window_xvfb_tests {

namespace ck = concurrencykit;
using characterdiary::DiaryCalendar;
using characterdiary::DiaryEmotion;
using characterdiary::DiaryFeature;
using characterdiary::DiarySnapshot;
using characterdiary::DiaryStats;
using core::TelegramConnectionDisplayState;
using namespace std::chrono_literals;

DiaryTime at(const char* iso) { return *platform::parseISO8601DateTime(iso); }

DiaryEntry entry(std::string id, const char* iso, DiaryEntry::Access access, std::optional<DiaryEmotion> emotion) {
    return DiaryEntry{std::move(id),
                      at(iso),
                      markupparser::AttributedText("A walk by the river"),
                      markupparser::AttributedText("We walked until the light went amber, and then a little further."),
                      std::nullopt,
                      emotion,
                      access};
}

DiarySnapshot diary() {
    return DiarySnapshot({entry("e1", "2025-03-05T09:00:00Z", DiaryEntry::Access::revealed, DiaryEmotion::love),
                          entry("e2", "2025-03-05T08:00:00Z", DiaryEntry::Access::locked, DiaryEmotion::shy),
                          entry("e3", "2025-03-03T09:00:00Z", DiaryEntry::Access::revealed, DiaryEmotion::wow)},
                         DiaryStats{34, 3}, std::string("I keep thinking about the river."));
}

// Screens as they are reported, in order.
class ScreenRecorder final : public analytics::AnalyticsScreenTracking {
public:
    void trackScreen(const analytics::AnalyticsScreen& screen, const std::optional<analytics::AnalyticsProperties>&) override {
        screens.push_back(screen.rawValue);
    }
    std::vector<std::string> screens;
};

bool settle(std::chrono::milliseconds time = 300ms) { return peers::runEventsUntil([] { return false; }, time); }

struct DiaryWindowXvfbTest : ::testing::Test {
    void SetUp() override {
        analytics::AnalyticsConfiguration::setScreenTracking(screens);
        DiaryFeature::Dependencies dependencies;
        dependencies.diaryClient = client.client();
        dependencies.calendar = DiaryCalendar("UTC", "en_US", characterdiary::Weekday::monday);
        dependencies.date = [] { return at("2025-03-06T12:00:00Z"); };
        store = std::make_shared<DiaryStore>(DiaryFeature::State({"ivy", "Ivy"}), DiaryFeature{}, std::move(dependencies));
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, qColor(Color::Background::deep));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
    }
    void TearDown() override {
        delete view;
        view = nullptr;
        settle(50ms);
    }

    // The view in the window, shown; the store's first load waits in the script.
    void host(bool reduceMotion = false, QSize size = {840, 640}) {
        uicomponents::setEnvironmentValue<uicomponents::ReduceMotionKey>(&window, reduceMotion);
        core::CharacterMedia media;
        view = new DiaryViewRegular(store, core::CharacterArt{"ivy", media},
                                    core::AnimationCharacter::Birthday{std::string("2024-01-29"), std::nullopt},
                                    TelegramConnectionDisplayState::connect, [this] { ++telegramTaps; },
                                    [this] { ++closes; }, &window);
        window.resize(size);
        view->setGeometry(window.rect());
        window.show();
        ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle()->isExposed(); }));
        ASSERT_TRUE(peers::runEventsUntil([&] { return client.loads->waiting.size() == 1; }));
    }
    void answer(DiarySnapshot snapshot) {
        client.loads->take().reply.resume(std::move(snapshot));
        ASSERT_TRUE(peers::runEventsUntil([&] { return *store->state().loadPhase == DiaryFeature::LoadPhase::loaded; }));
        settle();
    }
    QRect inWindow(QWidget* widget) const { return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()); }

    characterdiary::testing::ScriptedDiaryClient client;
    analytics::testing::RestoresAnalyticsSlots restores;
    std::shared_ptr<ScreenRecorder> screens = std::make_shared<ScreenRecorder>();
    std::shared_ptr<DiaryStore> store;
    QWidget window;
    DiaryViewRegular* view = nullptr;
    int telegramTaps = 0;
    int closes = 0;
};

TEST_F(DiaryWindowXvfbTest, TheRootViewWithEntriesInItsTwoColumnsAndThreeColumnRegions) {
    host();
    answer(diary());
    store->send(DiaryFeature::view(DiaryFeature::View::CalendarDateSelected{at("2025-03-05T10:00:00Z")}));
    settle(600ms);
    const QImage shot = testsupport::grabWindow(window);
    testsupport::saveDiaryShot(shot, "diary-window-entries.png");

    // 800 × 600 in the middle of a larger window: 340 | 1 | 459.
    EXPECT_EQ(view->contentRect(), QRect(20, 20, 800, 600));
    EXPECT_EQ(inWindow(view->panel()), QRect(20, 20, 340, 600));
    EXPECT_EQ(inWindow(view->divider()), QRect(360, 20, 1, 600));
    EXPECT_EQ(inWindow(view->column()), QRect(361, 20, 459, 600));
    // The divider is a faint warm line over the glow.
    const QColor line = shot.pixelColor(360, 320);
    const QColor beside = shot.pixelColor(364, 320);
    EXPECT_GT(line.lightness(), beside.lightness());

    // The column's three regions: the calendar strip at the top, the day's cards under it, nothing in the overlay.
    DiaryColumnRegular* column = view->column();
    const QRect strip = inWindow(column->calendar());
    EXPECT_EQ(strip.top(), 20 + 32 + 12);
    EXPECT_EQ(strip.height(), DiaryCalendarView::kHeight);
    EXPECT_EQ(strip.left(), 361 + 14);
    EXPECT_EQ(strip.right(), 361 + 459 - 17 - 1);
    const auto pages = column->pages();
    ASSERT_FALSE(pages.empty());
    // The cards on the page in view (its neighbours lie beside the column).
    std::vector<DiaryCardRegular*> cards;
    for (DiaryDayPage* page : pages) {
        for (DiaryCardRegular* card : page->cards()) {
            if (card->isVisible() && inWindow(column).contains(inWindow(card).center())) cards.push_back(card);
        }
    }
    ASSERT_EQ(cards.size(), 2u);
    const QRect firstCard = inWindow(cards.front());
    EXPECT_EQ(firstCard.top(), strip.bottom() + 1 + 12 + 16);
    // The cards are lighter than the column's ground between them; the strip shows bright day numbers.
    const QRect secondCard = inWindow(cards.back());
    ASSERT_GT(secondCard.top() - firstCard.bottom(), 10);
    EXPECT_GT(testsupport::meanColor(shot, QRect(firstCard.left() + 10, firstCard.top() + 60, 100, 10)).lightnessF(),
              testsupport::meanColor(shot, QRect(firstCard.left() + 10, firstCard.bottom() + 4, 100, 8)).lightnessF());
    int bright = 0;
    for (int x = strip.left(); x < strip.right(); ++x) {
        for (int y = strip.top(); y < strip.bottom(); ++y) bright += qGray(shot.pixel(x, y)) > 200;
    }
    EXPECT_GT(bright, 30);
    EXPECT_EQ(column->detail(), nullptr);
    EXPECT_TRUE(column->content()->isEnabled());

    // The panel: the portrait's emotion from the first entry, the thought, the stats, the chip.
    DiaryCharacterPanelRegular* panel = view->panel();
    EXPECT_TRUE(panel->showsThought());
    ASSERT_NE(panel->statsView(), nullptr);
    EXPECT_EQ(panel->identityBlockRect().height(), 334);
    EXPECT_EQ(panel->statsSlotRect().top() - panel->identityBlockRect().bottom() - 1, 24);
    EXPECT_EQ(panel->chip()->labelText(), "Connect Telegram");
    EXPECT_LE(panel->thoughtView()->bubbleLines(), 2);
    EXPECT_LE(panel->thoughtView()->geometry().bottom() + 1, panel->identityBlockRect().top());
    EXPECT_FALSE(view->backdrop()->isPaused());
}

// With the real pointer: a day of the week strip that has entries (one with
// the locked dot, one without) selects that day and its page comes into view;
// a past day without entries stays as it is.
TEST_F(DiaryWindowXvfbTest, ClickingADayWithEntriesInTheStripShowsItsPage) {
    host();
    answer(diary());
    settle(600ms);
    peers::TestDesktop desktop(qEnvironmentVariable("DISPLAY").toStdString());
    DiaryColumnRegular* column = view->column();
    DiaryCalendarView* strip = column->calendar();
    const auto clickDay = [&](std::size_t day) {
        const QPoint centre = strip->mapToGlobal(strip->dayCellRect(day).center());
        desktop.movePointer(centre.x(), centre.y());
        desktop.pressButton();
        desktop.releaseButton();
    };
    const auto pageShown = [&](DiaryTime day) {
        const auto& days = store->state().content->pagerDays();
        const auto index = column->pager()->pager()->restingIndex();
        return index && *index < days.size() && days[*index] == day && !column->pager()->pager()->isSettling();
    };
    // Today (Thursday, no entries) is selected when the diary opens.
    ASSERT_EQ(*store->state().selectedDate, at("2025-03-06T00:00:00Z"));
    const struct {
        const char* what;
        std::size_t cell;  // Monday 0 … Sunday 6 of the week of 3 March
        DiaryTime selected;
    } cases[] = {
        {"Wednesday, with the locked dot", 2, at("2025-03-05T00:00:00Z")},
        {"Tuesday, no entry: nothing changes", 1, at("2025-03-05T00:00:00Z")},
        {"Monday, an entry read", 0, at("2025-03-03T00:00:00Z")},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        ASSERT_FALSE(strip->dayCellRect(each.cell).isEmpty());
        clickDay(each.cell);
        EXPECT_TRUE(peers::runEventsUntil([&] { return *store->state().selectedDate == each.selected && pageShown(each.selected); }, 5s))
            << "selected " << (store->state().selectedDate->has_value() ? "a day" : "none");
        settle(100ms);
    }
    testsupport::saveDiaryShot(testsupport::grabWindow(window), "diary-day-clicked.png");
}

TEST_F(DiaryWindowXvfbTest, AnEmptyDiaryAndAFailedLoad) {
    host();
    answer(DiarySnapshot({}, std::nullopt, std::nullopt));
    testsupport::saveDiaryShot(testsupport::grabWindow(window), "diary-window-empty.png");
    ASSERT_NE(view->column()->pages().size(), 0u);
    // Only today is a pager day: its page is the placeholder.
    bool placeholder = false;
    for (DiaryDayPage* page : view->column()->pages()) placeholder |= page->shows() == DiaryDayPageContent::placeholder;
    EXPECT_TRUE(placeholder);
    EXPECT_FALSE(view->panel()->showsThought());
    EXPECT_EQ(view->panel()->statsView(), nullptr);
    // Same geometry without stats: the slot keeps its place.
    EXPECT_EQ(view->panel()->identityBlockRect().height(), 334);
    EXPECT_EQ(view->panel()->statsSlotRect().height(), 44);

    // A retry that fails: the failure view with its retry on the page.
    store->send(DiaryFeature::view(DiaryFeature::View::RetryButtonTapped{}));
    ASSERT_TRUE(peers::runEventsUntil([&] { return client.loads->waiting.size() == 1; }));
    client.loads->take().reply.resumeThrowing(std::runtime_error("offline"));
    ASSERT_TRUE(peers::runEventsUntil([&] { return *store->state().loadPhase == DiaryFeature::LoadPhase::failed; }));
    settle();
    testsupport::saveDiaryShot(testsupport::grabWindow(window), "diary-window-error.png");
    bool failure = false;
    for (DiaryDayPage* page : view->column()->pages()) failure |= page->shows() == DiaryDayPageContent::loadFailure;
    EXPECT_TRUE(failure);
}

TEST_F(DiaryWindowXvfbTest, AnEntryOpensOutOfItsCardCopiesAndClosesBackIntoIt) {
    host();
    answer(diary());
    store->send(DiaryFeature::view(DiaryFeature::View::CalendarDateSelected{at("2025-03-05T10:00:00Z")}));
    settle(600ms);
    DiaryColumnRegular* column = view->column();
    ASSERT_TRUE(column->bounds()->rect("e1"));

    store->send(DiaryFeature::view(DiaryFeature::View::EntryTapped{"e1"}));
    ASSERT_EQ(column->transition(), DiaryDetailTransition::expansion);
    ASSERT_NE(column->expansion(), nullptr);
    EXPECT_EQ(column->expansion()->source(), column->bounds()->rect("e1"));
    // Everything beneath is out of reach while the entry is open.
    EXPECT_FALSE(column->content()->isEnabled());
    EXPECT_TRUE(column->content()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(uicomponents::isAccessibilityHidden(column->content()));
    EXPECT_TRUE(view->backdrop()->isPaused());
    EXPECT_FALSE(column->leftShortcut()->isEnabled());
    EXPECT_FALSE(column->rightShortcut()->isEnabled());
    ASSERT_TRUE(peers::runEventsUntil([&] { return !column->isTransitioning(); }, 3s));
    settle();
    ASSERT_NE(column->detail(), nullptr);
    EXPECT_TRUE(column->detail()->isVisible());
    EXPECT_EQ(column->detail()->geometry(), column->rect());
    const QImage opened = testsupport::grabWindow(window);
    testsupport::saveDiaryShot(opened, "diary-entry-detail.png");
    // The detail covers the column on the deep background; the close button sits top trailing.
    const QRect close = inWindow(column->detail()->closeButton());
    EXPECT_EQ(close.size(), QSize(28, 28));
    EXPECT_EQ(close.right(), inWindow(column).right() - 20);
    EXPECT_EQ(close.top(), inWindow(column).top() + 20);
    EXPECT_EQ(column->detail()->closeButton()->accessibleName(), "Close entry");
    EXPECT_EQ(column->detail()->scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // The copy menu is on the scroll area only, and replaces what the clipboard held.
    EXPECT_EQ(column->detail()->scrollArea()->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(column->detail()->contextMenuPolicy(), Qt::DefaultContextMenu);
    QApplication::clipboard()->setText("something else");
    std::unique_ptr<QMenu> menu(DiaryCopyMenu(*column->expandedEntry()).makeMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), "Copy");
    menu->actions().front()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(),
              "A walk by the river\n\nWe walked until the light went amber, and then a little further.");

    // Escape dismisses the entry, never the window; the detail shrinks back into the card.
    window.activateWindow();
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.isActiveWindow(); }));
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(*store->state().presentedEntry, std::nullopt);
    EXPECT_EQ(closes, 0);
    ASSERT_EQ(column->transition(), DiaryDetailTransition::expansion);
    EXPECT_TRUE(column->expansion()->hasPreview());
    ASSERT_TRUE(peers::runEventsUntil([&] { return !column->isTransitioning(); }, 3s));
    settle();
    EXPECT_EQ(column->detail(), nullptr);
    EXPECT_TRUE(column->content()->isEnabled());
    EXPECT_FALSE(view->backdrop()->isPaused());
    testsupport::saveDiaryShot(testsupport::grabWindow(window), "diary-transition-closed.png");

    // Escape with nothing open closes the window.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

TEST_F(DiaryWindowXvfbTest, TheTransitionsFramesAtItsEnds) {
    // The frames of one closing run, drawn apart: the detail at full size and the card in its place.
    const QSize size(459, 552);
    DiaryEntryDetailViewRegular detail(entry("e1", "2025-03-05T09:00:00Z", DiaryEntry::Access::revealed, DiaryEmotion::love),
                                       "Ivy", [] {});
    detail.resize(size);
    const QImage full = DiaryEntryExpansionRegular::snapshot(detail);
    DiaryCardView card(entry("e1", "2025-03-05T09:00:00Z", DiaryEntry::Access::revealed, DiaryEmotion::love), "Ivy", false,
                       DiaryCardView::Style::regular, {}, {});
    card.resize(427, 220);
    const QImage preview = DiaryEntryExpansionRegular::snapshot(card);
    const DiaryCardRect source{16, 140, 427, 220};
    const auto frame = [&](double progress) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(qColor(Color::Background::base));
        QPainter painter(&image);
        DiaryEntryExpansionRegular::paintFrame(painter, full, &preview, source, QSizeF(size), progress);
        return image;
    };
    const QImage closed = frame(0);
    const QImage halfway = frame(0.5);
    const QImage open = frame(1);
    testsupport::saveDiaryShot(closed, "diary-transition-end.png");
    testsupport::saveDiaryShot(halfway, "diary-transition-half.png");
    testsupport::saveDiaryShot(open, "diary-transition-open.png");
    // At 0 only the card shows, in its own place: outside it the ground is untouched.
    EXPECT_EQ(closed.pixelColor(5, 5), qColor(Color::Background::base));
    EXPECT_EQ(closed.pixelColor(200, 400), qColor(Color::Background::base));
    EXPECT_EQ(closed.pixelColor(200, 250), preview.pixelColor(184, 110));
    // At 1 the whole area is the detail, corners rounded.
    EXPECT_EQ(open.pixelColor(230, 300), full.pixelColor(230, 300));
    EXPECT_EQ(open.pixelColor(0, 0), qColor(Color::Background::base));
}

TEST_F(DiaryWindowXvfbTest, UnderReduceMotionTheDetailFadesAndTheBackdropStandsStill) {
    host(true);
    answer(diary());
    EXPECT_TRUE(view->backdrop()->isPaused());
    store->send(DiaryFeature::view(DiaryFeature::View::CalendarDateSelected{at("2025-03-05T10:00:00Z")}));
    settle();
    store->send(DiaryFeature::view(DiaryFeature::View::EntryTapped{"e1"}));
    EXPECT_EQ(view->column()->transition(), DiaryDetailTransition::fade);
    EXPECT_EQ(view->column()->expansion()->source(), std::nullopt);
    ASSERT_TRUE(peers::runEventsUntil([&] { return !view->column()->isTransitioning(); }, 2s));
    store->send(DiaryFeature::view(DiaryFeature::View::EntryDismissed{}));
    EXPECT_EQ(view->column()->transition(), DiaryDetailTransition::fade);
    ASSERT_TRUE(peers::runEventsUntil([&] { return !view->column()->isTransitioning(); }, 2s));
    EXPECT_TRUE(view->backdrop()->isPaused());
}

TEST_F(DiaryWindowXvfbTest, AnEntryTheContentNoLongerHoldsClosesTheDetail) {
    host();
    answer(diary());
    store->send(DiaryFeature::view(DiaryFeature::View::EntryTapped{"e3"}));
    ASSERT_TRUE(peers::runEventsUntil([&] { return !view->column()->isTransitioning(); }, 3s));
    ASSERT_NE(view->column()->detail(), nullptr);
    // The next snapshot lacks it: the detail closes although the store still presents it.
    ASSERT_FALSE(client.subscriptions->empty());
    DiarySnapshot without = diary();
    without = DiarySnapshot({entry("e1", "2025-03-05T09:00:00Z", DiaryEntry::Access::revealed, DiaryEmotion::love)},
                            DiaryStats{34, 3}, std::nullopt);
    client.subscriptions->back().yield(without);
    ASSERT_TRUE(peers::runEventsUntil([&] { return !view->column()->expandedEntry(); }));
    EXPECT_TRUE(store->state().presentedEntry->has_value());
    ASSERT_TRUE(peers::runEventsUntil([&] { return !view->column()->isTransitioning(); }, 3s));
    EXPECT_EQ(view->column()->detail(), nullptr);
    EXPECT_TRUE(view->column()->content()->isEnabled());
}

TEST_F(DiaryWindowXvfbTest, ClosingCancelsTheDiaryTaskAndEachAppearanceReportsTheScreenOnce) {
    host();
    ASSERT_TRUE(view->task().has_value());
    EXPECT_EQ(screens->screens, (std::vector<std::string>{"character_diary"}));
    ASSERT_EQ(client.subscriptions->size(), 1u);
    // Closing the window while the load still runs cancels it, and the subscription ends.
    window.hide();
    EXPECT_FALSE(view->task().has_value());
    ASSERT_TRUE(peers::runEventsUntil([&] { return client.loads->cancelled == 1 && *client.endedSubscriptions == 1; }));
    // Shown again: a new task (a new load) and a new report.
    const std::size_t loadsBefore = client.loads->waiting.size();
    window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return client.loads->waiting.size() == loadsBefore + 1; }));
    EXPECT_EQ(screens->screens, (std::vector<std::string>{"character_diary", "character_diary"}));
    // Destroying the view cancels as well.
    delete view;
    view = nullptr;
    ASSERT_TRUE(peers::runEventsUntil([&] { return client.loads->cancelled == 2; }));
}

TEST_F(DiaryWindowXvfbTest, TheChipShowsTheLinkAndRunsItsActionOncePerClick) {
    host();
    DiaryTelegramChip* chip = view->panel()->chip();
    EXPECT_EQ(chip->labelText(), "Connect Telegram");
    view->setTelegramState(TelegramConnectionDisplayState::pending);
    EXPECT_EQ(chip->labelText(), "Connect Telegram");
    view->setTelegramState(TelegramConnectionDisplayState::connected);
    EXPECT_EQ(chip->labelText(), "Telegram");
    EXPECT_EQ(chip->height(), 22);
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(telegramTaps, 1);
    settle(100ms);
    testsupport::saveDiaryShot(testsupport::grabWindow(window).copy(inWindow(view->panel())), "diary-panel.png");
}

// ---- the side menu's header ----

struct DiaryHeaderXvfbTest : ::testing::Test {
    void SetUp() override {
        model = DiaryStatusModel::make(client.client());
        observing = ck::spawn(ck::mainExecutor(), model->observe("ivy"));
        ASSERT_TRUE(peers::runEventsUntil([&] { return client.subscriptions->size() == 1; }));
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(0x1A, 0x16, 0x1C));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
    }
    void TearDown() override {
        observing.cancel();
        peers::runEventsUntil([&] { return observing.isDone(); });
    }
    void status(std::int64_t count, std::optional<DiaryEmotion> emotion) {
        DiarySnapshot snapshot;
        snapshot.summaryStatus = characterdiary::DiaryStatus{count, emotion};
        client.subscriptions->back().yield(snapshot);
        const characterdiary::DiaryStatus expected{count, emotion};
        ASSERT_TRUE(peers::runEventsUntil([&] { return model->status() == expected; }));
    }

    characterdiary::testing::ScriptedDiaryClient client;
    std::shared_ptr<DiaryStatusModel> model;
    ck::TaskHandle<void> observing;
    QWidget window;
};

TEST_F(DiaryHeaderXvfbTest, TheRowFollowsTheStatusModel) {
    int taps = 0;
    auto* header = new DiarySideMenuHeader("Ivy", core::CharacterArt{"ivy", std::nullopt}, model, 6, [&] { ++taps; }, &window);
    header->setRowStyle([](QPainter& painter, const QRectF& row, bool hovered, bool) {
        if (hovered) painter.fillRect(row, QColor(255, 255, 255, 20));
    }, -4);
    header->setGeometry(10, 20, 240, DiarySideMenuHeader::kRowHeight);
    window.resize(260, 76);
    window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle()->isExposed(); }));
    EXPECT_EQ(header->slotHeight(), 28);
    EXPECT_EQ(header->accessibleName(), "Open diary");
    EXPECT_EQ(header->accessibleDescription(), "");
    EXPECT_FALSE(header->row().showsBadge);
    EXPECT_FALSE(header->newEntryLabel()->isVisible());
    // No media: the avatar has no address and shows its placeholder.
    EXPECT_EQ(header->avatar()->url(), std::nullopt);
    settle(100ms);
    testsupport::saveDiaryShot(testsupport::grabWindow(window), "diary-header-none.png");

    // The sticker alone: an emotion without unread entries.
    status(0, DiaryEmotion::shy);
    EXPECT_NE(header->sticker(), nullptr);
    EXPECT_FALSE(header->row().showsBadge);

    // From 1: badge and label together, on the spring.
    status(3, DiaryEmotion::love);
    EXPECT_TRUE(header->row().showsBadge);
    EXPECT_TRUE(header->newEntryLabel()->isVisible());
    EXPECT_EQ(header->accessibleDescription(), "3 new entries");
    ASSERT_TRUE(peers::runEventsUntil([&] { return !header->isAnimating(); }, 3s));
    EXPECT_DOUBLE_EQ(header->appearance(), 1);
    const QImage shot = testsupport::grabWindow(window);
    testsupport::saveDiaryShot(shot, "diary-header-badge.png");
    // The chartreuse badge at the avatar's top trailing corner.
    const QRectF badge = header->badgeRect().translated(header->pos());
    const QColor inBadge = shot.pixelColor(badge.toRect().center() + QPoint(0, 3));
    EXPECT_GT(inBadge.green(), 200);
    EXPECT_LT(inBadge.blue(), 120);
    // The label ends at the trailing inset.
    EXPECT_EQ(header->newEntryLabel()->geometry().right() + 1, 240 - 6);

    status(1000, std::nullopt);
    // The user's locale writes the count, grouping and all.
    EXPECT_EQ(header->row().countText, diaryInteger(1000));
    EXPECT_EQ(header->sticker(), nullptr);
    settle(100ms);
    testsupport::saveDiaryShot(testsupport::grabWindow(window), "diary-header-wide-count.png");

    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(120, 18));
    EXPECT_EQ(taps, 1);
}

}  // namespace diary_window_xvfb_tests
}  // namespace lumora::ui
