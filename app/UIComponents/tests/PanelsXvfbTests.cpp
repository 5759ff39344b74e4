// The kit's floating panels on a private X server, driven by real input
// (XTEST): tooltips on a test clock, the cursor hint with its global pointer
// monitor, the view extractor, window fades, display ids, key chips and
// images. Screenshots of the whole screen go to PANELS_OUTPUT.

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

#include "ConcurrencyKit/Executor.h"
#include "EventMonitor/EventMonitor.h"
#include "UIComponents/widgets/CursorHint.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/KeyChips.h"
#include "UIComponents/widgets/ScreenCoordinates.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/TooltipKit.h"
#include "UIComponents/widgets/ViewUtilities.h"
#include "UIComponents/widgets/WindowFade.h"
#include "WindowSystem/X11Display.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::uicomponents {
namespace {

using namespace std::chrono_literals;
using Phase = SingleTooltipProvider::Phase;

void saveShot(const QString& name) {
    // Window 0 stands for the whole screen, so panels in windows of their own are in the picture
    // too.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // Without PANELS_OUTPUT nothing is written, and the tests run the same.
    if (const QByteArray dir = qgetenv("PANELS_OUTPUT"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        shot.save(QString::fromLocal8Bit(dir) + "/" + name);
    }
}

// Handles events for a stretch of real time so that X replies, input and queued jobs get through.
// It does not move a test clock: delays and fades on one stand still meanwhile.
void settle(std::chrono::milliseconds time = 100ms) {
    const auto until = std::chrono::steady_clock::now() + time;
    peers::runEventsUntil([&] { return std::chrono::steady_clock::now() >= until; });
}

// A window with two buttons side by side, and the desktop that drives the pointer.
struct Scene {
    // Sends input to the same server that the application is connected to.
    peers::TestDesktop desktop{peers::XvfbServer::shared().display()};
    QWidget window;
    // The buttons are children of the window, which deletes them; the pointers are just for
    // access.
    QPushButton* first = new QPushButton(QStringLiteral("First"), &window);
    QPushButton* second = new QPushButton(QStringLiteral("Second"), &window);
    QPushButton* third = new QPushButton(QStringLiteral("Third"), &window);

    explicit Scene(QPoint at = {100, 100}) {
        window.setGeometry(QRect(at, QSize(360, 160)));
        first->setGeometry(20, 20, 100, 40);
        second->setGeometry(140, 20, 100, 40);
        third->setGeometry(20, 100, 100, 40);
        window.show();
        // Pointer input makes sense once the window is on the screen, so the scene waits for its
        // exposure.
        EXPECT_TRUE(peers::runEventsUntil([&] { return window.windowHandle()->isExposed(); }));
        // Parks the pointer outside the window, which starts at (100, 100), so that the next move
        // onto a button brings a real enter event.
        desktop.movePointer(5, 5);
        settle();
    }
    void pointAt(const QWidget* widget, QPoint inside = {10, 10}) {
        // The position is given inside the widget, while the server wants screen coordinates.
        const QPoint at = widget->mapToGlobal(inside);
        desktop.movePointer(at.x(), at.y());
        // Bounded: the enter event may come late on a loaded machine.
        peers::runEventsUntil([&] { return widget->underMouse(); }, 3s);
        settle();
    }
    void click() {
        // Presses wherever the pointer is, so a test has to place it first.
        desktop.pressButton();
        desktop.releaseButton();
        settle();
    }
};

// Adds a provider on a test clock to the scene. Input and drawing take real time, but the
// tooltip's delay and fade move through advance() alone, so slow machines do not change the phases
// seen.
struct TooltipScene : Scene {
    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();
    std::shared_ptr<SingleTooltipProvider> provider = makeTooltipProvider({nullptr, clock});
    TooltipPanel* panel = tooltipPanelOf(*provider);

    TooltipScene() {
        // The first two buttons get tooltips. The third has none and serves as a neutral place to
        // point at and click.
        tooltip(first, QStringLiteral("Full screen"), {}, provider);
        tooltip(second, QStringLiteral("Exit full screen"), {}, provider);
    }
    void advance(concurrencykit::Clock::Duration by) {
        // Lets the request reach the provider and start its timer before the clock moves; a timer
        // started after the step would miss it. The later wait lets the due work run.
        settle(20ms);
        clock->advance(by);
        settle(50ms);
    }
    // Asks for both Qt's visibility and the kit's own ordered-in state, because the two can
    // differ, as the fade test below shows.
    bool panelShown() const { return panel->isVisible() && isWindowOrderedIn(panel); }
};

TEST(TooltipXvfbTest, ShowsBelowItsControlAfterTheDelayAndAClickHidesItAndStillLands) {
    TooltipScene scene;
    int thirdClicks = 0;
    QObject::connect(scene.third, &QPushButton::clicked, [&] { ++thirdClicks; });
    scene.pointAt(scene.first);
    EXPECT_EQ(scene.provider->phase(), Phase::presenting);
    // The phases follow the test clock: after 399 ms nothing shows, and one more millisecond
    // completes the 400.
    scene.advance(399ms);
    EXPECT_FALSE(scene.panelShown());
    scene.advance(1ms);
    // Shown at once; the server maps it when it gets to it on a loaded machine.
    EXPECT_EQ(scene.provider->phase(), Phase::shown);
    ASSERT_TRUE(peers::runEventsUntil([&] { return scene.panelShown(); }));
    EXPECT_EQ(scene.panel->view()->text(), QStringLiteral("Full screen"));
    // Below its control, flush with its left edge, touching it.
    const QRect control(scene.first->mapToGlobal(QPoint(0, 0)), scene.first->size());
    // QRect::bottom() is the last row inside, hence the + 1. A button from y 120, 40 high, has its
    // bottom at 159, and the tooltip starts at 160.
    EXPECT_EQ(scene.panel->geometry().topLeft(), QPoint(control.left(), control.bottom() + 1));
    EXPECT_EQ(scene.panel->parentWindowWidget(), &scene.window);
    // With this flag the panel takes no mouse input, so a click on it goes to what lies beneath.
    EXPECT_TRUE(scene.panel->windowFlags().testFlag(Qt::WindowTransparentForInput));
    saveShot(QStringLiteral("tooltip-below-button.png"));

    // The window moves: the tooltip goes with it.
    const QPoint before = scene.panel->pos();
    scene.window.move(scene.window.pos() + QPoint(30, 10));
    settle();
    EXPECT_EQ(scene.panel->pos(), before + QPoint(30, 10));

    scene.pointAt(scene.third);
    scene.click();
    // The click has to do both: reach the button and leave the tooltip on its way out.
    EXPECT_EQ(thirdClicks, 1);
    // The clock has not moved since the tooltip was shown, so a fade begun by now cannot have
    // ended.
    EXPECT_EQ(scene.provider->phase(), Phase::dismissing);
    scene.advance(120ms);
    EXPECT_EQ(scene.provider->phase(), Phase::hidden);
    EXPECT_FALSE(scene.panel->isVisible());
}

TEST(TooltipXvfbTest, MovingToAnotherControlHandsOverAtOnce) {
    TooltipScene scene;
    scene.pointAt(scene.first);
    scene.advance(400ms);
    // No advance() follows: the second tooltip must be there without any test time passing.
    scene.pointAt(scene.second);
    EXPECT_EQ(scene.provider->phase(), Phase::shown);
    EXPECT_EQ(scene.panel->view()->text(), QStringLiteral("Exit full screen"));
    // The point at y = height is the first row below the button, the same place as bottom() + 1 in
    // the test above.
    const QPoint second = scene.second->mapToGlobal(QPoint(0, scene.second->height()));
    EXPECT_EQ(scene.panel->pos(), second);
    saveShot(QStringLiteral("tooltip-handed-over.png"));
}

TEST(TooltipXvfbTest, AClickInAnotherApplicationHidesItOrCancelsIt) {
    TooltipScene scene;
    // Made through the test desktop and not by Qt, so Qt's own event handling gets no clicks on
    // it. Catching them needs a monitor that sees the whole display.
    const std::uint32_t other = scene.desktop.createWindow(700, 400, 200, 150, std::string("Other"));
    // Inside the other window, which covers x 700 to 900 and y 400 to 550.
    scene.desktop.movePointer(780, 470);
    settle();
    // Kept in a local variable because the provider holds an anchor weakly; a temporary would be
    // gone before the delay ends.
    auto anchor = std::make_shared<WidgetTooltipAnchor>();
    anchor->widget = scene.third;
    // Asked for directly, since the pointer is over the other window and no button gets an enter
    // event.
    scene.provider->show(anchor, "Third");
    scene.advance(400ms);
    ASSERT_EQ(scene.provider->phase(), Phase::shown);
    scene.click();
    EXPECT_EQ(scene.provider->phase(), Phase::dismissing);
    scene.advance(120ms);
    EXPECT_EQ(scene.provider->phase(), Phase::hidden);

    scene.provider->show(anchor, "Third");
    // No time has passed since the request, so the tooltip is still pending and goes to hidden
    // without a fade.
    scene.click();
    EXPECT_EQ(scene.provider->phase(), Phase::hidden);
    // Covers the cancelled request's whole delay.
    scene.advance(400ms);
    EXPECT_FALSE(scene.panel->isVisible());
    scene.desktop.destroyWindow(other);
}

TEST(TooltipXvfbTest, AnAnchorRemovedDuringTheDelayShowsNothing) {
    TooltipScene scene;
    scene.pointAt(scene.first);
    // The button still exists but is no longer on show, which has to cancel the tooltip as well.
    scene.first->hide();
    scene.advance(400ms);
    EXPECT_EQ(scene.provider->phase(), Phase::hidden);
    EXPECT_FALSE(scene.panel->isVisible());
}

TEST(CursorHintXvfbTest, FollowsThePointerEverywhereAndLeavesNoMonitorBehind) {
    Scene scene;
    // One controller serves the whole process, so a test that leaves a hint in its stack would
    // disturb the next one.
    auto& controller = CursorHintController::shared();
    const auto monitor = eventmonitor::sharedEventMonitor();
    cursorHint(scene.first, QStringLiteral("Drag to select an area"));
    scene.pointAt(scene.first);
    ASSERT_NE(controller.panel(), nullptr);
    EXPECT_TRUE(controller.panel()->isVisible());
    EXPECT_EQ(controller.panel()->text(), QStringLiteral("Drag to select an area"));
    EXPECT_EQ(controller.panel()->pos(), QCursor::pos());
    // Pointer motion is asked of the server while a hint is up; the end of the test checks that
    // this stops.
    EXPECT_TRUE(monitor->isPointerMotionSelected());
    saveShot(QStringLiteral("cursor-hint.png"));

    // A second, overlapping hint shows over the first; the first returns after.
    auto* nested = new QWidget(scene.first);
    // Covers x 40 to 80 and y 5 to 35 of the button, so the point (50, 15) below hits it and (10,
    // 15) hits the button alone.
    nested->setGeometry(40, 5, 40, 30);
    nested->show();
    // The button stays hovered while the pointer is over its child, so both hints are in the stack
    // and the nested one is on top.
    cursorHint(nested, QStringLiteral("Release to capture"));
    scene.pointAt(scene.first, QPoint(50, 15));
    EXPECT_EQ(controller.panel()->text(), QStringLiteral("Release to capture"));
    scene.pointAt(scene.first, QPoint(10, 15));
    EXPECT_EQ(controller.panel()->text(), QStringLiteral("Drag to select an area"));

    // Over another application's window (a hint pushed as the capture overlay would).
    const std::uint32_t other = scene.desktop.createWindow(700, 400, 200, 150, std::string("Other"));
    // Not tied to a widget, so this hint stays when the pointer leaves the button and its own hint
    // goes.
    const auto id = controller.stack().push("Drag anywhere");
    scene.desktop.movePointer(760, 450);
    settle();
    EXPECT_EQ(controller.panel()->pos(), QPoint(760, 450));
    // A second move within the same foreign window shows that the panel follows motion there, not
    // just the entry.
    scene.desktop.movePointer(790, 480);
    settle();
    EXPECT_EQ(controller.panel()->pos(), QPoint(790, 480));
    // No widget would take this hint away, so the test does it by id.
    controller.stack().remove(id);
    scene.desktop.destroyWindow(other);

    scene.pointAt(scene.third);
    // With the last hint gone, panel, monitors and the server's motion selection must all be gone
    // too.
    EXPECT_TRUE(controller.stack().stack().empty());
    EXPECT_FALSE(controller.panel()->isVisible());
    EXPECT_FALSE(controller.hasMonitors());
    EXPECT_FALSE(monitor->isPointerMotionSelected());
}

TEST(CursorHintXvfbTest, ClicksPassThroughTheHint) {
    Scene scene;
    int clicks = 0;
    QObject::connect(scene.second, &QPushButton::clicked, [&] { ++clicks; });
    auto& controller = CursorHintController::shared();
    const auto id = controller.stack().push("Click through me");
    scene.pointAt(scene.second);
    // The hint's corner lies exactly under the pointer, so a panel that took input would swallow
    // the click.
    ASSERT_EQ(controller.panel()->pos(), QCursor::pos());
    scene.click();
    EXPECT_EQ(clicks, 1);
    // Empties the shared stack again for the tests that follow.
    controller.stack().remove(id);
}

TEST(ViewExtractorXvfbTest, CalledOnEachNewWindowNeverOnLeaving) {
    QWidget first, second;
    first.setGeometry(100, 100, 200, 100);
    second.setGeometry(400, 100, 200, 100);
    first.show();
    second.show();
    auto* view = new QWidget(&first);
    view->setGeometry(10, 10, 50, 20);
    std::vector<QWidget*> calls;
    extractNSView(view, [&](QWidget* anchor) { calls.push_back(anchor); });
    // A child added to a window that is already shown stays hidden until it is shown itself.
    view->show();
    settle();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->window(), &first);
    EXPECT_EQ(calls[0]->size(), view->size());  // the view's frame
    view->setParent(nullptr);  // out of its window: no call
    settle();
    EXPECT_EQ(calls.size(), 1u);
    view->setParent(&second);
    // setParent() hides a widget, so it has to be shown again in its new window.
    view->show();
    settle();
    ASSERT_EQ(calls.size(), 2u);
    // The same anchor widget is reported, now in the other window, so a caller may keep the
    // pointer across the move.
    EXPECT_EQ(calls[1], calls[0]);
    EXPECT_EQ(calls[1]->window(), &second);
    view->hide();
    view->show();  // shown again in the same window: no new call
    settle();
    EXPECT_EQ(calls.size(), 2u);
}

TEST(WindowFadeXvfbTest, FadesChangeOnlyTheAlphaAndCompleteOnTheClock) {
    auto clock = std::make_shared<concurrencykit::TestClock>();
    QWidget window;
    window.setGeometry(100, 100, 120, 80);
    orderWindowFront(&window);
    settle();
    int completions = 0;
    // The two numbers are the delay and the length in seconds; 0 and 0.14 complete at 140 ms.
    fadeOut(&window, 0, 0.14, [&] { ++completions; }, clock);
    settle(20ms);
    clock->advance(140ms);
    settle(50ms);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(windowAlpha(&window), 0);
    // Still ordered in; without a compositor alpha 0 is shown by unmapping.
    EXPECT_TRUE(isWindowOrderedIn(&window));
    // Where alpha has a visible effect the window stays mapped at 0; elsewhere it is unmapped. The
    // ordered-in state checked above is the same in both cases.
    EXPECT_EQ(window.isVisible(), windowAlphaShows());
    // Brings back a window that may have been unmapped, without another call to
    // orderWindowFront().
    fadeIn(&window, 0, 0.14, [&] { ++completions; }, clock);
    settle(20ms);
    clock->advance(140ms);
    settle(50ms);
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(window.isVisible());

    QWidget never;
    setWindowAlpha(&never, 0);
    // The delay of 50 ms and the fade of 100 ms end together at 150 ms, so 149 ms are one too few.
    fadeIn(&never, 0.05, 0.1, [&] { ++completions; }, clock);
    settle(20ms);
    clock->advance(149ms);
    settle(50ms);
    EXPECT_EQ(completions, 2);  // the delay counts
    clock->advance(1ms);
    settle(50ms);
    EXPECT_EQ(completions, 3);
    // The fade ran and completed, but raising alpha does not put a window on the screen.
    EXPECT_FALSE(never.isVisible());  // never ordered front
}

// What waits for the screen to settle: at once without fades, else after
// the last running fade (its completion included), once.
TEST(WindowFadeXvfbTest, WaitersRunOnceTheLastFadeHasEnded) {
    auto clock = std::make_shared<concurrencykit::TestClock>();
    std::vector<std::string> events;
    // Nothing is fading, so the callback runs inside the call; the next line checks it with no
    // events handled in between.
    whenWindowFadesEnd([&] { events.push_back("no fade: at once"); });
    ASSERT_EQ(events.size(), 1u);
    QWidget menu, hint;
    menu.setGeometry(100, 100, 120, 80);
    hint.setGeometry(300, 100, 60, 20);
    orderWindowFront(&menu);
    orderWindowFront(&hint);
    settle();
    fadeOut(&menu, 0, 0.2, [&] { events.push_back("menu faded"); }, clock);
    // Started later but half as long, so it ends first; the waiter must go by the last end, not
    // the last start.
    fadeOut(&hint, 0, 0.1, [&] { events.push_back("hint faded"); }, clock);
    whenWindowFadesEnd([&] { events.push_back("settled"); });
    settle(20ms);
    clock->advance(100ms);
    settle(50ms);
    EXPECT_EQ(events, (std::vector<std::string>{"no fade: at once", "hint faded"})) << "the menu still fades";
    clock->advance(100ms);
    settle(50ms);
    // The order matters: the menu's completion comes before the waiter, which may thus rely on its
    // effects.
    EXPECT_EQ(events, (std::vector<std::string>{"no fade: at once", "hint faded", "menu faded", "settled"}));
}

TEST(DisplayIDXvfbTest, AScreenTakesItsMonitorsNameAtomElseThePrimarys) {
    const auto display = windowsystem::X11Display::open();
    ASSERT_NE(display, nullptr);
    const auto monitors = display->monitors();
    ASSERT_FALSE(monitors.empty());
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Stays 0 if no monitor has the screen's name. The check after the loop then fails, so that
    // two zeros cannot pass as a match.
    std::uint32_t expected = 0;
    for (const auto& monitor : monitors) {
        if (monitor.name == screen->name().toStdString()) expected = monitor.nameAtom;
    }
    EXPECT_NE(expected, 0u) << "no monitor named " << screen->name().toStdString();
    EXPECT_EQ(displayID(screen), expected);
}

TEST(ReverseMaskTest, TheMaskCutsItsShapeOutOfTheContent) {
    auto* content = new QWidget;
    // Without this a plain child widget does not paint its palette's background, and there would
    // be nothing to cut.
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, QColor(220, 30, 30));
    content->setPalette(palette);
    // At 80 by 60 the centre is (40, 30), so the hole spans x 30 to 50 and y 20 to 40. The pixel
    // (70, 50) lies outside both shapes and must keep the content's colour.
    ReverseMask masked(content, [](QPainter& painter, const QRectF& bounds) {
        painter.fillRect(QRectF(bounds.center() - QPointF(10, 10), QSizeF(20, 20)), Qt::black);  // opaque: a hole
        painter.fillRect(QRectF(0, 0, 10, 10), QColor(0, 0, 0, 128));                          // half: a partial cut
    });
    masked.resize(80, 60);
    QImage image(masked.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the widget's own window background, which would otherwise fill
    // the hole.
    masked.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(image.pixel(40, 30)), 0);
    EXPECT_EQ(image.pixelColor(70, 50), QColor(220, 30, 30));
    // A mask alpha of 128 leaves 255 - 128 = 127 of the content; the tolerance allows for
    // rounding.
    EXPECT_NEAR(qAlpha(image.pixel(3, 3)), 127, 2);
}

TEST(NavigationBarAlignmentTest, TargetsLineUpWithTheirScopesAnchorAndOnlyInsideIt) {
    QWidget window;
    window.setGeometry(100, 100, 400, 200);
    navigationBarAlignmentScope(&window);
    auto* anchor = new QWidget(&window);
    anchor->setGeometry(120, 10, 60, 20);
    auto* content = new QWidget;
    auto* target = navigationBarAlignmentTarget(content, EdgeAlignment::leading);
    target->setParent(&window);
    target->setGeometry(20, 100, 50, 20);
    window.show();
    settle();
    EXPECT_EQ(target->shift(), 0);  // no anchor has reported yet
    navigationBarAlignmentAnchor(anchor, EdgeAlignment::center);
    // The anchor is 60 wide, so its centre is at 130 + 30 = 160.
    anchor->move(130, 10);  // reports its centre: 160
    settle();
    // The target's leading edge is at 20, and 160 - 20 = 140 brings it to the anchor's centre.
    EXPECT_EQ(target->shift(), 140);
    EXPECT_EQ(content->mapTo(&window, QPoint(0, 0)).x(), 160);
    // The shift moves the content inside the target, so a layout that reads the target's frame is
    // not affected.
    EXPECT_EQ(target->geometry(), QRect(20, 100, 50, 20));  // its own frame stays

    QWidget outside;  // no scope: nothing moves, nothing fails
    auto* lone = navigationBarAlignmentTarget(new QWidget, EdgeAlignment::trailing);
    lone->setParent(&outside);
    auto* loneAnchor = new QWidget(&outside);
    navigationBarAlignmentAnchor(loneAnchor, EdgeAlignment::leading);
    outside.show();
    loneAnchor->move(50, 0);
    settle();
    EXPECT_EQ(lone->shift(), 0);
    // Even without a side menu the default value holds a callable handler, so callers need no null
    // check.
    EXPECT_EQ(environmentValue<DismissPopoverKey>(lone).handler != nullptr, true);
    dismissPopover(lone)();  // outside any side menu: nothing happens
}

// --- Key chips and images -----------------------------------------------------

QImage grabbed(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A black ground makes light drawing stand out, which is what inked() counts.
    image.fill(Qt::black);
    widget.render(&image);
    return image;
}

int inked(const QImage& image, const QRect& region) {
    int count = 0;
    // QRect's right and bottom are the last pixels inside, so both loops include them.
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) count += qGray(image.pixel(x, y)) > 60 ? 1 : 0;
    return count;
}

TEST(KeyChipsTest, OneCharacterChipsAre28By20AndTheSpaceKeyIsItsSymbol) {
    KeyBindingChips chips({"\u2303", "\u2325", "\U0010107A"});
    chips.resize(chips.sizeHint());
    const auto rects = chips.chipRects();
    ASSERT_EQ(rects.size(), 3u);
    for (const QRectF& rect : rects) EXPECT_EQ(rect.size(), QSizeF(28, 20));
    // QRectF::right() is left plus width, unlike QRect's, so the difference is the true gap of 3.
    EXPECT_EQ(rects[1].left() - rects[0].right(), 3);
    // Three caps and two gaps: 84 + 6 = 90 wide.
    EXPECT_EQ(chips.sizeHint(), QSize(3 * 28 + 2 * 3, 20));
    // The check that follows trims the cap of 28 by 20 to its middle 12 by 12, which keeps the
    // cap's border out of the count.
    const QImage image = grabbed(chips);
    // The space cap draws the set's symbol: ink in its middle.
    EXPECT_GT(inked(image, rects[2].toRect().adjusted(8, 4, -8, -4)), 4);
    if (const QByteArray dir = qgetenv("PANELS_OUTPUT"); !dir.isEmpty()) image.scaled(image.size() * 4).save(QString::fromLocal8Bit(dir) + "/key-chips-x4.png");

    KeyBindingChips word({"Esc", "Delete"});
    EXPECT_GT(word.chipRects()[1].width(), 28);
    // No keys means no caps and no gaps, so the width must not go below zero.
    EXPECT_EQ(KeyBindingChips({}).sizeHint(), QSize(0, 0));
}

QByteArray png(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The encoder writes to an open device, so the buffer is opened before the save.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

images::CompressedImage compressed(const QByteArray& bytes) {
    return {platform::SharedBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())), "image/png", {}};
}

TEST(MetaImageTest, UndecodableOrOversizeDataShowsThePhotoSymbol) {
    const QColor tint(Qt::white);
    // The reference for the failing inputs; it has the same size and tint as the renders compared
    // with it.
    const QImage photo = symbolImage(QStringLiteral("photo"), 24, tint);
    QByteArray oversize = png(QSize(10, 10));
    // The header says 10000 × 5000 (50 megapixels): refused before decoding.
    const char wide[] = {0, 0, 0x27, 0x10, 0, 0, 0x13, static_cast<char>(0x88)};
    // In a PNG the signature, the chunk length and the chunk type fill bytes 0 to 15. Width and
    // height follow as big-endian 32-bit numbers: 0x2710 is 10000 and 0x1388 is 5000.
    oversize.replace(16, 8, QByteArray(wide, 8));
    for (const QByteArray& bad : {QByteArray("not an image"), QByteArray(), oversize}) {
        const MetaImage image = compressed(bad);
        EXPECT_FALSE(metaImageOpens(image));
        EXPECT_EQ(renderMetaImage(image, QSizeF(24, 24), tint), photo);
    }
    const MetaImage good = compressed(png(QSize(8, 8)));
    EXPECT_TRUE(metaImageOpens(good));
    // The image of 8 by 8 is scaled up to 24 by 24, so the middle pixel carries its plain colour
    // and not the symbol's.
    EXPECT_EQ(renderMetaImage(good, QSizeF(24, 24), tint).pixelColor(12, 12), QColor(200, 40, 40));

    // The same name opens or fails depending on where it is looked up: here the extension and
    // folder are given, in the next check neither is.
    EXPECT_TRUE(metaImageOpens(BundledImage{"xmark", ".svg", ":/UIComponents/symbols"}));
    EXPECT_FALSE(metaImageOpens(BundledImage{"xmark", std::nullopt, std::nullopt}));  // not among the app's images
    EXPECT_TRUE(metaImageOpens(SystemSymbol{"gearshape"}));
    EXPECT_FALSE(metaImageOpens(SystemSymbol{"no.such.symbol"}));
}

}  // namespace
}  // namespace lumora::uicomponents
