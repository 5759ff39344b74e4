// The diary window end to end on the private X server: the root view in a
// top-level window over the store the session's diary makes, whose
// live client reaches the backend peer through APIClient and HTTPSession.
// The view loads the diary, a day is chosen, an entry is revealed with its
// card's button, and the peer records the read.

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Backend/APIClient.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/FeatureStore/Store.h"
#include "Foundation/ISO8601.h"
#include "HTTPSession/HTTPSession.h"
#include "DiaryViews/widgets/DiaryCalendarView.h"
#include "DiaryViews/widgets/DiaryCardView.h"
#include "DiaryViews/widgets/DiaryColumnRegular.h"
#include "DiaryViews/widgets/DiaryRevealButton.h"
#include "DiaryViews/widgets/DiaryViewRegular.h"
#include "Lumora/SessionDiary.h"
#include "MainSession/MainCoordinator.h"
#include "UI/Strings.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/Colors.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::ui {
namespace diary_window_end_to_end_tests {

namespace ck = concurrencykit;
using characterdiary::DiaryEntry;
using characterdiary::DiaryFeature;
using namespace std::chrono_literals;

// Runs `task` on the main loop and pumps events until it ends.
template <class T>
T await(ck::Task<T> task) {
    auto handle = ck::spawn(ck::mainExecutor(), std::move(task));
    EXPECT_TRUE(peers::runEventsUntil([&] { return handle.isDone(); }, 10s));
    return handle.result();
}

// The session's coordinator over the backend peer with Ivy selected, as the
// application makes it once signed in.
std::shared_ptr<MainCoordinator> signedInCoordinator(peers::BackendPeer& peer, const std::filesystem::path& folder,
                                                     const core::AnimationCharacter& ivy) {
    auto facade = std::make_shared<core::APIClient>(peer.baseURL(), platform::HTTPSession::make());
    const api::SessionCredentials session = await(facade->loginAnonymously());
    auto characters = std::make_shared<core::CharacterStore>(core::Assets{{"ivy"}}, platform::makeInMemoryUserDefaults());
    characters->setCharacters({ivy});
    characters->setSelectedCharacter(std::string("char-ivy"));
    return MainCoordinator::make({.credentials = session,
                                  .characterStore = characters,
                                  .api = facade->authorize(session, [] {}),
                                  .signOutHandler = [](MainCoordinator::SignOutReason) {},
                                  .telegramLinksFolder = folder / "TelegramLinks"});
}

core::AnimationCharacter ivyCharacter() {
    core::AnimationCharacter ivy;
    ivy.id = "char-ivy";
    ivy.assetId = "ivy";
    ivy.title = "Ivy";
    return ivy;
}

// A diary the backend cannot give (a server error, a refused session, an
// answer that is not JSON): the window shows the load failure with its retry
// button, and the retry, once the backend answers, shows the diary.
TEST(DiaryWindowEndToEndTest, AFailedLoadShowsTheErrorAndItsRetryLoadsTheDiary) {
    for (const auto& each : peers::refusedAnswers()) {
        SCOPED_TRACE(each.name);
        peers::BackendPeer peer;
        lumora::testsupport::TemporaryFolder folder("diary-window-failure");
        const core::AnimationCharacter ivy = ivyCharacter();
        auto coordinator = signedInCoordinator(peer, folder.path(), ivy);
        // Every attempt of the load fails, however often the client tries.
        peer.failNext(each.failure, 1000, "api/relay/char-ivy/diary/v2");
        std::shared_ptr<DiaryStore> store = app::SessionDiary::of(*coordinator)->makeStore(ivy);
        QWidget window;
        auto* view = new DiaryViewRegular(store, ivy.art(), std::nullopt, core::TelegramConnectionDisplayState::connect, [] {},
                                          [] {}, &window);
        window.resize(800, 600);
        view->setGeometry(window.rect());
        window.show();
        ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle()->isExposed(); }));
        // The failure's text and its retry button, on the page in view (a
        // server error after the client's own retries, 15 s of back-off).
        QPushButton* retry = nullptr;
        ASSERT_TRUE(peers::runEventsUntil([&] {
            retry = nullptr;
            for (DiaryDayPage* page : view->column()->pages()) {
                if (page->shows() != DiaryDayPageContent::loadFailure || !page->isVisible()) continue;
                bool titled = false;
                for (auto* label : page->findChildren<QLabel*>()) {
                    titled |= label->isVisible() && label->text().toStdString() == Strings::characterDiaryErrorTitle().resolved();
                }
                for (auto* button : page->findChildren<QPushButton*>()) {
                    if (titled && button->isVisible()) retry = button;
                }
            }
            return retry != nullptr;
        }, 40s)) << [&] {
            std::string pages = "load phase " + std::to_string(int(*store->state().loadPhase)) + ", pages:";
            for (DiaryDayPage* page : view->column()->pages()) pages += " " + std::to_string(int(page->shows())) + (page->isVisible() ? "v" : "h");
            return pages;
        }();
        testsupport::saveDiaryShot(testsupport::grabWindow(window), "diary-load-failed.png");
        peer.clearFailures();
        QTest::mouseClick(retry, Qt::LeftButton);
        EXPECT_TRUE(peers::runEventsUntil(
            [&] { return *store->state().loadPhase == DiaryFeature::LoadPhase::loaded && store->state().content->entries().size() >= 2; },
            10s));
    }
}

TEST(DiaryWindowEndToEndTest, ADayIsChosenAnEntryRevealedAndThePeerRecordsTheRead) {
    peers::BackendPeer peer;
    lumora::testsupport::TemporaryFolder folder("diary-window");
    const core::AnimationCharacter ivy = ivyCharacter();
    auto coordinator = signedInCoordinator(peer, folder.path(), ivy);
    ASSERT_TRUE(coordinator->isSelectedCharacter("char-ivy"));
    // As the window layer makes it: no client passed, the session's own.
    std::shared_ptr<DiaryStore> store = app::SessionDiary::of(*coordinator)->makeStore(ivy);

    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, qColor(Color::Background::deep));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* view = new DiaryViewRegular(store, ivy.art(), std::nullopt, core::TelegramConnectionDisplayState::connect, [] {},
                                      [&] { window.close(); }, &window);
    window.resize(800, 600);
    view->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle()->isExposed(); }));
    ASSERT_TRUE(peers::runEventsUntil(
        [&] { return *store->state().loadPhase == DiaryFeature::LoadPhase::loaded && store->state().content->entries().size() >= 2; },
        10s));

    // The day of "d-2", chosen as the calendar or an arrow key would.
    const DiaryEntry* seedlings = store->state().content->entries().find("d-2");
    ASSERT_NE(seedlings, nullptr);
    ASSERT_EQ(seedlings->access, DiaryEntry::Access::locked);
    const DiaryTime day = *platform::parseISO8601DateTime("2024-06-02T00:00:00Z");
    view->column()->selectDay(seedlings->date);
    ASSERT_TRUE(peers::runEventsUntil([&] { return *store->state().selectedDate == std::optional<DiaryTime>(day); }));
    // Its card on screen, with its reveal button.
    // Held weakly and looked up again before the click: the pages are rebuilt
    // when older history arrives, and the old card's button goes with them.
    QPointer<DiaryRevealButton> reveal;
    const auto revealShown = [&] {
        reveal = nullptr;
        for (DiaryDayPage* page : view->column()->pages()) {
            for (DiaryCardRegular* card : page->cards()) {
                if (card->card()->entry().id != "d-2" || !card->isVisible()) continue;
                const QRect onScreen(card->mapTo(&window, QPoint(0, 0)), card->size());
                if (!window.rect().contains(onScreen.center())) continue;
                reveal = card->findChild<DiaryRevealButton*>();
            }
        }
        return reveal != nullptr && reveal->isVisible();
    };
    const bool found = peers::runEventsUntil(revealShown, 5s);
    if (!found) {
        testsupport::saveDiaryShot(testsupport::grabWindow(window), "diary-end-to-end-missing.png");
        for (DiaryDayPage* page : view->column()->pages()) {
            for (DiaryCardRegular* card : page->cards()) {
                ADD_FAILURE() << card->card()->entry().id << " visible " << card->isVisible() << " at "
                              << card->mapTo(&window, QPoint(0, 0)).x() << "," << card->mapTo(&window, QPoint(0, 0)).y()
                              << " size " << card->width() << "x" << card->height() << " button "
                              << (card->findChild<DiaryRevealButton*>() != nullptr);
            }
        }
    }
    ASSERT_TRUE(found);
    peers::runEventsUntil([] { return false; }, 400ms);
    testsupport::saveDiaryShot(testsupport::grabWindow(window), "diary-end-to-end-locked.png");
    // The calendar strip followed the selection to its week, older history and all.
    const auto week = diarySelectedWeekID(store->state().content->weeks(), day);
    ASSERT_TRUE(week);
    EXPECT_LE(*week, day);
    EXPECT_EQ(view->column()->calendar()->following().visibleWeek(), week);
    EXPECT_EQ(view->column()->calendar()->pager()->selection(), week);
    // A click where the pill shows, through the window as the user's would come.
    ASSERT_TRUE(peers::runEventsUntil(revealShown, 5s));
    const QPoint pill = reveal->mapTo(&window, reveal->pillRect().center().toPoint());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, pill);

    const auto reads = [&] {
        int count = 0;
        for (const auto& request : peer.requests()) {
            count += request.method == "POST" && request.path.ends_with("/diary/read") && request.body == R"({"ids":["d-2"]})";
        }
        return count;
    };
    const bool read = peers::runEventsUntil([&] { return reads() == 1; }, 10s);
    if (!read) {
        for (const auto& request : peer.requests()) ADD_FAILURE() << request.method << " " << request.path << " " << request.body;
        ADD_FAILURE() << "access " << static_cast<int>(store->state().content->entries().find("d-2")->access);
    }
    ASSERT_TRUE(read);
    ASSERT_TRUE(peers::runEventsUntil(
        [&] {
            const DiaryEntry* shown = store->state().content->entries().find("d-2");
            return shown != nullptr && shown->access == DiaryEntry::Access::revealed;
        },
        10s));
    peers::runEventsUntil([] { return false; }, 600ms);
    testsupport::saveDiaryShot(testsupport::grabWindow(window), "diary-end-to-end-revealed.png");

    // Closing the window ends the diary's work; the session then shuts down.
    window.close();
    EXPECT_FALSE(view->task().has_value());
    delete view;
    store.reset();
    EXPECT_NO_THROW(await(coordinator->shutdown()));
    coordinator.reset();
    peers::runEventsUntil([] { return false; }, 100ms);
}

}  // namespace diary_window_end_to_end_tests
}  // namespace lumora::ui
