// The attachments router over the real coordinator, factory and file dialog,
// and the screen-area capture surface in front of it: the permission gate,
// one selection at a time, the composer panel moved out of the way and
// back. The selection itself is a scripted session here (the overlay runs on
// the private X server in its own tests).
#include <QApplication>
#include <QFileDialog>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

#include "ComposerTestSupport.h"
#include "ComposerWidgetsTestSupport.h"
#include "ScreenCaptureTestSupport.h"
#include "Composer/widgets/AttachmentsFeatureFactory.h"
#include "Composer/widgets/DefaultAttachmentsRouter.h"
#include "Composer/widgets/ScreenCaptureSurface.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "Images/RawImage.h"
#include "ScreenCapture/ScreenCapturePermissions.h"
#include "tests/support/TemporaryFolder.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowManagement/AppPhase.h"

namespace lumora::composer {
namespace {

using fernhollowlogger::LogLevel;
using fernhollowlogger::testing::ScopedCapturingLog;
using screenshotkit::ScreenCaptureResult;
using Source = analytics::AnalyticsInteractionSource;
using namespace testsupport;

// The callbacks made in SetUp capture `this` and write into these members. `feature` is declared
// last and so destroyed first, while the `activations` list its callback appends to still exists.
struct RouterTest : ::testing::Test {
    lumora::testsupport::TemporaryFolder folder{"lumora-router"};
    ScopedCapturingLog log;
    std::vector<bool> activations;
    std::shared_ptr<ScriptedSessions> sessions = std::make_shared<ScriptedSessions>();
    std::shared_ptr<RecordingScreenAnalytics> screenAnalytics = std::make_shared<RecordingScreenAnalytics>();
    std::shared_ptr<NoAlerts> alerts = std::make_shared<NoAlerts>();
    // Both permission callbacks read this at the time of the call, so a test can change the
    // system's answer between two requests.
    bool granted = true;
    std::shared_ptr<ScreenCaptureSurface> capture;
    std::vector<std::string> panelMoves;
    AttachmentsFeature feature;

    void SetUp() override {
        // The defaults are held in memory, so a record of an earlier permission request cannot
        // carry over from one test to the next.
        auto permissions = std::make_shared<screencapture::ScreenCapturePermissions>(
            platform::makeInMemoryUserDefaults(), [this] { return granted; }, [this] { return granted; });
        capture = std::make_shared<ScreenCaptureSurface>(sessions, ui::ScreenRecordingAccess{permissions, screenAnalytics, alerts},
                                                         screenAnalytics);
        // The hooks note the calls instead of moving a real panel, so the order of closing and
        // showing can be compared as a list.
        capture->setComposerPanelHooks({[this] { panelMoves.push_back("close"); }, [this] { panelMoves.push_back("show"); }});
        // The flag is true when the composer should come forward and false when it should step
        // aside; the tests compare the whole sequence.
        feature = AttachmentsFeatureFactory::make(capture, [this](bool show) { activations.push_back(show); });
        for (const char* name : {"one.png", "two.png", "three.png"}) write(folder / name, encoded(gradient(40, 30), "PNG"));
    }
    void TearDown() override {
        // A conversion may still be reading a file from `folder`, which goes away with the
        // fixture, so the test waits for the entries to settle. With no entries none_of is true at
        // once and nothing is waited for.
        spinUntil([&] {
            const auto& entries = feature.coordinator->entries();
            return std::none_of(entries.begin(), entries.end(), [](auto& e) { return e.isConverting(); });
        });
    }
    // Titles in the coordinator's order, with "…" for an entry that has no attachment yet. Tests
    // wait for the "…" to disappear before comparing names.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& entry : feature.coordinator->entries())
            out.push_back(entry.attachment() ? entry.attachment()->title : "…");
        return out;
    }
    // Moves the surface into the active session phase; before this call requestShowArea starts no
    // session.
    void activate() { capture->phaseDidChange(windowmanagement::AppPhase::sessionActive(nullptr)); }
};

TEST_F(RouterTest, ThreePickedImagesConvertInTheirOrderAndBringThePanelBack) {
    feature.router->requestSendFile();
    EXPECT_TRUE(activations.empty());  // returns before any window shows
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(activations, std::vector<bool>{false});  // the composer got out of the way first
    // The request itself names no folder, so the open dialog is pointed at the one holding the
    // three pictures.
    dialog->setDirectory(QString::fromStdString(folder.path().string()));
    // "listView" is the object name inside Qt's own dialog. A native platform dialog would not
    // offer this child to select from.
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    // The dialog's file model fills in the background, so selecting before the three rows are
    // there would pick too few files.
    QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 3);
    list->selectAll();
    QTRY_COMPARE(dialog->selectedFiles().size(), 3);
    // The order comes from the dialog's own selection instead of being assumed; the router is then
    // held to exactly that order.
    std::vector<std::string> chosen;
    for (const auto& file : dialog->selectedFiles()) chosen.push_back(std::filesystem::path(file.toStdString()).filename());
    // QFileDialog makes accept() protected while QDialog has it public. The cast gives access, and
    // the virtual call still runs QFileDialog's version.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(spinUntil([&] { return activations.size() == 2; }));
    EXPECT_EQ(activations, (std::vector<bool>{false, true}));
    // The entries exist as soon as the panel is back, while their conversions may still be
    // running; hence the separate wait below.
    ASSERT_EQ(feature.coordinator->entries().size(), 3u);
    ASSERT_TRUE(spinUntil([&] { return std::ranges::count(titles(), std::string("…")) == 0; }));
    EXPECT_EQ(titles(), chosen);
}

TEST_F(RouterTest, ACancelledDialogAddsNothingAndLeavesThePanelClosed) {
    feature.router->requestSendFile();
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    ASSERT_TRUE(spinUntil([&] { return !dialog->isVisible(); }));
    for (int i = 0; i < 20; ++i) QApplication::processEvents();  // the picker's task ends
    // The false from opening the dialog stays the only activation. The event turns before this
    // give a stray second one the chance to show up.
    EXPECT_EQ(activations, std::vector<bool>{false});
    EXPECT_TRUE(feature.coordinator->entries().empty());
}

TEST_F(RouterTest, ShowAreaWithTheCaptureSurfaceGoneOnlyLogs) {
    activate();
    // Drops the fixture's owning pointer. The surface really goes away only if the feature built
    // from it does not own it as well, which the expected warning confirms.
    capture.reset();
    feature.router->requestShowArea(Source::composer);
    std::vector<std::string> warnings;
    // The warning comes after the request has returned, so the log is polled and the lines are
    // gathered across the polls.
    ASSERT_TRUE(spinUntil([&] {
        for (auto& line : log->take("attachments.router", LogLevel::warning)) warnings.push_back(line);
        return !warnings.empty();
    }));
    EXPECT_EQ(warnings, std::vector<std::string>{"requestShowArea: screenCapture not available"});
    EXPECT_TRUE(sessions->made.empty());
    EXPECT_TRUE(feature.coordinator->entries().empty());
}

TEST_F(RouterTest, AFinishedSelectionAddsOneScreenshotOnceAndBringsTheComposerBack) {
    activate();
    // Both requests are made before the event loop turns, so neither has reached the selecting
    // state when the second arrives.
    feature.router->requestShowArea(Source::hotkey);
    feature.router->requestShowArea(Source::hotkey);  // the second press while the first waits at the gate
    ASSERT_TRUE(spinUntil([&] { return capture->isSelecting(); }));
    // Extra turns after the first selection has started, so that a second request that was merely
    // postponed would have made its session by now.
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    ASSERT_EQ(sessions->made.size(), 1u);
    auto session = sessions->made[0];
    EXPECT_EQ(session->starts, 1);
    feature.router->requestShowArea(Source::sideMenu);  // dropped while selecting
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    EXPECT_EQ(sessions->made.size(), 1u);

    session->onCapturing();  // the drag closes the composer on every movement
    session->onCapturing();
    session->finish(screenshot(200, 100));
    session->finish(screenshot(200, 100));  // reported once only
    EXPECT_FALSE(capture->isSelecting());
    // Two onCapturing calls give two closes, and the first finish gives the single show. The
    // second finish adds nothing here, nor to the events and entries checked below.
    EXPECT_EQ(panelMoves, (std::vector<std::string>{"close", "close", "show"}));
    ASSERT_EQ(screenAnalytics->events.size(), 1u);
    // The source is that of the request that started the selection, not of the later sideMenu
    // request that was dropped.
    EXPECT_EQ(screenAnalytics->events[0],
              (screencapture::ScreenCaptureAnalytics{screencapture::ScreenCaptureAnalytics::ScreenCaptureRegionSelected{Source::hotkey}}));
    ASSERT_EQ(feature.coordinator->entries().size(), 1u);
    ASSERT_TRUE(spinUntil([&] { return titles()[0] != "…"; }));
    // The date between prefix and extension is not compared, because this factory is not given the
    // fixed clock.
    EXPECT_TRUE(titles()[0].starts_with("Screenshot_")) << titles()[0];
    EXPECT_TRUE(titles()[0].ends_with(".jpg")) << titles()[0];
    // The size matches the 200 by 100 selection, so a small screenshot passes through unscaled.
    const auto& payload = std::get<images::CompressedImage>(feature.coordinator->entries().begin()->attachment()->payload);
    EXPECT_EQ(payload.pixelSize.width, 200);
    EXPECT_EQ(payload.pixelSize.height, 100);
}

TEST_F(RouterTest, RequestsWhileDisabledOrRefusedStartNothingAndSigningOutEndsTheSelection) {
    feature.router->requestShowArea(Source::composer);  // not signed in yet
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    EXPECT_TRUE(sessions->made.empty());

    activate();
    granted = false;  // never asked before: the system's answer is no
    feature.router->requestShowArea(Source::composer);
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    EXPECT_TRUE(sessions->made.empty());

    // The earlier refusal leaves nothing blocking: with the permission granted the same request
    // now starts a selection.
    granted = true;
    feature.router->requestShowArea(Source::composer);
    ASSERT_TRUE(spinUntil([&] { return capture->isSelecting(); }));
    capture->cancelSelection();  // the composer opened: the selection ends, nothing is delivered
    // A second cancel with no selection running must do nothing.
    capture->cancelSelection();
    EXPECT_FALSE(capture->isSelecting());

    feature.router->requestShowArea(Source::composer);
    ASSERT_TRUE(spinUntil([&] { return capture->isSelecting(); }));
    // Signing out does two things at once: it ends the running selection and disables the surface
    // for later requests.
    capture->phaseDidChange(windowmanagement::AppPhase::loggedOut(nullptr));
    EXPECT_FALSE(capture->isSelecting());
    EXPECT_FALSE(capture->isEnabled());
    // Other screen events are allowed, since the permission steps share this recorder. What must
    // not appear is a selected region, because no selection finished.
    EXPECT_TRUE(screenAnalytics->events.empty() ||
                std::none_of(screenAnalytics->events.begin(), screenAnalytics->events.end(), [](auto& e) {
                    return std::holds_alternative<screencapture::ScreenCaptureAnalytics::ScreenCaptureRegionSelected>(e.event);
                }));
    EXPECT_TRUE(feature.coordinator->entries().empty());
    // No session reported a drag or a result, so the composer was neither closed nor shown again.
    EXPECT_TRUE(panelMoves.empty());
}

}  // namespace
}  // namespace lumora::composer
