#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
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
#include "RenderingHost/widgets/LayerShape.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowSystem/X11Display.h"
#include "tests/peers/figure/FigureColours.h"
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

    // A real stand-in renderer whose window the frame view hosts. `asTheApp`:
    // its layer and click-through events go to the view as the app routes
    // them, and the view's pointer to it.
    void hostRenderer(std::map<std::string, std::string> environment = {},
                      std::optional<std::string> launchConfig = std::nullopt, bool asTheApp = false) {
        supervisor = RenderProcessSupervisor::make(RenderProcessLauncher{SCENERUNNER_PATH}, ck::mainExecutor(),
                                                   ck::Clock::system());
        supervisor->receivedEvent = [this, asTheApp](const rp::RenderingEvent& event) {
            if (const auto* layer = event.as<rp::renderingevent::CharacterLayer>()) {
                layers.push_back(layer->contextId);
                if (asTheApp) window->frameView()->showCharacterLayer(layer->contextId);
            }
            if (const auto* through = event.as<rp::renderingevent::ClickThrough>()) {
                clickThrough = through->enabled;
                ++clickThroughEvents;
                if (asTheApp) window->frameView()->setClickThrough(through->enabled);
            }
        };
        if (asTheApp) {
            window->frameView()->pointerChanged = [this](const rp::PointerState& state) {
                pointers.push_back(state);
                supervisor->send(rp::renderingcommand::Pointer{state});
            };
        }
        window->frameView()->rendererProcessID = [this] { return supervisor->phase().pid(); };
        environment.merge(std::map<std::string, std::string>{
            {"DISPLAY", peers::XvfbServer::shared().display()}, {"QT_QPA_PLATFORM", "xcb"}, {"LUMORA_SCENERUNNER_MOTION", "off"}});
        supervisor->launch(environment);
        supervisor->send(rp::renderingcommand::LoadCharacter{"9", launchConfig});
        ASSERT_TRUE(runUntil([&] { return !layers.empty(); })) << "the renderer announces its window";
        if (asTheApp) return;
        window->frameView()->showCharacterLayer(layers.back());
        ASSERT_EQ(window->frameView()->hostedLayer(), layers.back());
    }

    // The character window's X window.
    std::uint32_t top() const { return static_cast<std::uint32_t>(window->windowHandle()->winId()); }
    // A desktop window under everything, in the wallpaper's colour.
    std::uint32_t wallpaper() {
        const auto id = desktop.createWindow(0, 0, peers::XvfbServer::shared().width(), peers::XvfbServer::shared().height(),
                                             "wallpaper");
        desktop.fillWindow(id, wallpaperColour);
        return id;
    }
    // What the screen shows at a point of the view.
    std::uint32_t shownAt(QPoint at) {
        const auto pixels = desktop.grabWindow(top(), window->width(), window->height());
        if (pixels.empty()) return 0;
        return pixels[static_cast<std::size_t>(at.y() * window->width() + at.x())];
    }
    // The frame view's shape once the layer's pixels have been read and hide
    // part of the view.
    bool shapedByTheFigure() {
        const LayerShape* shape = window->frameView()->shape();
        return shape && shape->covered() && !shape->covered()->whole && !shape->covered()->rectangles.empty();
    }
    static constexpr std::uint32_t wallpaperColour = 0x3c7a96;
    static constexpr const char* overlay = R"({"cameraIndex":0,"backgroundAlpha":0})";

    // A point of the frame view in root coordinates.
    QPoint onView(int x, int y) const { return window->frameView()->mapToGlobal(QPoint(x, y)); }

    // Whether the hosted window is as large as the view, as the server has it.
    bool layerFillsTheView(std::uint32_t layer) {
        const auto described = desktop.describe(layer);
        const double scale = window->frameView()->devicePixelRatioF();
        return described && described->width == static_cast<int>(window->frameView()->width() * scale) &&
               described->height == static_cast<int>(window->frameView()->height() * scale);
    }
    // Whether the stand-in renderer's figure (character "9", in the default figure's jumper) fills part of
    // the view on screen.
    bool figureShows() const {
        const QRect view(onView(0, 0), window->frameView()->size());
        const QRgb jumper = peers::figureJumper("9");
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, view.x(), view.y(), view.width(), view.height()).toImage();
        int body = 0;
        for (int y = 0; y < shot.height(); y += 2) {
            for (int x = 0; x < shot.width(); x += 2) body += (shot.pixel(x, y) & 0xffffffu) == jumper ? 1 : 0;
        }
        return body > 1000;
    }

    // A point of the view (from the top) well inside the figure's jumper, as
    // a person aims at the body: the jumper's pixel nearest its middle with
    // jumper all around it.
    std::optional<QPoint> onTheJumper() const {
        const QRect view(onView(0, 0), window->frameView()->size());
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, view.x(), view.y(), view.width(), view.height()).toImage();
        const QRgb jumper = peers::figureJumper("9");
        const auto isJumper = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < shot.width() && y < shot.height() && (shot.pixel(x, y) & 0xffffffu) == jumper;
        };
        long long sumX = 0, sumY = 0, count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (isJumper(x, y)) sumX += x, sumY += y, ++count;
        if (count == 0) return std::nullopt;
        const QPoint middle(static_cast<int>(sumX / count), static_cast<int>(sumY / count));
        constexpr int depth = 8;
        std::optional<QPoint> best;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                if (!isJumper(x, y) || !isJumper(x - depth, y) || !isJumper(x + depth, y) || !isJumper(x, y - depth) ||
                    !isJumper(x, y + depth))
                    continue;
                if (!best || (QPoint(x, y) - middle).manhattanLength() < (*best - middle).manhattanLength()) best = QPoint(x, y);
            }
        return best;
    }

    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::unique_ptr<CharacterWindow> window;
    std::shared_ptr<RenderProcessSupervisor> supervisor;
    std::vector<std::uint32_t> layers;
    std::vector<rp::PointerState> pointers;
    std::optional<bool> clickThrough;  // the renderer's last wish
    int clickThroughEvents = 0;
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
    // The figure stands in the middle of the view, its head well below the
    // top. Each point is taken from the view as it is now: the view may
    // still take its final size after the first frame showed.
    const auto view = [this] { return window->frameView()->size(); };
    struct Case {
        const char* where;
        std::function<std::optional<QPoint>()> at;  // view coordinates, from the top
        bool through;
    };
    const Case cases[] = {
        {"the body", [this] { return onTheJumper(); }, false},
        {"above the head, left of the middle", [&] { return std::optional(QPoint(view().width() / 3, view().height() / 5)); }, true},
        {"the body again", [this] {
             const auto body = onTheJumper();
             return body ? std::optional(*body + QPoint(0, 4)) : std::nullopt;
         }, false},
        {"beside the body", [&] { return std::optional(QPoint(view().width() / 20, view().height() * 6 / 10)); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_TRUE(runUntil([&] {
            const auto at = c.at();
            if (!at) return false;
            const QPoint global = onView(at->x(), at->y());
            desktop.movePointer(global.x(), global.y());
            return clickThrough == c.through;
        })) << "the renderer wants click-through " << (clickThrough ? std::to_string(*clickThrough) : "-");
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
    // Points across the window: none takes the pointer.
    const auto passesAll = [&] {
        for (int y = 1; y < window->height(); y += window->height() / 7) {
            for (int x = 1; x < window->width(); x += window->width() / 7) {
                if (desktop.takesInputAt(top(), x, y)) return false;
            }
        }
        return true;
    };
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

rp::RenderingCommand backgroundAlpha(float alpha) {
    return rp::renderingcommand::CharacterSetting{rp::CharacterSetting{rp::charactersetting::BackgroundAlpha{alpha}}};
}

// Where the mode hides the renderer's background, the desktop shows around
// the figure: without a compositing manager the window is drawn only over
// the figure (its bounding shape), with one it is drawn whole and blended;
// clicks are taken over the figure only, either way.
TEST_F(CharacterWindowTest, TheWindowTakesTheFiguresShapeWhereTheBackgroundIsHidden) {
    const auto paper = wallpaper();
    showWindow();
    hostRenderer({}, overlay);
    ASSERT_TRUE(runUntil([&] { return shapedByTheFigure(); })) << "the layer's pixels are read";
    const int width = window->frameView()->width(), height = window->frameView()->height();
    const QPoint corner(5, 5), body(width / 2, height * 6 / 10);
    const auto drawnOnlyOverTheFigure = [&] {
        return !desktop.drawsAt(top(), corner.x(), corner.y()) && desktop.drawsAt(top(), body.x(), body.y());
    };
    ASSERT_TRUE(runUntil(drawnOnlyOverTheFigure));
    EXPECT_FALSE(desktop.takesInputAt(top(), corner.x(), corner.y()));
    EXPECT_TRUE(desktop.takesInputAt(top(), body.x(), body.y()));
    EXPECT_TRUE(runUntil([&] { return shownAt(corner) == wallpaperColour; })) << std::hex << shownAt(corner);
    // On a busy machine the figure's pixels can reach the screen a moment
    // after its shape does.
    EXPECT_TRUE(runUntil([&] { return figureShows(); }));
    const LayerShape& shape = *window->frameView()->shape();
    EXPECT_EQ(shape.redirect(), LayerShape::Redirect::manual) << "its frames are copied with their shape";

    // A compositing manager comes and goes: it blends the window, whose
    // frames the server shows; gone, they are copied with their shape again.
    desktop.claimSelection("_NET_WM_CM_S0");
    ASSERT_TRUE(runUntil([&] { return shape.compositorRunning(); }));
    EXPECT_TRUE(runUntil([&] { return desktop.drawsAt(top(), corner.x(), corner.y()); })) << "blended, not cut";
    // The window may take clicks everywhere for a moment as the compositing
    // manager starts; the next frame read gives them back to the figure only.
    EXPECT_TRUE(runUntil([&] {
        return !desktop.takesInputAt(top(), corner.x(), corner.y()) && desktop.takesInputAt(top(), body.x(), body.y());
    }));
    EXPECT_EQ(shape.redirect(), LayerShape::Redirect::automatic);
    EXPECT_TRUE(runUntil([&] { return figureShows(); }));
    desktop.releaseSelection("_NET_WM_CM_S0");
    ASSERT_TRUE(runUntil([&] { return !shape.compositorRunning(); }));
    EXPECT_TRUE(runUntil(drawnOnlyOverTheFigure));
    EXPECT_EQ(shape.redirect(), LayerShape::Redirect::manual);
    EXPECT_TRUE(runUntil([&] { return figureShows() && shownAt(corner) == wallpaperColour; }));

    // A mode with its background: the whole window, drawn and taking clicks,
    // its frames shown by the server once one covers the window; hidden
    // again, they are copied with their shape before the renderer draws the
    // first clear one, and no trace of the background stays on the screen.
    window->frameView()->setBackgroundShown(true);
    EXPECT_EQ(shape.redirect(), LayerShape::Redirect::manual) << "until a frame covers the window";
    supervisor->send(backgroundAlpha(1));
    EXPECT_TRUE(runUntil([&] {
        return desktop.drawsAt(top(), corner.x(), corner.y()) && desktop.takesInputAt(top(), corner.x(), corner.y());
    }));
    EXPECT_TRUE(runUntil([&] { return shownAt(corner) != wallpaperColour; }));
    EXPECT_TRUE(runUntil([&] { return shape.redirect() == LayerShape::Redirect::automatic; }));
    EXPECT_TRUE(runUntil([&] { return figureShows() && shownAt(corner) != wallpaperColour; }));
    // Beside the figure the renderer wants clicks to pass; the card a person
    // sees takes them still.
    window->frameView()->setClickThrough(true);
    ASSERT_TRUE(window->frameView()->isClickThrough());
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    std::free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr));
    EXPECT_TRUE(desktop.takesInputAt(top(), corner.x(), corner.y())) << "a click on the card passes through it";
    window->frameView()->setClickThrough(false);
    window->frameView()->setBackgroundShown(false);
    EXPECT_EQ(shape.redirect(), LayerShape::Redirect::manual);
    supervisor->send(backgroundAlpha(0));
    EXPECT_TRUE(runUntil([&] { return drawnOnlyOverTheFigure() && shownAt(corner) == wallpaperColour; }));
    EXPECT_TRUE(runUntil([&] { return figureShows(); }));
    desktop.destroyWindow(paper);
}

// Without a compositing manager the screen shows one frame whole at every
// moment: a frame whose figure moved far shows neither inside the last
// frame's shape (black where the figure was, cut where it went) nor outside
// its own; a window passing over the figure leaves it whole.
TEST_F(CharacterWindowTest, AFigureThatMovedFarShowsWholeAndNothingOfWhereItWas) {
    const auto paper = wallpaper();
    showWindow();
    hostRenderer({}, overlay);
    ASSERT_TRUE(runUntil([&] { return shapedByTheFigure(); }));
    const std::uint32_t layer = layers.back();
    const int width = window->frameView()->width(), height = window->frameView()->height();
    ASSERT_TRUE(runUntil([&] { return layerFillsTheView(layer); }));
    // A frame of the renderer's window, drawn as its own client draws: clear
    // but for one block. Cells of the shape are two pixels: the blocks lie on them.
    struct Block {
        const char* name;
        QRect at;
        std::uint32_t rgb;
    };
    const auto draw = [&](const Block& block) {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height), 0);
        for (int y = block.at.top(); y <= block.at.bottom(); ++y) {
            for (int x = block.at.left(); x <= block.at.right(); ++x)
                pixels[static_cast<std::size_t>(y * width + x)] = 0xff000000u | block.rgb;
        }
        desktop.drawPixels(layer, 0, 0, width, height, pixels);
    };
    // The screen over the view shows the block whole and the wallpaper around it.
    const auto showsOnly = [&](const std::vector<std::uint32_t>& shown, const Block& block) {
        if (shown.size() != static_cast<std::size_t>(width * height)) return false;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t want = block.at.contains(x, y) ? block.rgb : wallpaperColour;
                if (shown[static_cast<std::size_t>(y * width + x)] != want) return false;
            }
        }
        return true;
    };
    const Block left{"left", QRect(40, 100, 120, 200), 0xc04020};
    const Block right{"right", QRect(width - 160, height - 300, 120, 200), 0x20a040};
    draw(left);
    // The renderer may still paint its own frames as it settles in the view:
    // drawn again until the block stands.
    ASSERT_TRUE(runUntil([&] {
        if (showsOnly(desktop.grabWindow(top(), width, height), left)) return true;
        if (desktop.alphaAt(layer, left.at.x(), left.at.y()) != 255) draw(left);
        return false;
    }));
    const Block* last = &left;
    for (const Block* next : {&right, &left, &right}) {
        SCOPED_TRACE(std::string("to the ") + next->name);
        // Drawn: the app has not read it yet.
        draw(*next);
        int mixed = 0, overdrawn = 0;
        // The block's corner farthest from the figure in the middle: where
        // only a frame of the renderer's own would clear it.
        const QPoint corner(next->at.center().x() < width / 2 ? next->at.left() : next->at.right(), next->at.top());
        const auto oneFrame = [&] {
            if (desktop.alphaAt(layer, corner.x(), corner.y()) != 255) {
                // The renderer drew a frame of its own over the block (a late
                // expose, say), which the screen may show whole: drawn again,
                // and what shows until then is no fault of the app's.
                ++overdrawn;
                draw(*next);
                return false;
            }
            const auto shown = desktop.grabWindow(top(), width, height);
            if (showsOnly(shown, *next)) return true;
            if (overdrawn == 0 && !showsOnly(shown, *last)) ++mixed;
            return false;
        };
        EXPECT_TRUE(runUntil(oneFrame)) << "the new frame shows (drawn over by the renderer " << overdrawn << " times)";
        EXPECT_EQ(mixed, 0) << "times the screen showed neither frame whole";
        last = next;
    }

    // Another window over the figure, and gone: the figure is drawn again.
    const auto over = desktop.createWindow(onView(right.at.x() - 20, 0).x(), onView(0, right.at.y() + 40).y(), 100, 80);
    desktop.fillWindow(over, 0xffffff);
    desktop.destroyWindow(over);
    EXPECT_TRUE(runUntil([&] { return showsOnly(desktop.grabWindow(top(), width, height), right); }))
        << "a window gone from over the figure leaves it whole";
    desktop.destroyWindow(paper);
}

// The layer's pixels are read through shared memory as large as the window:
// given back once the frames stop, made again for the next frame, which
// takes its shape and reaches the screen as before.
TEST_F(CharacterWindowTest, TheMemoryTheFramesAreReadThroughIsGivenBackOnceTheyStop) {
    const auto paper = wallpaper();
    showWindow();
    hostRenderer({}, overlay);
    ASSERT_TRUE(runUntil([&] { return shapedByTheFigure(); }));
    const LayerShape& shape = *window->frameView()->shape();
    const std::uint32_t layer = layers.back();
    ASSERT_TRUE(runUntil([&] { return layerFillsTheView(layer); }));
    EXPECT_TRUE(runUntil([&] { return !shape.holdsSegment(); })) << "given back once the renderer's frames stop";

    // A frame drawn as the renderer's client draws: clear but for one block on the shape's cells.
    const int width = window->frameView()->width(), height = window->frameView()->height();
    const QRect block(60, 120, 100, 160);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height), 0);
    for (int y = block.top(); y <= block.bottom(); ++y) {
        for (int x = block.left(); x <= block.right(); ++x) pixels[static_cast<std::size_t>(y * width + x)] = 0xff20a040u;
    }
    const std::vector<ShapeRect> blockShape{{block.x(), block.y(), block.width(), block.height()}};
    const auto shapedByTheBlock = [&] { return shape.covered() && shape.covered()->rectangles == blockShape; };
    const int reads = shape.reads();
    desktop.drawPixels(layer, 0, 0, width, height, pixels);
    EXPECT_TRUE(runUntil([&] {
        if (shapedByTheBlock() && shownAt(block.center()) == 0x20a040u && shownAt(QPoint(8, 8)) == wallpaperColour) return true;
        // The renderer may still have had a frame under way: drawn again.
        if (shape.reads() > reads && !shapedByTheBlock()) desktop.drawPixels(layer, 0, 0, width, height, pixels);
        return false;
    })) << "the next frame is read, shaped and shown";
    EXPECT_FALSE(desktop.takesInputAt(top(), 8, 8));
    EXPECT_TRUE(desktop.takesInputAt(top(), block.center().x(), block.center().y()));
    EXPECT_TRUE(runUntil([&] { return !shape.holdsSegment(); })) << "and given back again after it";
    desktop.destroyWindow(paper);
}

// Whether a click reaches the view depends on where it lands, not on how
// long the pointer rested: the input shape is the figure's, known before
// the renderer has answered the pointer's new place.
TEST_F(CharacterWindowTest, AClickOnTheFigureReachesTheViewAtOnceAndOneBesideItPasses) {
    const auto paper = wallpaper();
    showWindow();
    hostRenderer({}, overlay, true);
    const int width = window->frameView()->width(), height = window->frameView()->height();
    // The figure drawn at the view's size (a layer just resized is clear where it grew).
    std::optional<QPoint> body;
    ASSERT_TRUE(runUntil([&] {
        body = onTheJumper();
        return shapedByTheFigure() && body && desktop.takesInputAt(top(), body->x(), body->y()) && !desktop.takesInputAt(top(), 4, 4);
    }));
    struct Case {
        const char* where;
        QPoint at;
        bool taken;
    };
    const Case cases[] = {
        {"beside the body", {width / 20, height * 6 / 10}, false},
        {"the body", *body, true},
        {"above the head, left of the middle", {width / 3, height / 8}, false},
        {"the top left corner", {4, 4}, false},
        {"the body again", *body + QPoint(0, 4), true},
    };
    std::uint32_t presses = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const QPoint global = onView(c.at.x(), c.at.y());
        desktop.movePointer(global.x(), global.y());
        EXPECT_EQ(desktop.topLevelUnderPointer(), c.taken ? top() : paper);
        desktop.pressButton();
        desktop.releaseButton();
        if (c.taken) {
            ++presses;
            EXPECT_TRUE(runUntil([&] { return window->frameView()->pointer().releases == presses; }));
        } else {
            QApplication::processEvents();
        }
        EXPECT_EQ(window->frameView()->pointer().presses, presses);
    }
    desktop.destroyWindow(paper);
}

// A renderer that announces another client's window is refused: that
// window keeps its shapes, and ours takes none from it.
TEST_F(CharacterWindowTest, ARendererThatAnnouncesAnotherClientsWindowShapesNothingOfIt) {
    fernhollowlogger::testing::ScopedCapturingLog log{fernhollowlogger::LogLevel::info};
    showWindow();
    const auto stranger = desktop.createWindow(20, 20, 200, 200, "someone else's");
    desktop.fillWindow(stranger, 0xc03030);
    hostRenderer({{"LUMORA_SCENERUNNER_FAULT", "foreign-layer"}}, overlay, true);
    const std::uint32_t announced = layers.back();
    EXPECT_NE(announced, 0u);
    EXPECT_EQ(window->frameView()->hostedLayer(), std::nullopt);
    const auto warnings = log->take("character-window", fernhollowlogger::LogLevel::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("refused character layer"), std::string::npos) << warnings[0];
    for (const std::uint32_t other : {announced, stranger}) {
        EXPECT_TRUE(desktop.takesInputAt(other, 10, 10));
        EXPECT_TRUE(desktop.drawsAt(other, 10, 10));
    }
    EXPECT_TRUE(desktop.takesInputAt(top(), 5, 5)) << "nothing hosted, nothing read";
    desktop.destroyWindow(stranger);
}

// Thousands of click-through changes end in the last one, on our window alone.
TEST_F(CharacterWindowTest, AClickThroughFloodEndsInItsLastWishOnTheCharacterWindowAlone) {
    showWindow();
    const auto stranger = desktop.createWindow(20, 20, 200, 200, "someone else's");
    desktop.fillWindow(stranger, 0xc03030);
    // Beside the figure: the renderer's own answer to the pointer agrees with the flood's last wish.
    const QPoint corner = onView(5, 5);
    desktop.movePointer(corner.x(), corner.y());
    hostRenderer({{"LUMORA_SCENERUNNER_FAULT", "click-through-flood"}}, std::nullopt, true);
    ASSERT_TRUE(runUntil([&] { return clickThroughEvents >= 5000; })) << clickThroughEvents << " changes arrived";
    EXPECT_TRUE(runUntil([&] { return window->frameView()->isClickThrough(); }));
    // Painted, the layer covers the whole view (until then it is clear).
    ASSERT_TRUE(runUntil([&] {
        const LayerShape* shape = window->frameView()->shape();
        return shape && shape->covered() && shape->covered()->whole;
    }));
    const int width = window->frameView()->width(), height = window->frameView()->height();
    EXPECT_TRUE(runUntil([&] {
        return !desktop.takesInputAt(top(), 5, 5) && !desktop.takesInputAt(top(), width / 2, height * 6 / 10);
    })) << "the layer shows its background: the wish decides";
    EXPECT_TRUE(desktop.drawsAt(top(), 5, 5));
    EXPECT_TRUE(desktop.takesInputAt(stranger, 10, 10));
    EXPECT_TRUE(desktop.drawsAt(stranger, 10, 10));
    desktop.destroyWindow(stranger);
}

// The renderer's process held still (SIGSTOP), so that only what a test
// draws changes its window; let go at the end of the scope whatever happens.
struct HeldStill {
    explicit HeldStill(std::optional<std::int32_t> pid) : pid(pid) {
        if (pid) ::kill(*pid, SIGSTOP);
    }
    ~HeldStill() {
        if (pid) ::kill(*pid, SIGCONT);
    }
    HeldStill(const HeldStill&) = delete;
    HeldStill& operator=(const HeldStill&) = delete;
    std::optional<std::int32_t> pid;
};

// What a read of the whole layer gives now, held beside what the window
// took: the same cells, and a screen that shows the layer's pixels in them
// and the wallpaper around them.
struct WholeRead {
    bool same = false;
    std::string why;
};

class ChangedAreasTest : public CharacterWindowTest {
protected:
    void TearDown() override {
        held.reset();  // let go before the renderer is asked to quit
        CharacterWindowTest::TearDown();
    }
    WholeRead matchesAWholeRead(std::uint32_t layer) {
        const LayerShape& shape = *window->frameView()->shape();
        const auto described = desktop.describe(layer);
        if (!described) return {false, "no layer"};
        const int width = described->width, height = described->height;
        const auto pixels = desktop.pixelsOf(layer, width, height);
        if (pixels.empty()) return {false, "the layer cannot be read"};
        const CoveredCells whole = coveredCells(pixels.data(), width, height, width, LayerShape::cell);
        if (!shape.covered() || *shape.covered() != whole) return {false, "other cells than a whole read's"};
        const int shownWidth = window->width(), shownHeight = window->height();
        const auto shown = desktop.grabWindow(top(), shownWidth, shownHeight);
        if (shown.size() != static_cast<std::size_t>(shownWidth * shownHeight)) return {false, "no screen"};
        for (int y = 0; y < shownHeight; ++y) {
            for (int x = 0; x < shownWidth; ++x) {
                const bool inside = std::any_of(whole.rectangles.begin(), whole.rectangles.end(), [&](const ShapeRect& r) {
                    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                });
                const std::uint32_t want =
                    inside ? pixels[static_cast<std::size_t>(y * width + x)] & 0xffffffu : wallpaperColour;
                if (shown[static_cast<std::size_t>(y * shownWidth + x)] != want) {
                    return {false, "the screen at " + std::to_string(x) + "," + std::to_string(y)};
                }
            }
        }
        return {true, {}};
    }
    // Draws `rgb` (0 for clear) into `area` of the layer, as its own client draws.
    void fill(std::uint32_t layer, const QRect& area, std::uint32_t rgb) {
        const std::uint32_t pixel = rgb ? 0xff000000u | rgb : 0u;
        desktop.drawPixels(layer, area.x(), area.y(), area.width(), area.height(),
                           std::vector<std::uint32_t>(static_cast<std::size_t>(area.width() * area.height()), pixel));
    }
    // Hosts the renderer without a compositing manager, its figure read;
    // then holds it still with the layer clear but for `block`, read whole.
    std::uint32_t hostAHeldLayer(const QRect& block) {
        wallpaper();
        showWindow();
        hostRenderer({}, overlay);
        EXPECT_TRUE(runUntil([&] { return shapedByTheFigure(); }));
        const std::uint32_t layer = layers.back();
        EXPECT_TRUE(runUntil([&] { return layerFillsTheView(layer); }));
        held.emplace(supervisor->phase().pid());
        const int width = window->frameView()->width(), height = window->frameView()->height();
        fill(layer, QRect(0, 0, width, height), 0);
        fill(layer, block, 0x20a040);
        EXPECT_TRUE(runUntil([&] { return matchesAWholeRead(layer).same; })) << matchesAWholeRead(layer).why;
        return layer;
    }
    std::optional<HeldStill> held;
};

// A change of a few pixels, off the cells' bounds, is read alone: the window
// takes the cells and the screen the pixels a read of the whole layer would
// give, covered cells gained and lost, with no whole read.
TEST_F(ChangedAreasTest, ASmallChangeIsReadAloneAndShapesAndShowsAsAWholeReadWould) {
    const QRect block(40, 100, 120, 200);
    const std::uint32_t layer = hostAHeldLayer(block);
    const LayerShape& shape = *window->frameView()->shape();
    ASSERT_EQ(shape.redirect(), LayerShape::Redirect::manual);
    struct Change {
        const char* name;
        QRect at;
        std::uint32_t rgb;  // 0: cleared
    };
    const Change changes[] = {
        {"a blink beside the block", QRect(201, 151, 21, 13), 0xc04020},
        {"a hole in the block", QRect(71, 131, 5, 3), 0},
        {"the blink gone", QRect(201, 151, 21, 13), 0},
        {"two areas apart at once", QRect(13, 7, 3, 3), 0x4060c0},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        const int reads = shape.reads(), wholeReads = shape.wholeReads();
        fill(layer, change.at, change.rgb);
        if (std::string(change.name) == "two areas apart at once") fill(layer, QRect(301, 401, 7, 9), 0x4060c0);
        EXPECT_TRUE(runUntil([&] { return shape.reads() > reads && matchesAWholeRead(layer).same; }))
            << matchesAWholeRead(layer).why;
        EXPECT_EQ(shape.wholeReads(), wholeReads) << "only the changed areas were read";
    }
    EXPECT_FALSE(desktop.takesInputAt(top(), 8, 8));
    EXPECT_TRUE(desktop.takesInputAt(top(), 14, 8)) << "a change's cells take clicks";
    EXPECT_FALSE(desktop.takesInputAt(top(), 72, 132)) << "a cleared change's cells pass them";
}

// After a resize what is kept no longer holds: the next change is read with
// the whole layer, and the window still matches a whole read.
TEST_F(ChangedAreasTest, AChangeAfterAResizeIsReadWhole) {
    const QRect block(40, 100, 120, 200);
    const std::uint32_t layer = hostAHeldLayer(block);
    const LayerShape& shape = *window->frameView()->shape();
    const int width = window->frameView()->width(), height = window->frameView()->height();
    const int wholeReads = shape.wholeReads();
    // The window made smaller, as a person's resize does: the hosted layer with it.
    window->resize(window->width() - 40, window->height() - 60);
    ASSERT_TRUE(runUntil([&] {
        const auto described = desktop.describe(layer);
        return described && described->width == width - 40 && described->height == height - 60 && layerFillsTheView(layer);
    }));
    fill(layer, QRect(201, 151, 21, 13), 0xc04020);
    EXPECT_TRUE(runUntil([&] { return shape.wholeReads() > wholeReads && matchesAWholeRead(layer).same; }))
        << matchesAWholeRead(layer).why;
    // From there on a change is read alone again.
    const int after = shape.wholeReads(), reads = shape.reads();
    fill(layer, QRect(61, 121, 9, 9), 0);
    EXPECT_TRUE(runUntil([&] { return shape.reads() > reads && matchesAWholeRead(layer).same; })) << matchesAWholeRead(layer).why;
    EXPECT_EQ(shape.wholeReads(), after);
}

// A part updated in a kept grid gives what the whole image gives.
TEST(CoveredGrid, APartUpdatedGivesWhatTheWholeImageGives) {
    constexpr int width = 13, height = 11, cell = 2;
    constexpr std::uint32_t solid = 0xff102030, faint = 0x08ffffff;
    struct Case {
        const char* name;
        ShapeRect area;  // drawn in the image, then updated from it
        std::uint32_t drawnAs;
    };
    const Case cases[] = {
        {"a pixel off the cells' bounds", {5, 3, 1, 1}, solid},
        {"an area at the edge, cut to the image", {11, 9, 4, 4}, solid},
        {"an area cleared in a covered part", {2, 2, 5, 3}, 0},
        {"a faint area", {0, 0, 3, 3}, faint},
        {"everything", {0, 0, width, height}, solid},
    };
    std::vector<std::uint32_t> image(width * height, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) image[static_cast<std::size_t>(y * width + x)] = solid;
    CoveredGrid grid;
    grid.reset(width, height, cell);
    grid.update(grid.onCells({0, 0, width, height}), image.data(), width);
    ASSERT_EQ(grid.covered(), coveredCells(image.data(), width, height, width, cell));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int y = c.area.y; y < std::min(height, c.area.y + c.area.height); ++y)
            for (int x = c.area.x; x < std::min(width, c.area.x + c.area.width); ++x)
                image[static_cast<std::size_t>(y * width + x)] = c.drawnAs;
        const ShapeRect read = grid.onCells(c.area);
        EXPECT_EQ(read.x % cell, 0);
        EXPECT_EQ(read.y % cell, 0);
        grid.update(read, image.data() + read.y * width + read.x, width);
        EXPECT_EQ(grid.covered(), coveredCells(image.data(), width, height, width, cell));
    }
}

TEST(CoveredCells, AreTheCellsWithAVisiblePixelJoinedIntoRectangles) {
    // The least alpha that counts is 16: `atThreshold` counts, `belowThreshold` not.
    constexpr std::uint32_t clear = 0x00000000, faint = 0x08ffffff, belowThreshold = 0x0fffffff,
                            atThreshold = 0x10000000, solid = 0xff102030;
    struct Case {
        const char* name;
        int width, height, cell;
        std::vector<std::pair<int, int>> drawn;  // points given `solid`; the rest clear
        std::uint32_t drawnAs;
        CoveredCells expected;
    };
    const std::vector<Case> cases = {
        {"nothing drawn", 8, 8, 4, {}, solid, {{}, false}},
        {"one pixel marks its cell", 8, 8, 4, {{5, 1}}, solid, {{{4, 0, 4, 4}}, false}},
        {"a faint pixel does not", 8, 8, 4, {{5, 1}}, faint, {{}, false}},
        {"a pixel just below the least alpha does not", 8, 8, 4, {{5, 1}}, belowThreshold, {{}, false}},
        {"a pixel of the least alpha does", 8, 8, 4, {{5, 1}}, atThreshold, {{{4, 0, 4, 4}}, false}},
        {"a run along a row", 12, 4, 4, {{0, 0}, {5, 3}}, solid, {{{0, 0, 8, 4}}, false}},
        {"the same run on two rows is one rectangle", 8, 8, 4, {{1, 1}, {2, 6}}, solid, {{{0, 0, 4, 8}}, false}},
        {"different runs stay apart", 8, 8, 4, {{1, 1}, {6, 6}}, solid, {{{0, 0, 4, 4}, {4, 4, 4, 4}}, false}},
        {"cells at the edge are cut to the image", 6, 5, 4, {{5, 4}}, solid, {{{4, 4, 2, 1}}, false}},
        {"every cell covered", 8, 4, 4, {{0, 0}, {7, 3}}, solid, {{{0, 0, 8, 4}}, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c.width * c.height), clear);
        for (const auto& [x, y] : c.drawn) pixels[static_cast<std::size_t>(y * c.width + x)] = c.drawnAs;
        const auto found = coveredCells(pixels.data(), c.width, c.height, c.width, c.cell);
        EXPECT_EQ(found.whole, c.expected.whole);
        ASSERT_EQ(found.rectangles.size(), c.expected.rectangles.size());
        for (std::size_t i = 0; i < found.rectangles.size(); ++i) {
            const auto& r = found.rectangles[i];
            const auto& e = c.expected.rectangles[i];
            EXPECT_EQ(r, e) << i << ": " << r.x << "," << r.y << " " << r.width << "x" << r.height;
        }
    }
    EXPECT_EQ(coveredCells(nullptr, 4, 4, 4), CoveredCells{}) << "no image, no cells";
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
