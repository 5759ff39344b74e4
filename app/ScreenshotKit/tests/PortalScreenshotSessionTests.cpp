/*
 * Runs portal screenshot sessions against peers on a private session bus and PipeWire daemon, then
 * checks the result handed back, the restore token kept in the defaults and the message box shown.
 * The bus and the PipeWire peer are started once and shared by the suite. A test calls run() for
 * the result and then toldText() for what the person was told, so a box left open has to be closed
 * before another run.
 */
#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "Images/RawImage.h"
#include "ScreenshotKit/portal/PortalScreenshotSession.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/peers/dbus/GlobalShortcutsPortal.h"
#include "tests/peers/dbus/PrivateBus.h"
#include "tests/peers/pipewire/PipeWirePeer.h"
#include "tests/peers/xserver/XvfbApplication.h"

namespace lumora::screenshotkit {
namespace {

using namespace std::chrono_literals;

// Show area's sessions against the stand-in portal's screen cast: on a
// private session bus (the app's own bus, as sessionBus() finds it) and
// PipeWire daemon, the portal's four-colour pattern as the screen.
class PortalScreenshotSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The bus comes first because the PipeWire peer is given its address. When the bus has a
        // reason to skip, sound stays null and SetUp() skips the tests.
        bus = new peers::PrivateBus(peers::PrivateBus::Kind::session);
        if (bus->skipReason().empty()) sound = testing::PipeWirePeer::start(whyNot, bus->address()).release();
    }
    static void TearDownTestSuite() {
        // Reverse order of the start: the PipeWire peer goes while its bus is still there.
        delete sound;
        sound = nullptr;
        delete bus;
        bus = nullptr;
    }
    void SetUp() override {
        if (!bus->skipReason().empty()) GTEST_SKIP() << bus->skipReason();
        if (!sound) GTEST_SKIP() << "PipeWire: " << whyNot;
    }
    void TearDown() override {
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(widget)) widget->close();
        }
    }

    // One session, started, until it reports.
    std::optional<ScreenCaptureResult> run() {
        // Declared before the session, so it outlives the session whose callback writes to it.
        // Still empty if 60 seconds pass without a report.
        std::optional<ScreenCaptureResult> result;
        PortalScreenshotSessionFactory factory(defaults);
        const auto session = factory.makeSession([] {}, [&](ScreenCaptureResult given) { result = std::move(given); });
        session->start();
        peers::runEventsUntil([&] { return result.has_value(); }, 60s);
        return result;
    }
    // The message box a failure left, its text; none when there is none.
    static std::optional<std::string> toldText() {
        std::optional<std::string> text;
        // The condition never holds, so events run for the full 100 ms and a box has time to
        // appear before the search.
        peers::runEventsUntil([] { return false; }, 100ms);
        for (auto* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible()) continue;
            text = box->text().toStdString();
            // Kept for a look.
            if (const char* folder = std::getenv("SCREENSHOT_OUTPUT")) {
                QDir().mkpath(QString::fromUtf8(folder));
                box->grab().save(QString::fromUtf8(folder) + QStringLiteral("/portal-capture-failure-%1.png").arg(++shots));
            }
        }
        return text;
    }

    static inline peers::PrivateBus* bus = nullptr;
    static inline testing::PipeWirePeer* sound = nullptr;
    static inline std::string whyNot;
    static inline int shots = 0;
    // gtest builds a new fixture for each test, so a token stored by one test is not seen by the
    // next; runs within one test share it.
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
};

TEST_F(PortalScreenshotSessionTest, TheDesktopsPictureIsTheWholeSelectionAndItsChoiceIsKept) {
    peers::GlobalShortcutsPortal portal;
    const auto result = run();
    ASSERT_TRUE(result);
    const auto* shot = std::get_if<Screenshot>(&*result);
    ASSERT_NE(shot, nullptr) << "cancelled";
    ASSERT_TRUE(shot->image);
    EXPECT_EQ(shot->image->cgImage.size(), QSize(320, 240));
    // The mask drops the alpha byte: 0xffff0000 becomes 0xff0000, red near the top left corner.
    EXPECT_EQ(shot->image->cgImage.pixel(10, 10) & 0xffffffu, 0xff0000u);
    EXPECT_EQ(shot->image->cgImage.pixel(310, 230) & 0xffffffu, 0xffffffu);
    EXPECT_EQ(shot->x, 0);
    EXPECT_EQ(shot->y, 0);
    EXPECT_EQ(shot->width, 320);
    EXPECT_EQ(shot->height, 240);
    EXPECT_EQ(defaults->stringValue(PortalScreenshotSession::kRestoreTokenKey), std::optional<std::string>("screencast-choice-1"));
    EXPECT_EQ(toldText(), std::nullopt);
}

// A closed dialog is the person's own choice: nothing to tell. Every other
// failure is a cancellation the person is told of.
TEST_F(PortalScreenshotSessionTest, AFailureIsACancellationAndOnlyTheDesktopsFailuresAreTold) {
    struct Case {
        const char* mode;
        bool told;
    };
    const Case cases[] = {{"cancel", false}, {"error", true}, {"stop", true}};
    peers::GlobalShortcutsPortal portal;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.mode);
        portal.send(std::string("screencast ") + each.mode);
        const auto result = run();
        ASSERT_TRUE(result);
        EXPECT_TRUE(std::holds_alternative<ScreenCaptureCancelled>(*result));
        const auto told = toldText();
        if (each.told) {
            EXPECT_EQ(told, std::optional<std::string>(portalCaptureFailureText(false)));
        } else {
            EXPECT_EQ(told, std::nullopt);
        }
        // Closes this case's box now, since gtest itself calls TearDown() only after the whole
        // test. Otherwise the box from "error" could still be visible in "stop" and be taken for
        // that case's own.
        TearDown();
    }
}

// No portal peer is created here, so the session finds no screen cast on the bus. It still ends as
// a cancellation, but with the text for true where the failures above have the text for false.
TEST_F(PortalScreenshotSessionTest, ADesktopWithoutTheScreenCastSaysSo) {
    const auto result = run();
    ASSERT_TRUE(result);
    EXPECT_TRUE(std::holds_alternative<ScreenCaptureCancelled>(*result));
    EXPECT_EQ(toldText(), std::optional<std::string>(portalCaptureFailureText(true)));
}

}  // namespace
}  // namespace lumora::screenshotkit
