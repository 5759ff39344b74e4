#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "RenderingHost/RenderProcessSupervisor.h"
#include "RenderingHost/widgets/CharacterFrameView.h"
#include "RenderingHost/widgets/CharacterWindow.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowSystem/X11Display.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/WindowManagerPeer.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::renderinghost {
namespace {

namespace ck = concurrencykit;
namespace rp = renderingprotocol;
using namespace std::chrono_literals;

bool runUntil(const std::function<bool()>& done) { return peers::runEventsUntil(done); }

std::shared_ptr<windowsystem::X11Display> openDisplay() {
    return std::shared_ptr<windowsystem::X11Display>(windowsystem::X11Display::open(peers::XvfbServer::shared().display()));
}

class CharacterWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<CharacterWindow>(defaults, openDisplay());
        window->frameView()->pointerChanged = [this](const rp::PointerState& state) { pointers.push_back(state); };
    }
    void TearDown() override {
        if (supervisor && supervisor->phase().isAlive()) {
            auto quitting = ck::spawn(ck::mainExecutor(), supervisor->quit());
            ASSERT_TRUE(runUntil([&] { return quitting.isDone(); }));
        }
        window.reset();
        QApplication::processEvents();
    }

    void showWindow() {
        window->show();
        ASSERT_TRUE(runUntil([&] { return window->windowHandle() != nullptr && window->windowHandle()->isExposed(); }));
    }

    // A real stand-in renderer whose window the frame view hosts.
    void hostRenderer() {
        supervisor = RenderProcessSupervisor::make(RenderProcessLauncher{SCENERUNNER_PATH}, ck::mainExecutor(),
                                                   ck::Clock::system());
        supervisor->receivedEvent = [this](const rp::RenderingEvent& event) {
            if (const auto* layer = event.as<rp::renderingevent::CharacterLayer>()) layers.push_back(layer->contextId);
            if (const auto* through = event.as<rp::renderingevent::ClickThrough>()) clickThrough = through->enabled;
        };
        window->frameView()->rendererProcessID = [this] { return supervisor->phase().pid(); };
        supervisor->launch({{"DISPLAY", peers::XvfbServer::shared().display()}, {"QT_QPA_PLATFORM", "xcb"}, {"LUMORA_SCENERUNNER_MOTION", "off"}});
        supervisor->send(rp::renderingcommand::LoadCharacter{"9", std::nullopt});
        ASSERT_TRUE(runUntil([&] { return !layers.empty(); })) << "the renderer announces its window";
        window->frameView()->showCharacterLayer(layers.back());
        ASSERT_EQ(window->frameView()->hostedLayer(), layers.back());
    }

    // A point of the frame view in root coordinates.
    QPoint onView(int x, int y) const { return window->frameView()->mapToGlobal(QPoint(x, y)); }

    // Whether the hosted window is as large as the view, as the server has it.
    bool layerFillsTheView(std::uint32_t layer) {
        const auto described = desktop.describe(layer);
        const double scale = window->frameView()->devicePixelRatioF();
        return described && described->width == static_cast<int>(window->frameView()->width() * scale) &&
               described->height == static_cast<int>(window->frameView()->height() * scale);
    }
    // Whether the stand-in renderer's figure (character "9") fills part of the view on screen.
    bool figureShows() const {
        const QRect view(onView(0, 0), window->frameView()->size());
        const QColor tint = QColor::fromHsv(static_cast<int>(qHash(QStringLiteral("9")) % 360), 120, 210);
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, view.x(), view.y(), view.width(), view.height()).toImage();
        int body = 0;
        for (int y = 0; y < shot.height(); y += 2) {
            for (int x = 0; x < shot.width(); x += 2) body += shot.pixel(x, y) == tint.rgb() ? 1 : 0;
        }
        return body > 1000;
    }

    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::unique_ptr<CharacterWindow> window;
    std::shared_ptr<RenderProcessSupervisor> supervisor;
    std::vector<std::uint32_t> layers;
    std::vector<rp::PointerState> pointers;
    std::optional<bool> clickThrough;  // the renderer's last wish
    peers::TestDesktop desktop{peers::XvfbServer::shared().display()};
};

TEST_F(CharacterWindowTest, ShowsTheRenderersFigureAndCountsPressesThatLandOnIt) {
    showWindow();
    hostRenderer();
    // The figure's body colour inside the view, drawn by the renderer's own
    // window inside ours.
    ASSERT_TRUE(runUntil([&] { return figureShows(); })) << "the hosted figure is on screen";
    const QPoint middle = onView(window->frameView()->width() / 2, window->frameView()->height() / 2);

    // A click on the figure: X11 gives it to the deepest window under the
    // pointer that takes input, and the hosted window takes none.
    desktop.movePointer(middle.x(), middle.y());
    desktop.pressButton();
    desktop.releaseButton();
    ASSERT_TRUE(runUntil([&] { return window->frameView()->pointer().releases == 1; }));
    EXPECT_EQ(window->frameView()->pointer().presses, 1u);
    const auto scale = window->frameView()->devicePixelRatioF();
    const rp::PointerState last = window->frameView()->pointer();
    EXPECT_FLOAT_EQ(last.x, static_cast<float>(window->frameView()->width() / 2 * scale));
    EXPECT_FLOAT_EQ(last.y, static_cast<float>((window->frameView()->height() - window->frameView()->height() / 2) * scale))
        << "y grows upward from the view's lower-left corner";
}

// A window manager that took the renderer's window over before it was hosted
// lets it go after our reparent: it may unmap it, or put it back on the root.
TEST_F(CharacterWindowTest, AHostedLayerMovedAwayOrUnmappedIsHostedAgain) {
    fernhollowlogger::testing::ScopedCapturingLog log{fernhollowlogger::LogLevel::info};
    showWindow();
    hostRenderer();
    ASSERT_TRUE(runUntil([&] { return figureShows(); }));
    const std::uint32_t layer = layers.back();
    const std::uint32_t container = static_cast<std::uint32_t>(window->frameView()->window()->windowHandle()->winId());
    const auto hostedIn = [&] {
        const auto children = desktop.childrenOf(container);
        return std::find(children.begin(), children.end(), layer) != children.end();
    };
    ASSERT_TRUE(hostedIn());

    struct Case {
        const char* name;
        std::function<void()> takeAway;
    };
    const std::vector<Case> cases = {
        {"reparented to the root and unmapped", [&] {
             desktop.reparentWindow(layer, desktop.root(), 700, 10);
             desktop.unmapWindow(layer);
         }},
        {"unmapped where it is", [&] { desktop.unmapWindow(layer); }},
        {"reparented to the root, still mapped", [&] { desktop.reparentWindow(layer, desktop.root(), 700, 10); }},
        {"left at another size", [&] { desktop.resizeWindow(layer, 400, 600); }},
    };
    int repairs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.takeAway();
        ASSERT_TRUE(runUntil([&] {
            return window->frameView()->layerRepairs() > repairs && hostedIn() && figureShows() && layerFillsTheView(layer);
        }));
        repairs = window->frameView()->layerRepairs();
        EXPECT_EQ(repairs, &c - cases.data() + 1) << "one repair for one take-over";
    }
    EXPECT_EQ(log->take("character-window", fernhollowlogger::LogLevel::info).size(), cases.size());

    // A window manager that never gives up is fought only so often.
    while (repairs < CharacterFrameView::maxLayerRepairs) {
        desktop.unmapWindow(layer);
        ASSERT_TRUE(runUntil([&] { return window->frameView()->layerRepairs() > repairs && figureShows(); }));
        repairs = window->frameView()->layerRepairs();
    }
    std::size_t warnings = 0;
    for (int i = 0; i < 2; ++i) {
        desktop.unmapWindow(layer);
        runUntil([&] {
            warnings += log->take("character-window", fernhollowlogger::LogLevel::warning).size();
            return warnings > 0;
        });
    }
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(window->frameView()->layerRepairs(), CharacterFrameView::maxLayerRepairs);
    EXPECT_FALSE(hostedIn() && figureShows()) << "left unmapped";
}

// Under openbox the renderer's window is managed as a top level of its own
// before it is hosted; the figure must show every time all the same.
TEST_F(CharacterWindowTest, UnderAWindowManagerTheFigureShowsAtEveryLaunch) {
    peers::WindowManagerPeer manager(peers::XvfbServer::shared().display());
    showWindow();
    for (int launch = 0; launch < 4; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch));
        layers.clear();
        hostRenderer();
        EXPECT_TRUE(runUntil([&] { return figureShows() && layerFillsTheView(layers.back()); }))
            << "the hosted figure is on screen, its window as large as the view";
        auto quitting = ck::spawn(ck::mainExecutor(), supervisor->quit());
        ASSERT_TRUE(runUntil([&] { return quitting.isDone(); }));
    }
}

// The renderer lets clicks through wherever its figure is not drawn: its hit
// test follows the size the view gave its window and the pointer's upward y.
TEST_F(CharacterWindowTest, TheRendererTakesClicksExactlyWhereItsFigureIsDrawn) {
    showWindow();
    window->frameView()->pointerChanged = [this](const rp::PointerState& state) {
        supervisor->send(rp::renderingcommand::Pointer{state});
    };
    hostRenderer();
    ASSERT_TRUE(runUntil([&] { return figureShows() && layerFillsTheView(layers.back()); }));
    const int width = window->frameView()->width(), height = window->frameView()->height();
    // The stand-in draws its body as an ellipse around (w/2, 0.6 h), 0.3 w by 0.35 h.
    struct Case {
        const char* where;
        QPoint at;  // view coordinates, from the top
        bool through;
    };
    const Case cases[] = {
        {"the lower body", {width / 2, height * 85 / 100}, false},
        {"above the head, left of the middle", {width / 3, height / 5}, true},
        {"the middle of the body", {width / 2, height * 6 / 10}, false},
        {"beside the body", {width / 20, height * 6 / 10}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const QPoint global = onView(c.at.x(), c.at.y());
        desktop.movePointer(global.x(), global.y());
        EXPECT_TRUE(runUntil([&] { return clickThrough == c.through; }))
            << "the renderer wants click-through " << (clickThrough ? std::to_string(*clickThrough) : "-");
    }
}

TEST_F(CharacterWindowTest, RefusesAWindowThatTheRendererDidNotMake) {
    fernhollowlogger::testing::ScopedCapturingLog log{fernhollowlogger::LogLevel::info};
    showWindow();
    hostRenderer();
    const auto stranger = desktop.createWindow(5, 5, 30, 30, "someone else's", static_cast<std::uint32_t>(*supervisor->phase().pid()));
    window->frameView()->showCharacterLayer(stranger);
    EXPECT_EQ(window->frameView()->hostedLayer(), std::nullopt) << "its _NET_WM_PID claims the renderer; the server knows better";
    window->frameView()->showCharacterLayer(0x7fffff);
    EXPECT_EQ(window->frameView()->hostedLayer(), std::nullopt);
    const auto warnings = log->take("character-window", fernhollowlogger::LogLevel::warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("not the renderer"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("no such window"), std::string::npos) << warnings[1];
    desktop.destroyWindow(stranger);
}

TEST_F(CharacterWindowTest, FollowsThePointerAndReportsOnlyChanges) {
    showWindow();
    desktop.movePointer(onView(10, 0).x(), onView(0, window->frameView()->height() - 20).y());
    ASSERT_TRUE(runUntil([&] { return !pointers.empty() && pointers.back().x == 10.0f && pointers.back().y == 20.0f; }));
    const auto reports = pointers.size();
    window->frameView()->refresh();
    EXPECT_EQ(pointers.size(), reports) << "an idle pointer costs nothing";
    desktop.movePointer(onView(-30, 0).x(), onView(0, window->frameView()->height() + 5).y());
    ASSERT_TRUE(runUntil([&] { return pointers.back().x == -30.0f && pointers.back().y == -5.0f; }))
        << "outside the window the position is neither clamped nor dropped";
}

TEST_F(CharacterWindowTest, ADragOfSixPixelsMovesTheWindowAndReportsTheReleaseAtOnce) {
    showWindow();
    const QPoint start = window->pos();
    const QPoint press = onView(100, 100);
    desktop.movePointer(press.x(), press.y());
    desktop.pressButton();
    ASSERT_TRUE(runUntil([&] { return window->frameView()->pointer().presses == 1; }));
    desktop.movePointer(press.x() + 5, press.y());
    QApplication::processEvents();
    desktop.movePointer(press.x() + 4, press.y());
    QApplication::processEvents();
    EXPECT_EQ(window->frameView()->pointer().releases, 0u) << "below the threshold nothing happens";

    desktop.movePointer(press.x() + 6, press.y());
    ASSERT_TRUE(runUntil([&] { return window->frameView()->pointer().releases == 1; })) << "the drag ends the press";
    desktop.movePointer(press.x() + 40, press.y() + 30);
    ASSERT_TRUE(runUntil([&] { return window->pos() == start + QPoint(40, 30); })) << "the window follows the pointer";
    desktop.releaseButton();
    ASSERT_TRUE(runUntil([&] { return !window->frameView()->pointer().isPressed(); }));
    EXPECT_EQ(window->frameView()->pointer().presses, 1u);
    EXPECT_EQ(window->frameView()->pointer().releases, 1u) << "the release was reported at the drag's start";
}

TEST_F(CharacterWindowTest, ClickThroughWaitsForTheReleaseAndChangesTheWindowOnce) {
    showWindow();
    const auto top = static_cast<std::uint32_t>(window->windowHandle()->winId());
    const auto passesAll = [&] { return desktop.shapeOf(top, peers::TestDesktop::ShapeKind::input).empty(); };
    const QPoint press = onView(50, 50);
    desktop.movePointer(press.x(), press.y());
    desktop.pressButton();
    ASSERT_TRUE(runUntil([&] { return window->frameView()->pointer().presses == 1; }));
    window->frameView()->setClickThrough(true);
    EXPECT_FALSE(window->frameView()->isClickThrough()) << "not during a press";
    EXPECT_FALSE(passesAll());
    desktop.releaseButton();
    ASSERT_TRUE(runUntil([&] { return window->frameView()->isClickThrough(); }));
    EXPECT_TRUE(runUntil(passesAll)) << "the window's own input shape is empty";

    // Presses now pass through to whatever lies below: none reaches the view.
    desktop.pressButton();
    desktop.releaseButton();
    desktop.sync();
    window->frameView()->setClickThrough(true);
    window->frameView()->setClickThrough(false);
    EXPECT_TRUE(runUntil([&] { return !passesAll(); }));
    EXPECT_EQ(window->frameView()->pointer().presses, 1u);
}

TEST_F(CharacterWindowTest, FramesAreReportedFromTheLowerLeftAndKeptAcrossLaunches) {
    std::vector<rp::ScreenRect> frames;
    window->setFrameChanged([&](const rp::ScreenRect& frame) { frames.push_back(frame); });
    ASSERT_EQ(frames.size(), 1u) << "reported at once";
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->size(), QSize(592, 700));
    EXPECT_EQ(window->geometry().center(), available.center()) << "a first launch centres the window";

    showWindow();
    window->move(100, 50);
    ASSERT_TRUE(runUntil([&] { return window->pos() == QPoint(100, 50); }));
    const double desktopHeight = peers::XvfbServer::shared().height();
    EXPECT_EQ(frames.back(), (rp::ScreenRect{100, desktopHeight - 50 - 700, 592, 700}));
    window->resize(300, 400);
    ASSERT_TRUE(runUntil([&] { return frames.back().width == 300; }));
    EXPECT_EQ(frames.back(), (rp::ScreenRect{100, desktopHeight - 50 - 400, 300, 400}));

    CharacterWindow second(defaults, nullptr);
    EXPECT_EQ(second.geometry(), QRect(100, 50, 300, 400)) << "the next launch restores the saved frame";
}

TEST_F(CharacterWindowTest, AStoredFrameThatNoScreenCanShowIsReplacedByTheCentredOne) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    using platform::DefaultsDictionary;
    const std::vector<platform::DefaultsValue> bad = {
        "x=1",
        DefaultsDictionary{{"x", 1.0}, {"y", 1.0}, {"width", 10.0}},
        DefaultsDictionary{{"x", 1.0}, {"y", 1.0}, {"width", "wide"}, {"height", 10.0}},
        DefaultsDictionary{{"x", 1e300}, {"y", 1.0}, {"width", 10.0}, {"height", 10.0}},
        DefaultsDictionary{{"x", 90000.0}, {"y", 1.0}, {"width", 10.0}, {"height", 10.0}},
        DefaultsDictionary{{"x", 1.0}, {"y", 1.0}, {"width", 0.0}, {"height", 10.0}},
    };
    for (const auto& value : bad) {
        defaults->set(CharacterWindow::frameKey, value);
        CharacterWindow restored(defaults, nullptr);
        EXPECT_EQ(restored.size(), QSize(592, 700));
        EXPECT_EQ(restored.geometry().center(), available.center());
    }
}

}  // namespace
}  // namespace lumora::renderinghost
