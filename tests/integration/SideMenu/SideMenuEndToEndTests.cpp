// The side menu in the application as it is composed, on the shared X
// server with its window manager, signed in against the peers: the menu's
// binding starts the call; a right click on the character (XTest) opens the
// menu at the click; the mute pill turns red on white and the agent's next
// speech stays silent while the menu stays open; the quit pill reaches the
// coordinator's quit; Escape closes the menu and the corner handles; resting
// on the view-mode row opens the submenu, whose "Overlay" row changes the
// mode; and the stand-in logind's lock ends the call.

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <xcb/xcb.h>

#include "AudioEngine/AudioEngine.h"
#include "AudioEngineCore/Tap.h"
#include "Core/Main/MainViewModel.h"
#include "Core/Conversation/CallViewModel.h"
#include "RenderingHost/widgets/CharacterFrameView.h"
#include "RenderingHost/widgets/CharacterWindow.h"
#include "SideMenu/SideMenuLayout.h"
#include "SideMenu/SideMenuSurface.h"
#include "SideMenu/widgets/QtSideMenuPanel.h"
#include "SideMenu/widgets/SideMenuView.h"
#include "UI/Palette.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "WindowManagement/ResizeSurface.h"
#include "WindowManagement/ViewModeSurface.h"
#include "WindowManagement/WindowCoordinator.h"
#include "WindowManagement/WindowStateStore.h"
#include "WindowManagement/widgets/CornerHandleView.h"
#include "WindowManagement/widgets/QtWindowEventMonitors.h"
#include "WindowSystem/X11Display.h"
#include "Workspace/PowerEvents.h"
#include "tests/integration/SideMenu/SideMenuScreen.h"
#include "tests/integration/Session/ComposedSession.h"
#include "tests/peers/dbus/LogindPeer.h"
#include "tests/peers/dbus/PrivateBus.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbServer.h"
#include "tests/support/Loudspeaker.h"

namespace lumora::sidemenu {
namespace {

namespace pa = platform::audio;
namespace wm = windowmanagement;
using namespace std::chrono_literals;
using lumora::testing::ComposedSession;
using testing::centreOf;
using testing::onRoot;
using testing::shareChanged;
using testing::shareNear;

constexpr std::uint8_t kRightButton = 3;
constexpr std::uint8_t kLeftButton = 1;
constexpr std::uint8_t kEscapeKey = 9;  // evdev 1 + 8

QRgb rgb(const ui::Rgba& colour) { return qRgb(colour.red, colour.green, colour.blue); }

// Returns once the X server has handled what this process's Qt connection
// sent (a window's input region, say), so that what the test's own client
// sends after it comes later.
void serverHasHandledOurRequests() {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* connection = x11->connection();
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
}

class SideMenuEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!systemBus.skipReason().empty()) GTEST_SKIP() << systemBus.skipReason();
        ASSERT_EQ(logind.failure(), "");
        ComposedSession::Options options;
        options.withWidgets = true;
        // As the application has them: the character's clicks through the
        // application's event monitors and the lock from logind, now on the
        // stand-in system bus; the quit is noted here, and the session quits
        // the application at its end.
        options.eventMonitors = std::make_shared<wm::QtWindowEventMonitors>();
        options.powerEvents = platform::makeLogindPowerEvents();
        options.quit = [this] { ++quits; };
        session = std::make_unique<ComposedSession>(std::move(options));
        // The user left the character in the scene mode last time.
        wm::WindowStateStore(session->defaults()).save({.currentMode = wm::ViewMode::scene});
        detachLoudspeaker = session->audioEngine()
                                .bus(audioengine::BusKind::output)
                                .attach(std::make_shared<audioenginecore::Tap>(
                                    "loudspeaker", pa::AudioFormat(pa::CommonFormat::float32, 48'000, 1, true),
                                    loudspeaker.deliver()));
        loudspeaker.threshold = 0.1F;
    }
    void TearDown() override {
        if (detachLoudspeaker) detachLoudspeaker();
        session.reset();
    }

    static bool runUntil(const std::function<bool()>& done) { return ComposedSession::runUntil(done); }

    std::shared_ptr<SideMenuSurface> sideMenu() const { return session->coordinator()->requireSurface<SideMenuSurface>(); }
    std::shared_ptr<wm::ResizeSurface> resize() const { return session->coordinator()->requireSurface<wm::ResizeSurface>(); }
    std::shared_ptr<wm::ViewModeSurface> viewMode() const {
        return session->coordinator()->requireSurface<wm::ViewModeSurface>();
    }
    QtSideMenuPanel* panel() const { return static_cast<QtSideMenuPanel*>(sideMenu()->popover().panel.get()); }
    // The open panel, once the X server shows it.
    QtSideMenuPanel* shownPanel() const {
        auto* open = panel();
        if (!open || !open->widget()->isVisible() || !open->widget()->windowHandle() ||
            !open->widget()->windowHandle()->isExposed())
            return nullptr;
        return open;
    }
    QImage grab(const QRect& area) const { return session->grabRoot(area); }
    QImage screen() const {
        return grab(QRect(0, 0, QGuiApplication::primaryScreen()->geometry().width(),
                          QGuiApplication::primaryScreen()->geometry().height()));
    }

    // XTest: the pointer to `at` and one click of `button` there.
    void click(QPoint at, std::uint8_t button = kLeftButton) {
        auto& desktop = session->desktop();
        desktop.movePointer(at.x(), at.y());
        desktop.pressButton(button);
        desktop.releaseButton(button);
        desktop.sync();
    }
    void key(std::uint8_t code) {
        session->desktop().pressKey(code);
        session->desktop().releaseKey(code);
        session->desktop().sync();
    }
    // The middle of the character's figure on the root window, once the renderer shows it there.
    std::optional<QPoint> characterHead() {
        std::optional<QPoint> head;
        // Twice at the same place: the window has stopped moving and resizing.
        std::optional<QPoint> last;
        runUntil([&] {
            if (!session->isCharacterWindowMapped()) return false;
            const QRect frame = onRoot(session->characterWindow());
            // The jumper where the light falls full on it: the middle of the figure.
            const auto found = centreOf(grab(frame), ComposedSession::figureColour("asset-ivy"));
            const std::optional<QPoint> seen = found ? std::optional(frame.topLeft() + *found) : std::nullopt;
            if (seen && seen == last) head = seen;
            last = seen;
            return head.has_value();
        });
        return head;
    }
    // A right click on the character's head; the panel once it is on the
    // screen. Over the figure the window takes the pointer (elsewhere in the
    // overlay it lets clicks through), once the renderer has heard where the
    // pointer is. A click the window let through (seen right after a mode
    // change, while the window settles) is tried again, twice at most.
    QtSideMenuPanel* openAtTheCharacter(QPoint& clicked) {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            const auto head = characterHead();
            if (!head) {
                ADD_FAILURE() << "the character's head is not on the screen";
                return nullptr;
            }
            clicked = *head;
            session->desktop().movePointer(clicked.x(), clicked.y());
            session->desktop().sync();
            if (!ComposedSession::runUntil([&] { return !session->characterWindow().frameView()->isClickThrough(); }, 5s))
                continue;
            serverHasHandledOurRequests();
            click(clicked, kRightButton);
            QtSideMenuPanel* open = nullptr;
            if (ComposedSession::runUntil([&] { return (open = shownPanel()) != nullptr; }, 5s)) {
                if (attempt > 1) std::fprintf(stderr, "the menu opened at the right click number %d\n", attempt);
                return open;
            }
        }
        ADD_FAILURE() << "three right clicks on the character's head open no menu";
        return nullptr;
    }
    // The centre of `widget` on the root window.
    static QPoint centre(const QWidget& widget) { return onRoot(widget).center(); }
    // Whether a corner handle's panel is on the screen.
    bool anyHandleShown() const {
        const auto handles = resize()->handles();
        return std::any_of(handles.begin(), handles.end(), [](wm::ResizeHandle* handle) {
            auto* qt = dynamic_cast<wm::QtResizeHandle*>(handle);
            return qt && qt->panelWidget() && qt->panelWidget()->isVisible();
        });
    }
    // The client's call-control reports of `type` (texts on the socket).
    std::size_t reports(const std::string& type) {
        std::size_t found = 0;
        for (const auto& text : session->voiceAgent().socket().texts()) {
            const auto json = nlohmann::json::parse(text, nullptr, false);
            found += json.is_object() && json.value("type", "") == type ? 1 : 0;
        }
        return found;
    }
    // One reply of the agent, half a second of speech, to its end on the
    // client's side ("character.speech.done"), and then a tenth of a second
    // of silence after it on the loudspeaker (all of it delivered).
    [[nodiscard]] bool speak(const std::string& id) {
        const auto done = reports("character.speech.done");
        session->voiceAgent().sendResponseStart(id);
        session->voiceAgent().sendBotOutput("Hello there.");
        session->voiceAgent().streamSpokenReply(25);
        if (!runUntil([&] { return reports("character.speech.done") > done; })) return false;
        const auto quiet = loudspeaker.heard();
        return runUntil([&] { return loudspeaker.heard() >= quiet + 4'800; });
    }

    peers::PrivateBus systemBus{peers::PrivateBus::Kind::system};
    peers::LogindPeer logind;
    testsupport::Loudspeaker loudspeaker;
    std::function<void()> detachLoudspeaker;
    std::unique_ptr<ComposedSession> session;
    int quits = 0;
};

TEST_F(SideMenuEndToEnd, TheMenuOpensAtTheCharacterDrivesTheModeTheMuteAndTheQuitAndTheLockEndsTheCall) {
    ASSERT_TRUE(session->launch());
    ASSERT_TRUE(session->signIn());
    ASSERT_EQ(viewMode()->currentMode(), wm::ViewMode::scene);
    // In the scene the character is a window a person switches to, in the
    // taskbar, and its full-screen toggle's panel is on the screen once the
    // pointer is over the character (at rest, without a compositing manager
    // to hide it, the panel is taken away).
    {
        const auto x = windowsystem::X11Display::open(peers::XvfbServer::shared().display());
        ASSERT_NE(x, nullptr);
        const auto listed = [&] {
            const auto states = x->windowStates(session->characterWindowId());
            return std::ranges::find(states, "_NET_WM_STATE_SKIP_TASKBAR") == states.end();
        };
        EXPECT_TRUE(runUntil(listed)) << "the scene is in the taskbar";
        const auto toggle = [] {
            for (QWidget* each : QApplication::topLevelWidgets()) {
                if (each->isVisible() && each->size() == QSize(36, 36)) return true;
            }
            return false;
        };
        const auto head = characterHead();
        ASSERT_TRUE(head) << "the character's head is not on the screen";
        session->desktop().movePointer(head->x(), head->y());
        session->desktop().sync();
        EXPECT_TRUE(runUntil(toggle)) << "the full-screen toggle's panel shows in the scene";
        ui::testsupport::saveShotIn("SIDE_MENU_OUTPUT", screen(), "end-to-end-scene.png");
    }

    // The side menu's binding makes the call's view appear: it connects.
    ASSERT_TRUE(runUntil([&] { return session->voiceAgent().messages("client-ready").size() == 1; }))
        << "the binding starts the call";
    const auto composition = session->composition();
    ASSERT_TRUE(composition);
    ASSERT_TRUE(runUntil([&] { return session->voiceAgent().socket().openConnections() == 1; }));
    // The agent's speech is heard while nothing is muted.
    ASSERT_TRUE(speak("r1"));
    const auto heardLoud = loudspeaker.heardLoud();
    EXPECT_GT(heardLoud, 4'800u) << "the reply reached the loudspeaker";

    // A right click on the character opens the menu with its top-left corner
    // at the click, inside the screen's visible frame.
    const QImage beforeMenu = screen();
    QPoint clicked;
    auto* open = openAtTheCharacter(clicked);
    ASSERT_TRUE(open);
    EXPECT_EQ(sideMenu()->presentationSource(), wm::QuickMenuPresentationSource::characterClick);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    QRect menu = onRoot(*open->widget());
    EXPECT_EQ(menu.left(), clicked.x());
    EXPECT_TRUE(menu.top() == clicked.y() || menu.bottom() + 1 == clicked.y()) << "top " << menu.top() << " click " << clicked.y();
    EXPECT_TRUE(visible.contains(menu)) << "the menu lies inside the visible frame";
    QImage shot;
    // The column's glass is drawn where the panel lies.
    ASSERT_TRUE(runUntil([&] {
        shot = screen();
        const QRect column = onRoot(*open->view()->mainColumn());
        return shareChanged(beforeMenu.copy(column), shot.copy(column)) > 0.5;
    })) << "the menu is drawn where its window lies";
    ui::testsupport::saveShotIn("SIDE_MENU_OUTPUT", shot, "end-to-end-open.png");

    // The mute pill turns red on white and the agent's next reply is not
    // heard, while the menu stays open.
    auto* mute = open->view()->pill("mute");
    ASSERT_TRUE(mute);
    EXPECT_LT(shareNear(grab(onRoot(*mute)), rgb(ui::Color::Label::primary), 16), 0.3) << "not white while the sound plays";
    click(centre(*mute));
    ASSERT_TRUE(runUntil([&] { return composition->callViewModel->isOutputMuted(); }));
    QImage pill;
    const bool redOnWhite = runUntil([&] {
        pill = grab(onRoot(*mute));
        return shareNear(pill, rgb(ui::Color::Label::primary), 16) > 0.4 && shareNear(pill, rgb(ui::Color::Accent::red), 40) > 0.01;
    });
    shot = screen();
    ui::testsupport::saveShotIn("SIDE_MENU_OUTPUT", shot, "end-to-end-muted.png");
    ASSERT_TRUE(redOnWhite) << "the mute pill is red on white: white " << shareNear(pill, rgb(ui::Color::Label::primary), 16)
                            << ", red " << shareNear(pill, rgb(ui::Color::Accent::red), 40) << " of " << pill.width() << "x"
                            << pill.height();
    ASSERT_TRUE(runUntil([&] { return session->audioEngine().bus(audioengine::BusKind::output).state().isMuted; }));
    const auto loudBefore = loudspeaker.heardLoud();
    ASSERT_TRUE(speak("r2"));
    EXPECT_EQ(loudspeaker.heardLoud(), loudBefore) << "the muted reply stays silent";
    EXPECT_TRUE(sideMenu()->isQuickMenuPresented());
    EXPECT_EQ(shownPanel(), open) << "the menu stays open";

    // The quit pill reaches the coordinator's quit.
    auto* quit = open->view()->pill("quit");
    ASSERT_TRUE(quit);
    click(centre(*quit));
    ASSERT_TRUE(runUntil([&] { return quits == 1; })) << "the quit pill quits";

    // Escape closes the menu and the corner handles.
    key(kEscapeKey);
    ASSERT_TRUE(runUntil([&] { return !sideMenu()->isQuickMenuPresented() && !panel(); })) << "Escape closes the menu";
    EXPECT_TRUE(runUntil([&] { return !resize()->isPresented() && !anyHandleShown(); })) << "the handles go";

    // Open again: resting on the view-mode row opens the submenu, no sooner than 80 ms later.
    open = openAtTheCharacter(clicked);
    ASSERT_TRUE(open);
    menu = onRoot(*open->widget());
    auto* row = open->view()->viewModeRow();
    const auto rested = std::chrono::steady_clock::now();
    session->desktop().movePointer(centre(*row).x(), centre(*row).y());
    session->desktop().sync();
    ASSERT_TRUE(runUntil([&] { return sideMenu()->viewModel()->presentedSubmenu().has_value(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - rested, 80ms);
    EXPECT_EQ(sideMenu()->viewModel()->presentedSubmenu()->placement, SubmenuPlacement::right);
    auto* submenu = open->view()->submenu();
    ASSERT_TRUE(runUntil([&] { return submenu->isVisible() && open->widget()->width() > 300; }));
    EXPECT_EQ(onRoot(*open->widget()).topLeft(), menu.topLeft()) << "widening to the right moves nothing";
    ASSERT_TRUE(runUntil([&] {
        shot = screen();
        const QRect area = onRoot(*submenu);
        return area.left() > menu.left() && shareChanged(beforeMenu.copy(area), shot.copy(area)) > 0.5;
    })) << "the submenu is drawn right of the column";
    ui::testsupport::saveShotIn("SIDE_MENU_OUTPUT", shot, "end-to-end-submenu.png");

    // Its "Overlay" row picks the transparent mode, which closes the menu.
    const auto modes = wm::selectableViewModes();
    const auto overlay = std::find(modes.begin(), modes.end(), wm::ViewMode::transparent) - modes.begin();
    ASSERT_LT(static_cast<std::size_t>(overlay), submenu->rows().size());
    EXPECT_EQ(wm::sideMenuTitleKey(wm::ViewMode::transparent), "side_menu__view_mode__overlay");
    click(centre(*submenu->rows()[static_cast<std::size_t>(overlay)]));
    ASSERT_TRUE(runUntil([&] { return viewMode()->currentMode() == wm::ViewMode::transparent; }));
    EXPECT_TRUE(runUntil([&] { return !sideMenu()->isQuickMenuPresented() && !panel(); }));

    // In the overlay a right click on the character shows the corner handles
    // beside the menu; Escape closes both.
    open = openAtTheCharacter(clicked);
    ASSERT_TRUE(open);
    ASSERT_TRUE(runUntil([&] { return resize()->isPresented() && anyHandleShown(); })) << "the overlay shows its handles";
    shot = screen();
    ui::testsupport::saveShotIn("SIDE_MENU_OUTPUT", shot, "end-to-end-overlay-handles.png");
    key(kEscapeKey);
    ASSERT_TRUE(runUntil([&] { return !sideMenu()->isQuickMenuPresented() && !panel(); })) << "Escape closes the menu";
    EXPECT_TRUE(runUntil([&] { return !resize()->isPresented() && !anyHandleShown(); })) << "Escape hides the handles";

    // The session locked (logind's LockedHint): the session is suspended and its call ends.
    logind.setLocked(true);
    ASSERT_TRUE(runUntil([&] { return session->coordinator()->isSessionSuspended(); })) << "the lock suspends the session";
    EXPECT_TRUE(runUntil([&] { return session->voiceAgent().socket().openConnections() == 0; })) << "the call ends";
    EXPECT_EQ(session->voiceAgent().messages("client-ready").size(), 1u);
}

}  // namespace
}  // namespace lumora::sidemenu
