/*
 * Drives the detail screen with real clicks and key presses and reads the results from its
 * widgets, the store and the clipboard. The fixture shows one view at a time over a configured
 * store; the view takes its row when it is made, so values are stored before it is shown. Commit
 * and reset go through a confirmation box that has to be awaited, answered and gone before the
 * next step, while close acts at once. The copy button's checkmark runs on a test clock that moves
 * only when a test advances it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <memory>
#include <string>

#include "ConcurrencyKit/Clock.h"
#include "RemoteConfigUI/Badge.h"
#include "RemoteConfigUI/CopyButton.h"
#include "RemoteConfigUI/RemoteConfigDetailModel.h"
#include "RemoteConfigUI/RemoteConfigDetailView.h"
#include "RemoteConfigUI/RemoteConfigExplorerModel.h"
#include "RemoteConfigUI/SystemSymbol.h"
#include "RemoteConfigUITestSupport.h"

using namespace lumora::remoteconfigui;
using namespace lumora::remoteconfigui::testsupport;
using lumora::concurrencykit::TestClock;
using lumora::remoteconfig::PayloadBytes;
using namespace std::chrono_literals;

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// The members are destroyed in reverse order, so the view goes first, while the clock, the
// explorer, the store and the counter its callback writes to still exist.
struct DetailViewTest : ::testing::Test {
    ConfiguredStore store;
    std::shared_ptr<RemoteConfigExplorerModel> explorer =
        RemoteConfigExplorerModel::make(RemoteConfigExplorerModel::Dependencies::live());
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    int dismissals = 0;
    std::unique_ptr<RemoteConfigDetailView> view;

    // Builds the row from the store as it is now and replaces the view shown before. A reference
    // from an earlier call is dangling after that, so finish with one screen before showing the
    // next.
    RemoteConfigDetailView& show(const std::string& key) {
        ConfigRow row(key, store.remote->snapshot(), store.overrides().manualOverrides());
        view = std::make_unique<RemoteConfigDetailView>(std::move(row), explorer, [this] { ++dismissals; }, clock);
        view->show();
        return *view;
    }
    // Keeps the event loop running until the box is visible, as it need not be up when the click
    // returns. On a timeout it records a failure and may return null, so a caller that reads the
    // box checks it first.
    QMessageBox* awaitConfirmation() {
        QMessageBox* box = nullptr;
        // The condition also stores the box it finds, so what is returned is the box seen in the
        // last check.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (box = view->confirmation()) && box->isVisible(); }));
        return box;
    }
    // Clicks the button with this label and waits until the view has let go of the box. Without
    // that wait, a following awaitConfirmation could pick up the box just answered.
    void choose(QMessageBox* box, const QString& label) {
        QAbstractButton* button = buttonLabelled(box, label);
        // ASSERT leaves only this helper, not the calling test, so the checks after the call still
        // run when the button is missing.
        ASSERT_NE(button, nullptr) << label.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->confirmation() == nullptr; }));
    }
    std::optional<lumora::remoteconfig::RawConfigValue> stored(const std::string& key) const {
        auto overrides = store.overrides().manualOverrides();
        if (!overrides.contains(key)) return std::nullopt;
        return overrides.at(key);
    }
};

// With no remote value the remote section consists of the notice alone: the accessors for its
// badge and payload view return null instead of a hidden widget. Commit is off because nothing has
// been edited, and reset is on because an override exists.
TEST_F(DetailViewTest, AKeyKnownOnlyThroughAnOverride) {
    store.overrides().setOverride(raw(false, std::nullopt, R"({"n":1})"), "local-key");
    RemoteConfigDetailView& screen = show("local-key");

    EXPECT_EQ(screen.keyLabel()->text(), "local-key");
    EXPECT_EQ(screen.enabledBadge()->text(), "disabled");
    EXPECT_EQ(screen.enabledBadge()->color(), SystemColor::red());
    EXPECT_EQ(screen.sourceBadge()->text(), "local");
    EXPECT_EQ(screen.sourceBadge()->color(), SystemColor::gray());
    // The badge exists only for an overridden key and is null otherwise, so it is checked before
    // it is read.
    ASSERT_NE(screen.overriddenBadge(), nullptr);
    EXPECT_EQ(screen.overriddenBadge()->text(), "overridden");
    EXPECT_EQ(screen.overriddenBadge()->color(), SystemColor::orange());

    ASSERT_NE(screen.remoteMissingLabel(), nullptr);
    EXPECT_EQ(screen.remoteMissingLabel()->text(), QString::fromUtf8("Not found remotely \u2014 using local default."));
    EXPECT_EQ(screen.remoteEnabledBadge(), nullptr);
    EXPECT_EQ(screen.remotePayloadView(), nullptr);

    EXPECT_EQ(screen.variantField()->placeholderText(), "-");
    EXPECT_EQ(screen.payloadEditor()->placeholderText(), "");
    // The stored payload opens in its formatted form, so the expected text goes through the same
    // formatter instead of spelling out the indentation.
    EXPECT_EQ(screen.payloadEditor()->toPlainText(),
              qt(RemoteConfigDetailModel::formattedPayload(bytes(R"({"n":1})"))));
    EXPECT_FALSE(screen.commitButton()->isEnabled());
    EXPECT_TRUE(screen.resetButton()->isEnabled());
    EXPECT_TRUE(screen.closeButton()->isEnabled());
    EXPECT_EQ(SystemSymbol::shown(screen.commitButton()), "checkmark");
    EXPECT_EQ(SystemSymbol::shown(screen.resetButton()), "eraser");
    EXPECT_EQ(SystemSymbol::shown(screen.closeButton()), "xmark");
}

TEST_F(DetailViewTest, ARemoteKeyWithoutOverrideShowsItsRemoteValueAndEmptyFields) {
    store.remote->set("remote-key", raw(true, "blue", R"({"b":2,"a":1})"));
    RemoteConfigDetailView& screen = show("remote-key");
    // Written with the keys in sorted order, while the stored payload has b first; both must
    // format to the same text.
    const QString formatted = qt(RemoteConfigDetailModel::formattedPayload(bytes(R"({"a":1,"b":2})")));

    EXPECT_EQ(screen.sourceBadge()->text(), "remote");
    EXPECT_EQ(screen.sourceBadge()->color(), SystemColor::blue());
    EXPECT_EQ(screen.overriddenBadge(), nullptr);
    EXPECT_EQ(screen.remoteMissingLabel(), nullptr);
    EXPECT_EQ(screen.remoteEnabledBadge()->text(), "true");
    EXPECT_EQ(screen.remoteEnabledBadge()->color(), SystemColor::green());
    EXPECT_EQ(screen.remoteVariantLabel()->text(), "blue");
    ASSERT_NE(screen.remotePayloadView(), nullptr);
    EXPECT_EQ(screen.remotePayloadView()->toPlainText(), formatted);
    EXPECT_TRUE(screen.remotePayloadView()->isReadOnly());
    // Copying takes the text as displayed, indented and sorted, and not the bytes that were
    // stored.
    EXPECT_EQ(screen.remotePayloadCopyButton()->copyText(), formatted);

    EXPECT_TRUE(screen.enabledSwitch()->isChecked());
    EXPECT_TRUE(screen.variantField()->text().isEmpty());
    EXPECT_EQ(screen.variantField()->placeholderText(), "blue");
    EXPECT_TRUE(screen.payloadEditor()->toPlainText().isEmpty());
    // The remote payload appears as a placeholder in the empty editor. It is no content, so commit
    // stays off and the text is not stored by accident.
    EXPECT_EQ(screen.payloadEditor()->placeholderText(), formatted);
    EXPECT_FALSE(screen.commitButton()->isEnabled());
    EXPECT_FALSE(screen.resetButton()->isEnabled());
}

// A payload that is not JSON is shown as plain text. If its bytes are not UTF-8 either, it formats
// to "", and then the screen has no payload view and no placeholder.
TEST_F(DetailViewTest, RemotePayloadsThatAreNotJSONShowAsTextOrNotAtAll) {
    store.remote->set("text-payload", raw(true, std::nullopt, "plain words"));
    store.remote->set("binary-payload", raw(false, std::nullopt, "\xFF\xFE"));

    RemoteConfigDetailView& text = show("text-payload");
    ASSERT_NE(text.remotePayloadView(), nullptr);
    EXPECT_EQ(text.remotePayloadView()->toPlainText(), "plain words");
    EXPECT_EQ(text.remoteVariantLabel()->text(), "-");

    // This destroys the first view, so `text` must not be used from here on.
    RemoteConfigDetailView& binary = show("binary-payload");
    EXPECT_EQ(binary.remotePayloadView(), nullptr);
    EXPECT_EQ(binary.remoteEnabledBadge()->text(), "false");
    EXPECT_EQ(binary.remoteEnabledBadge()->color(), SystemColor::red());
    EXPECT_EQ(binary.payloadEditor()->placeholderText(), "");
}

// The first badge follows the switch as it is being edited, not the stored value: it changes
// before anything is committed.
TEST_F(DetailViewTest, TheSwitchDrivesTheFirstBadgeAndTheCommitButton) {
    store.remote->set("k", raw(true));
    RemoteConfigDetailView& screen = show("k");
    ASSERT_EQ(screen.enabledBadge()->text(), "enabled");

    QTest::mouseClick(screen.enabledSwitch(), Qt::LeftButton);
    EXPECT_FALSE(screen.enabledSwitch()->isChecked());
    EXPECT_EQ(screen.enabledBadge()->text(), "disabled");
    EXPECT_EQ(screen.enabledBadge()->color(), SystemColor::red());
    EXPECT_TRUE(screen.commitButton()->isEnabled());

    // The second click brings the switch back to its starting value, so the editor is clean and
    // commit is off again.
    QTest::mouseClick(screen.enabledSwitch(), Qt::LeftButton);
    EXPECT_EQ(screen.enabledBadge()->text(), "enabled");
    EXPECT_EQ(screen.enabledBadge()->color(), SystemColor::green());
    EXPECT_FALSE(screen.commitButton()->isEnabled());
}

// Walks through both answers. The commit button only opens the question; the store and the dismiss
// counter must stay untouched until "Commit" is chosen.
TEST_F(DetailViewTest, CommitAsksFirstThenStoresAndCloses) {
    store.remote->set("k", raw(true, "remote-variant", "[1]"));
    RemoteConfigDetailView& screen = show("k");
    QTest::keyClicks(screen.variantField(), "beta");
    screen.payloadEditor()->setPlainText(QStringLiteral("{ \"b\": 1, \"a\": 2 }"));
    ASSERT_TRUE(screen.commitButton()->isEnabled());

    QTest::mouseClick(screen.commitButton(), Qt::LeftButton);
    QMessageBox* box = awaitConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Commit override?");
    EXPECT_EQ(box->informativeText(), "Applies immediately and resets on logout.");
    EXPECT_EQ(box->buttons().size(), 2);
    EXPECT_EQ(box->buttonRole(buttonLabelled(box, "Cancel")), QMessageBox::RejectRole);
    // The editor holds the pending question as a flag, which has to fall with the box, or the
    // screen would still count as asking.
    EXPECT_TRUE(screen.editor().confirmingCommit());

    choose(box, "Cancel");
    EXPECT_FALSE(screen.editor().confirmingCommit());
    EXPECT_FALSE(stored("k"));
    // Cancelling returns to the editor with the edits in place, so the next click on commit can
    // store the same values.
    EXPECT_EQ(screen.variantField()->text(), "beta");
    EXPECT_EQ(dismissals, 0);

    QTest::mouseClick(screen.commitButton(), Qt::LeftButton);
    choose(awaitConfirmation(), "Commit");
    // The payload was typed with spaces and b first, and is stored compact with sorted keys. The
    // typed variant "beta" replaces remote-variant.
    EXPECT_EQ(stored("k"), raw(true, "beta", R"({"a":2,"b":1})"));
    EXPECT_EQ(dismissals, 1);
}

// The question comes up for invalid text as well, since the payload is parsed only once "Commit"
// is chosen. The refusal then leaves the text and the commit button as they were, ready for
// another try.
TEST_F(DetailViewTest, CommitWithTextThatIsNotJSONKeepsTheScreenAsItIs) {
    RemoteConfigDetailView& screen = show("k");
    screen.payloadEditor()->setPlainText(QStringLiteral("{not json"));
    QTest::mouseClick(screen.commitButton(), Qt::LeftButton);
    choose(awaitConfirmation(), "Commit");

    EXPECT_FALSE(stored("k"));
    EXPECT_EQ(dismissals, 0);
    EXPECT_EQ(screen.payloadEditor()->toPlainText(), "{not json");
    EXPECT_TRUE(screen.commitButton()->isEnabled());
    EXPECT_FALSE(screen.editor().confirmingCommit());
}

TEST_F(DetailViewTest, ResetAsksFirstThenRemovesTheOverrideAndCloses) {
    store.remote->set("k", raw(true));
    store.overrides().setOverride(raw(false), "k");
    RemoteConfigDetailView& screen = show("k");

    QTest::mouseClick(screen.resetButton(), Qt::LeftButton);
    QMessageBox* box = awaitConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Reset override?");
    EXPECT_EQ(box->informativeText(), "Removes the local override for k.");
    // The destructive role sets this button apart from the commit question, and the text above
    // names the key concerned.
    EXPECT_EQ(box->buttonRole(buttonLabelled(box, "Reset")), QMessageBox::DestructiveRole);
    choose(box, "Cancel");
    // Cancel keeps the override, so the second round below starts from the same state.
    EXPECT_EQ(stored("k"), raw(false));
    EXPECT_EQ(dismissals, 0);

    QTest::mouseClick(screen.resetButton(), Qt::LeftButton);
    choose(awaitConfirmation(), "Reset");
    EXPECT_FALSE(stored("k"));
    EXPECT_EQ(dismissals, 1);
}

// Unlike commit and reset, closing asks nothing, even after an edit: no box appears, and the
// callback runs once.
TEST_F(DetailViewTest, TheCloseButtonDropsTheEdits) {
    RemoteConfigDetailView& screen = show("k");
    QTest::mouseClick(screen.enabledSwitch(), Qt::LeftButton);
    QTest::mouseClick(screen.closeButton(), Qt::LeftButton);
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(store.overrides().manualOverrides().empty());
    EXPECT_EQ(screen.confirmation(), nullptr);
}

TEST_F(DetailViewTest, TheEditorsCopyButtonCopiesThePayloadTextUntrimmed) {
    RemoteConfigDetailView& screen = show("k");
    CopyButton* copy = screen.payloadCopyButton();
    // Neither map holds this key, so the payload field starts empty and there is nothing to copy.
    EXPECT_FALSE(copy->isEnabled());

    const QString typed = QStringLiteral("  {\"a\": 1}\n");
    screen.payloadEditor()->setPlainText(typed);
    ASSERT_TRUE(copy->isEnabled());
    QTest::mouseClick(copy, Qt::LeftButton);
    // The clipboard gets the field's text as typed, with its leading spaces and final line break;
    // compacting belongs to the commit.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), typed);
    EXPECT_TRUE(copy->copied());
    EXPECT_EQ(SystemSymbol::shown(copy), "checkmark");

    screen.payloadEditor()->clear();
    EXPECT_FALSE(copy->isEnabled());
}

TEST_F(DetailViewTest, TheCheckmarkGoesTwelveTenthsOfASecondAfterTheFirstClick) {
    store.remote->set("k", raw(true, std::nullopt, "7"));
    RemoteConfigDetailView& screen = show("k");
    CopyButton* copy = screen.remotePayloadCopyButton();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(SystemSymbol::shown(copy), "doc.on.doc");

    QTest::mouseClick(copy, Qt::LeftButton);
    // The wait must be registered before the clock moves. A timer that started after the advance
    // would count from the later time and run out too late for the checks below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock->pendingTimers() == 1; }));
    clock->advance(1s);
    QTest::mouseClick(copy, Qt::LeftButton);  // does not restart the wait
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "7");
    // 1000 ms and 199 ms make 1199 ms since the first click, one short of the limit. Had the
    // second click restarted the wait, only 199 ms of it would have passed.
    clock->advance(199ms);
    // Lets queued events run, so that a checkmark taken away too early would show up in the next
    // check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(copy->copied());

    // Reaches 1200 ms exactly. The change still needs the event loop to arrive, so it is awaited
    // instead of checked at once.
    clock->advance(1ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !copy->copied(); }));
    EXPECT_EQ(SystemSymbol::shown(copy), "doc.on.doc");
}

TEST_F(DetailViewTest, ClosingWhileTheCheckmarkShowsLeavesNothingBehind) {
    store.remote->set("k", raw(true, std::nullopt, "7"));
    show("k");
    QTest::mouseClick(view->remotePayloadCopyButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock->pendingTimers() == 1; }));
    // Destroys the button while its timer is still pending.
    view.reset();
    // Well past the 1200 ms at which the checkmark would go, so the timer must have run out or
    // been cancelled, without reaching for the destroyed button.
    clock->advance(2s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clock->pendingTimers() == 0; }));
    // Runs what is still queued, so a late callback into the destroyed view would happen inside
    // this test and not in a later one.
    QCoreApplication::processEvents();
}

}  // namespace
