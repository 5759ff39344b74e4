/*
 * Drives a real explorer window with simulated clicks and keys over a test store, and checks both
 * what the screen shows and what ends up stored. A test usually seeds remote values and overrides
 * first, opens the window with show(), then waits in waitForKeys() until the rows match, since the
 * list may need turns of the event loop to catch up. Rows are then looked up by key and compared
 * by badge, tint and dot. GoogleTest builds a new fixture for each test, so the store, the window
 * and the back counter start afresh.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "RemoteConfigUI/Badge.h"
#include "RemoteConfigUI/RemoteConfigDetailView.h"
#include "RemoteConfigUI/RemoteConfigEntryRow.h"
#include "RemoteConfigUI/RemoteConfigExplorer.h"
#include "RemoteConfigUI/SearchField.h"
#include "RemoteConfigUI/SystemSymbol.h"
#include "RemoteConfigUITestSupport.h"

using namespace lumora::remoteconfigui;
using namespace lumora::remoteconfigui::testsupport;

namespace {

struct ExplorerTest : ::testing::Test {
    ConfiguredStore store;
    int backs = 0;
    // Declared after `store` so that it is destroyed first: members go in reverse order, and the
    // screen must be gone before the store's destructor resets the global configuration.
    std::unique_ptr<RemoteConfigExplorer> explorer;

    RemoteConfigExplorer& show(bool withBack = false) {
        // An empty function stands for "no back action", which makes backButton() null. The
        // counting lambda captures the fixture, which outlives the screen it owns.
        explorer = std::make_unique<RemoteConfigExplorer>(withBack ? std::function<void()>([this] { ++backs; })
                                                                   : std::function<void()>());
        explorer->resize(480, 400);
        explorer->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(explorer.get()));
        // Started: subscribed to the store, and the refresh it started has run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return store.remote->refreshCount() > 0; }));
        // Lets events that are already queued run before the test looks at the screen.
        QCoreApplication::processEvents();
        return *explorer;
    }
    // Reads the label texts rather than the entries, so a comparison covers what a user would see,
    // in the order of the row views.
    std::vector<std::string> shownKeys() const {
        std::vector<std::string> keys;
        for (RemoteConfigEntryRow* row : explorer->rowViews()) keys.push_back(row->keyLabel()->text().toStdString());
        return keys;
    }
    // Returns null when no row has the key. Callers dereference the result directly, so they first
    // wait until the key is listed.
    RemoteConfigEntryRow* rowFor(const std::string& key) const {
        for (RemoteConfigEntryRow* row : explorer->rowViews()) {
            if (row->entry().key == key) return row;
        }
        return nullptr;
    }
    // Compares the whole list, order included: a surplus row or a different order keeps it waiting
    // until the timeout, and then it returns false.
    bool waitForKeys(const std::vector<std::string>& keys) {
        return QTest::qWaitFor([&] { return shownKeys() == keys; });
    }
};

TEST_F(ExplorerTest, WithNothingStoredOnlyTheHeaderShows) {
    RemoteConfigExplorer& screen = show();
    EXPECT_TRUE(screen.rowViews().empty());
    EXPECT_EQ(screen.backButton(), nullptr) << "no back button without a back action";
    EXPECT_EQ(SystemSymbol::shown(screen.searchToggle()), "magnifyingglass");
    EXPECT_EQ(SystemSymbol::shown(screen.resetAllButton()), "eraser");
    EXPECT_FALSE(screen.resetAllButton()->isEnabled());
    // The eraser is dimmed as well as disabled while there is no override to clear; with one it
    // goes to 1.0, as the rows test checks.
    EXPECT_DOUBLE_EQ(screen.resetAllOpacity(), 0.4);
    EXPECT_EQ(screen.searchField(), nullptr);
}

TEST_F(ExplorerTest, TheBackButtonRunsTheBackAction) {
    RemoteConfigExplorer& screen = show(/*withBack=*/true);
    ASSERT_NE(screen.backButton(), nullptr);
    EXPECT_EQ(SystemSymbol::shown(screen.backButton()), "chevron.left");
    QTest::mouseClick(screen.backButton(), Qt::LeftButton);
    EXPECT_EQ(backs, 1);
}

// Covers the three origins of a row: override only, remote only, and remote with an override on
// top. The badge tells where the key comes from, while the tint tells whether an override is in
// force.
TEST_F(ExplorerTest, RowsShowTheirSwitchSourceAndOverride) {
    store.remote->set("remote-on", raw(true));
    store.remote->set("remote-overridden", raw(true));
    store.overrides().setOverride(raw(false), "remote-overridden");
    store.overrides().setOverride(raw(false), "local-off");
    RemoteConfigExplorer& screen = show();
    // The expected order is alphabetical, not the order in which the values were stored.
    ASSERT_TRUE(waitForKeys({"local-off", "remote-on", "remote-overridden"}));

    RemoteConfigEntryRow* local = rowFor("local-off");
    EXPECT_EQ(local->sourceBadge()->text(), "local");
    EXPECT_EQ(local->sourceBadge()->color(), SystemColor::gray());
    EXPECT_EQ(local->tint(), SystemColor::withOpacity(SystemColor::orange(), 0.18));
    EXPECT_EQ(local->dotColor(), SystemColor::red()) << "the dot follows the override's switch";

    RemoteConfigEntryRow* plain = rowFor("remote-on");
    EXPECT_EQ(plain->sourceBadge()->text(), "remote");
    EXPECT_EQ(plain->sourceBadge()->color(), SystemColor::blue());
    // Alpha 0 means no tint at all, so the row without an override stays plain.
    EXPECT_EQ(plain->tint().alpha(), 0);
    EXPECT_EQ(plain->dotColor(), SystemColor::green());

    RemoteConfigEntryRow* overridden = rowFor("remote-overridden");
    EXPECT_EQ(overridden->sourceBadge()->text(), "remote");
    EXPECT_EQ(overridden->tint(), SystemColor::withOpacity(SystemColor::orange(), 0.18));
    // The remote value is on and the override is off; red shows that the override wins, although
    // the badge still says "remote".
    EXPECT_EQ(overridden->dotColor(), SystemColor::red());

    EXPECT_TRUE(screen.resetAllButton()->isEnabled());
    EXPECT_DOUBLE_EQ(screen.resetAllOpacity(), 1.0);

    // A change in the store reaches the list by itself.
    store.remote->publish("added-later", raw(true));
    // The key published last is expected first, so an update must sort the new row in rather than
    // append it.
    EXPECT_TRUE(waitForKeys({"added-later", "local-off", "remote-on", "remote-overridden"}));
}

TEST_F(ExplorerTest, SearchNarrowsTheListAndClosingItRestoresTheList) {
    store.remote->set("settings-share", raw(true));
    store.remote->set("app-start-mode", raw(true));
    // The override sits on the row that the search below hides. That is what lets the test tell
    // "any row is overridden" from "any shown row is overridden".
    store.overrides().setOverride(raw(true), "settings-share");
    RemoteConfigExplorer& screen = show();
    ASSERT_TRUE(waitForKeys({"app-start-mode", "settings-share"}));
    // hasFocus() is true only in the active window, so the window has to be activated before the
    // focus check below can pass.
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));

    QTest::mouseClick(screen.searchToggle(), Qt::LeftButton);
    ASSERT_NE(screen.searchField(), nullptr);
    EXPECT_EQ(SystemSymbol::shown(screen.searchToggle()), "xmark");
    EXPECT_EQ(screen.searchField()->width(), 180);
    EXPECT_TRUE(screen.searchField()->text().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.searchField()->hasFocus(); }));

    // Upper case on purpose: "START" has to find "app-start-mode", so matching ignores case and
    // accepts text in the middle of a key.
    QTest::keyClicks(screen.searchField(), "START");
    EXPECT_EQ(screen.model()->searchText(), "START");
    // Compared without waiting, so the list must already be narrowed when the key clicks return.
    EXPECT_EQ(shownKeys(), (std::vector<std::string>{"app-start-mode"}));
    EXPECT_TRUE(screen.resetAllButton()->isEnabled()) << "follows all rows, not the shown ones";

    // These keys are added to the text already there, giving "STARTzzz", which matches neither
    // key.
    QTest::keyClicks(screen.searchField(), "zzz");
    EXPECT_TRUE(shownKeys().empty());
    EXPECT_TRUE(screen.resetAllButton()->isEnabled());

    QTest::mouseClick(screen.searchToggle(), Qt::LeftButton);
    EXPECT_EQ(screen.searchField(), nullptr);
    EXPECT_EQ(SystemSymbol::shown(screen.searchToggle()), "magnifyingglass");
    // Closing must clear the model's text too; if only the field went away, the list would stay
    // filtered with nothing on screen to explain it.
    EXPECT_EQ(screen.model()->searchText(), "");
    EXPECT_EQ(shownKeys(), (std::vector<std::string>{"app-start-mode", "settings-share"}));

    // Opening it again starts from an empty text.
    QTest::mouseClick(screen.searchToggle(), Qt::LeftButton);
    ASSERT_NE(screen.searchField(), nullptr);
    EXPECT_TRUE(screen.searchField()->text().isEmpty());
}

TEST_F(ExplorerTest, AClickOnEmptySpaceEndsTyping) {
    RemoteConfigExplorer& screen = show();
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    QTest::mouseClick(screen.searchToggle(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.searchField()->hasFocus(); }));

    // Aims at the middle of the width, 10 pixels above the bottom edge: (240, 390) at a size of
    // 480 by 400. With nothing stored there are no rows to hit there.
    QTest::mouseClick(&screen, Qt::LeftButton, {}, QPoint(screen.width() / 2, screen.height() - 10));
    EXPECT_FALSE(screen.searchField()->hasFocus());
    EXPECT_TRUE(screen.isSearching()) << "the search stays open";
}

// One key is both remote and overridden, the other exists only as an override. Clearing the
// overrides must therefore keep the first row and remove the second.
TEST_F(ExplorerTest, ResetAllAsksFirstAndTheListFollowsTheStore) {
    store.remote->set("remote-key", raw(true));
    store.overrides().setOverride(raw(false), "remote-key");
    store.overrides().setOverride(raw(true), "local-only");
    RemoteConfigExplorer& screen = show();
    ASSERT_TRUE(waitForKeys({"local-only", "remote-key"}));

    QTest::mouseClick(screen.resetAllButton(), Qt::LeftButton);
    QMessageBox* box = screen.resetAllConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(screen.isConfirmingResetAll());
    EXPECT_EQ(box->text(), "Reset all overrides?");
    EXPECT_EQ(box->informativeText(), "Clears every local override.");
    EXPECT_EQ(box->buttonRole(buttonLabelled(box, "Reset all")), QMessageBox::DestructiveRole);

    QTest::mouseClick(buttonLabelled(box, "Cancel"), Qt::LeftButton);
    EXPECT_FALSE(screen.isConfirmingResetAll());
    // Gives queued work a chance to run, so that a reset wrongly triggered by Cancel would show up
    // in the checks that follow.
    QCoreApplication::processEvents();
    EXPECT_EQ(store.overrides().manualOverrides().size(), 2u);
    EXPECT_EQ(shownKeys(), (std::vector<std::string>{"local-only", "remote-key"}));

    // The cancelled box may outlive the click that dismissed it. Waiting until it is gone makes
    // sure the next resetAllConfirmation() returns the newly opened box.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.resetAllConfirmation() == nullptr; }));
    QTest::mouseClick(screen.resetAllButton(), Qt::LeftButton);
    QTest::mouseClick(buttonLabelled(screen.resetAllConfirmation(), "Reset all"), Qt::LeftButton);
    EXPECT_TRUE(store.overrides().manualOverrides().empty());
    ASSERT_TRUE(waitForKeys({"remote-key"}));
    // The row survives on its remote value alone, so its override tint has to disappear.
    EXPECT_EQ(rowFor("remote-key")->tint().alpha(), 0);
    EXPECT_FALSE(screen.resetAllButton()->isEnabled());
    EXPECT_DOUBLE_EQ(screen.resetAllOpacity(), 0.4);
}

// Follows one edit through the whole path: row click, detail screen, switch, commit, confirmation,
// and back to a list that shows the override.
TEST_F(ExplorerTest, AClickedRowOpensItsDetailAndACommitReloadsTheList) {
    store.remote->set("k", raw(true, "remote-variant"));
    RemoteConfigExplorer& screen = show();
    ASSERT_TRUE(waitForKeys({"k"}));

    QTest::mouseClick(rowFor("k"), Qt::LeftButton);
    ASSERT_TRUE(screen.selected());
    EXPECT_EQ(screen.selected()->key, "k");
    RemoteConfigDetailView* detail = screen.detailView();
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->isVisible(); }));
    EXPECT_EQ(detail->keyLabel()->text(), "k");
    EXPECT_EQ(detail->variantField()->placeholderText(), "remote-variant");
    EXPECT_EQ(detail->editor().model(), screen.model()) << "the detail screen shares the explorer's model";

    // The remote value is on, so one click turns the switch off; the committed override is what
    // makes the dot red at the end.
    QTest::mouseClick(detail->enabledSwitch(), Qt::LeftButton);
    QTest::mouseClick(detail->commitButton(), Qt::LeftButton);
    QMessageBox* box = nullptr;
    // The condition stores the pointer as it polls, so `box` holds the confirmation once the wait
    // succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = detail->confirmation()) != nullptr; }));
    QTest::mouseClick(buttonLabelled(box, "Commit"), Qt::LeftButton);

    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.detailView() == nullptr; }));
    EXPECT_FALSE(screen.selected());
    // Looks the row up again on each poll instead of keeping a pointer, since a reload may replace
    // the row views; the null test covers a moment without the row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowFor("k") && rowFor("k")->entry().isOverridden; }));
    EXPECT_EQ(rowFor("k")->dotColor(), SystemColor::red());
    EXPECT_TRUE(screen.resetAllButton()->isEnabled());
}

// Counterpart of the commit test: leaving through the close button must end the selection and
// store no override.
TEST_F(ExplorerTest, TheDetailCloseButtonClosesTheSheetWithoutStoring) {
    store.remote->set("k", raw(true));
    RemoteConfigExplorer& screen = show();
    ASSERT_TRUE(waitForKeys({"k"}));
    QTest::mouseClick(rowFor("k"), Qt::LeftButton);
    ASSERT_NE(screen.detailView(), nullptr);

    QTest::mouseClick(screen.detailView()->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.detailView() == nullptr; }));
    EXPECT_FALSE(screen.selected());
    EXPECT_TRUE(store.overrides().manualOverrides().empty());
}

TEST_F(ExplorerTest, FollowsTheStoreOnlyWhileShown) {
    store.remote->set("first", raw(true));
    RemoteConfigExplorer& screen = show();
    ASSERT_TRUE(waitForKeys({"first"}));
    EXPECT_EQ(store.remote->subscriberCount(), 1u);

    screen.hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.remote->subscriberCount() == 0; }));
    // Published with no subscriber left, so the hidden list has to keep its old content.
    store.remote->publish("while-hidden", raw(true));
    QCoreApplication::processEvents();
    EXPECT_EQ(shownKeys(), (std::vector<std::string>{"first"}));

    // This is the widget's own show(), not the fixture's, so the same screen comes back and must
    // pick up the key it missed.
    screen.show();
    EXPECT_TRUE(waitForKeys({"first", "while-hidden"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return store.remote->subscriberCount() == 1; }));
    // One refresh comes from the first showing and one from the second.
    EXPECT_TRUE(QTest::qWaitFor([&] { return store.remote->refreshCount() == 2; })) << "each showing refreshes";
}

TEST_F(ExplorerTest, ClosingTheScreenWithItsSheetOrAlertOpenLeavesNothingBehind) {
    store.remote->set("k", raw(true));
    store.overrides().setOverride(raw(false), "k");
    // The returned reference is ignored because reset() below destroys the screen; going through
    // `explorer` always reaches the current one.
    show();
    ASSERT_TRUE(waitForKeys({"k"}));
    QTest::mouseClick(explorer->resetAllButton(), Qt::LeftButton);
    ASSERT_NE(explorer->resetAllConfirmation(), nullptr);
    // Destroys the screen while its question is still unanswered. The override must survive, as
    // closing does not count as a confirmation.
    explorer.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(store.overrides().manualOverrides().size(), 1u);

    // Opens a second screen on the same store, this time to close it with the detail sheet and its
    // confirmation open.
    show();
    ASSERT_TRUE(waitForKeys({"k"}));
    QTest::mouseClick(rowFor("k"), Qt::LeftButton);
    RemoteConfigDetailView* detail = explorer->detailView();
    ASSERT_NE(detail, nullptr);
    QTest::mouseClick(detail->resetButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->confirmation() != nullptr; }));
    explorer.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(store.overrides().manualOverrides().size(), 1u);
}

}  // namespace
