#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "ScreenCastPortal/PortalScreenCast.h"
#include "tests/peers/dbus/ScreenCastTest.h"
#include "tests/peers/wayland/WestonServer.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::platform {
namespace {

using Failure = PortalScreenCast::Failure;
using Kind = Failure::Kind;

// The stand-in portal's screen cast on a private bus, its video on a private
// PipeWire daemon.
class PortalScreenCastTest : public peers::ScreenCastTest {
protected:
    PortalScreenCastTest() : ScreenCastTest(QStringLiteral("screencast")) {}

    std::unique_ptr<PortalScreenCast> make(int firstFrameMs = 10'000) {
        PortalScreenCast::Options options;
        options.loadRestoreToken = [this] { return kept; };
        options.saveRestoreToken = [this](const QString& token) { kept = token; };
        options.firstFrameMs = firstFrameMs;
        return std::make_unique<PortalScreenCast>(*connection, std::move(options));
    }
    std::optional<PortalScreenCast::Result> grab(PortalScreenCast& cast) {
        std::optional<PortalScreenCast::Result> result;
        cast.grabPicture([&](PortalScreenCast::Result given) { result = std::move(given); });
        spinUntil([&] { return result.has_value(); }, 60'000);
        return result;
    }
    static std::optional<Kind> failureOf(const std::optional<PortalScreenCast::Result>& result) {
        if (!result) return std::nullopt;
        if (const auto* failure = std::get_if<Failure>(&*result)) return failure->kind;
        return std::nullopt;
    }
    QString kept;
};

TEST_F(PortalScreenCastTest, ThePictureIsTheStreamsFrameAndThePersonsChoiceIsKeptForNextTime) {
    peers::GlobalShortcutsPortal portal;
    auto cast = make();
    const auto first = grab(*cast);
    ASSERT_TRUE(first);
    const auto* picture = std::get_if<QImage>(&*first);
    ASSERT_NE(picture, nullptr) << "failed: " << std::get<Failure>(*first).detail;
    // The portal's test pattern, pixel for pixel: red, green / blue, white.
    ASSERT_EQ(picture->size(), QSize(320, 240));
    EXPECT_EQ(picture->pixel(10, 10) & 0xffffffu, 0xff0000u);
    EXPECT_EQ(picture->pixel(310, 10) & 0xffffffu, 0x00ff00u);
    EXPECT_EQ(picture->pixel(10, 230) & 0xffffffu, 0x0000ffu);
    EXPECT_EQ(picture->pixel(310, 230) & 0xffffffu, 0xffffffu);
    // Monitors or windows, kept until revoked; nothing to restore the first time.
    EXPECT_EQ(nextCastLine(portal), std::optional<std::string>("screencast select types=3 persist=2 restore="));
    const auto started = nextCastLine(portal);
    ASSERT_TRUE(started && started->starts_with("screencast start node="));
    EXPECT_EQ(nextCastLine(portal), std::optional<std::string>("screencast closed-by-app"));
    EXPECT_EQ(kept, QStringLiteral("screencast-choice-1"));

    // The next picture hands the desktop the choice it gave, and keeps the new one.
    const auto second = grab(*cast);
    ASSERT_TRUE(second && std::holds_alternative<QImage>(*second));
    EXPECT_EQ(nextCastLine(portal), std::optional<std::string>("screencast select types=3 persist=2 restore=screencast-choice-1"));
    EXPECT_EQ(kept, QStringLiteral("screencast-choice-2"));
}

// On weston (headless, XWayland beside it) with a native Wayland window open:
// the picture is the compositor's own, its background and the native window,
// which XWayland cannot show.
TEST_F(PortalScreenCastTest, OnWestonThePictureIsWhatTheCompositorShowsNativeWindowsIncluded) {
    constexpr QRgb background = 0xff3c7a96;
    testsupport::TemporaryFolder folder("lumora-screencast");
    std::unique_ptr<peers::WestonServer> weston;
    try {
        weston = std::make_unique<peers::WestonServer>(
            peers::WestonServer::Options{640, 400, background & 0xffffffu, sound->runtimeDirectory(), folder.path() / "weston"});
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    ASSERT_GT(weston->openNativeWindow(), 0) << weston->log();
    peers::GlobalShortcutsPortal portal({QStringLiteral("--screen-of=") + QString::fromStdString(weston->waylandDisplay())});
    auto cast = make();
    const auto result = grab(*cast);
    ASSERT_TRUE(result);
    const auto* picture = std::get_if<QImage>(&*result);
    ASSERT_NE(picture, nullptr) << "failed: " << std::get<Failure>(*result).detail;
    if (const char* output = std::getenv("SCREENSHOT_OUTPUT")) {
        QDir().mkpath(QString::fromUtf8(output));
        picture->save(QString::fromUtf8(output) + QStringLiteral("/screencast-of-weston.png"));
    }
    ASSERT_EQ(picture->size(), QSize(640, 400));
    std::size_t shell = 0, black = 0, window = 0;
    for (int y = 0; y < picture->height(); ++y) {
        for (int x = 0; x < picture->width(); ++x) {
            const QRgb pixel = picture->pixel(x, y) | 0xff000000u;
            if (pixel == background) ++shell;
            else if (pixel == 0xff000000u) ++black;
            else ++window;
        }
    }
    const std::size_t all = std::size_t(picture->width()) * std::size_t(picture->height());
    EXPECT_GT(shell, all / 2) << "not weston's desktop";
    // weston-simple-shm draws a coloured pattern, a 250-pixel square.
    EXPECT_GT(window, 20'000u) << "no native window in the picture";
    EXPECT_LT(black, all / 4) << "a black picture";
}

// What the desktop does wrong, and what the app is told.
TEST_F(PortalScreenCastTest, EveryWayTheDesktopFailsIsAnsweredWithItsReasonAndNoPicture) {
    struct Case {
        const char* mode;
        Kind expected;
    };
    const Case cases[] = {
        {"error", Kind::refused},       // SelectSources answers with an error
        {"cancel", Kind::cancelled},    // the person closes the dialog
        {"no-stream", Kind::noStream},  // the stream never delivers
        {"stop", Kind::stopped},        // the stream goes before its first frame
    };
    peers::GlobalShortcutsPortal portal;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.mode);
        portal.send(std::string("screencast ") + each.mode);
        auto cast = make(3'000);
        const auto result = grab(*cast);
        ASSERT_TRUE(result) << "no answer";
        EXPECT_EQ(failureOf(result), std::optional<Kind>(each.expected));
        EXPECT_FALSE(cast->busy());
    }
    // And once the desktop works again, so does the picture.
    portal.send("screencast serve");
    auto cast = make();
    const auto result = grab(*cast);
    ASSERT_TRUE(result);
    EXPECT_TRUE(std::holds_alternative<QImage>(*result));
}

TEST_F(PortalScreenCastTest, WithoutAScreenCastPortalThereIsNoPicture) {
    auto cast = make();
    EXPECT_EQ(failureOf(grab(*cast)), std::optional<Kind>(Kind::unavailable));
}

// A second picture asked for while one is taken is refused; the first goes on.
TEST_F(PortalScreenCastTest, OnePictureAtATime) {
    peers::GlobalShortcutsPortal portal;
    auto cast = make();
    std::optional<PortalScreenCast::Result> first;
    std::optional<PortalScreenCast::Result> second;
    cast->grabPicture([&](PortalScreenCast::Result given) { first = std::move(given); });
    cast->grabPicture([&](PortalScreenCast::Result given) { second = std::move(given); });
    EXPECT_EQ(failureOf(second), std::optional<Kind>(Kind::refused));
    spinUntil([&] { return first.has_value(); }, 60'000);
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::holds_alternative<QImage>(*first));
}

}  // namespace
}  // namespace lumora::platform

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
