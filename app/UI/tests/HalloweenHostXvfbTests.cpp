#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

#include "UI/Seasonal/HalloweenLayers.h"
#include "UI/Seasonal/HalloweenParticles.h"
#include "UI/Seasonal/HalloweenPumpkinToggle.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/Banners.h"
#include "UI/Seasonal/ThemeBanner.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::ui {
namespace {

using testsupport::saveShot;

namespace layers = uicomponents::layers;

// A content that keeps what its host told it.
class RecordingContent final : public HalloweenLayerContent {
public:
    struct Report {
        bool onScreen;
        double scale;
    };
    const std::shared_ptr<layers::Layer>& layer() const override { return layer_; }
    void layout(const layers::Rect& bounds) override { layouts.push_back(bounds); }
    void setScreenState(bool onScreen, double scale) override { reports.push_back({onScreen, scale}); }
    std::vector<layers::Rect> layouts;
    std::vector<Report> reports;

private:
    std::shared_ptr<layers::Layer> layer_ = layers::Layer::make();
};

struct HostWindow {
    explicit HostWindow(QPoint at, std::shared_ptr<HalloweenLayerContent> content, QSize size = {400, 200}) {
        window.setGeometry(QRect(at, size));
        button = new QPushButton(QStringLiteral("beneath"), &window);
        button->setGeometry(window.rect());
        host = new HalloweenLayerHostView(std::move(content), &window);
        host->setGeometry(window.rect());
        host->raise();
        window.show();
        EXPECT_TRUE(peers::runEventsUntil([&] { return window.windowHandle()->isExposed() && host->isOnScreen(); }));
    }
    RecordingContent& recording() const { return static_cast<RecordingContent&>(*host->content()); }
    QWidget window;
    QPushButton* button;
    HalloweenLayerHostView* host;
};

// A plain window of one colour to lay hosts on.
void paintWindow(QWidget& window, QRect geometry, QColor color) {
    window.setGeometry(geometry);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, color);
    window.setPalette(palette);
}

TEST(HalloweenHostXvfbTest, ClicksPassThroughToTheControlBeneath) {
    peers::TestDesktop desktop(peers::XvfbServer::shared().display());
    HostWindow shown(QPoint(60, 60), std::make_shared<RecordingContent>());
    int clicks = 0;
    QObject::connect(shown.button, &QPushButton::clicked, [&] { ++clicks; });
    const QPoint centre = shown.host->mapToGlobal(shown.host->rect().center());
    desktop.movePointer(centre.x(), centre.y());
    desktop.pressButton();
    desktop.releaseButton();
    desktop.sync();
    EXPECT_TRUE(peers::runEventsUntil([&] { return clicks == 1; }));
}

TEST(HalloweenHostXvfbTest, HidingUnmappingMinimisingAndCoveringReportOffScreenAtOnce) {
    peers::TestDesktop desktop(peers::XvfbServer::shared().display());
    HostWindow shown(QPoint(100, 100), std::make_shared<RecordingContent>());
    RecordingContent& content = shown.recording();
    ASSERT_FALSE(content.reports.empty());
    EXPECT_TRUE(content.reports.back().onScreen);
    EXPECT_EQ(content.reports.back().scale, shown.window.devicePixelRatioF());

    shown.host->hide();
    EXPECT_FALSE(content.reports.back().onScreen);  // at once, without an event loop turn
    shown.host->show();
    EXPECT_TRUE(content.reports.back().onScreen);

    shown.window.hide();  // unmapped
    EXPECT_FALSE(content.reports.back().onScreen);
    shown.window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return content.reports.back().onScreen; }));

    shown.window.setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(content.reports.back().onScreen);
    shown.window.setWindowState(Qt::WindowNoState);
    shown.window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return content.reports.back().onScreen; }));

    const auto cover = desktop.createWindow(50, 50, 500, 400, "cover");
    desktop.sync();
    ASSERT_TRUE(peers::runEventsUntil([&] { return !content.reports.back().onScreen; }));
    desktop.destroyWindow(cover);
    desktop.sync();
    ASSERT_TRUE(peers::runEventsUntil([&] { return content.reports.back().onScreen; }));
}

TEST(HalloweenHostXvfbTest, AHostWithoutAWindowReportsScaleTwoAndAResizeLaysOutAgain) {
    auto content = std::make_shared<RecordingContent>();
    QWidget parent;
    auto* host = new HalloweenLayerHostView(content, &parent);
    host->resize(120, 40);
    parent.resize(300, 200);
    host->setParent(nullptr);  // a report on the way out of the parent
    ASSERT_FALSE(content->reports.empty());
    EXPECT_FALSE(content->reports.back().onScreen);
    EXPECT_EQ(content->reports.back().scale, 2);
    host->setParent(&parent);

    parent.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return host->isOnScreen(); }));
    EXPECT_EQ(content->reports.back().scale, parent.devicePixelRatioF());
    ASSERT_FALSE(content->layouts.empty());
    EXPECT_EQ(content->layouts.back(), (layers::Rect{{0, 0}, {120, 40}}));
    host->resize(386, 76);
    EXPECT_EQ(content->layouts.back(), (layers::Rect{{0, 0}, {386, 76}}));
}

TEST(HalloweenHostXvfbTest, TheGlowTakesFramesOnlyWhileItRunsOnScreen) {
    peers::TestDesktop desktop(peers::XvfbServer::shared().display());
    auto glow = HalloweenBannerGlow::make();
    HostWindow shown(QPoint(100, 100), glow, QSize(386, 76));
    EXPECT_FALSE(shown.host->isTicking());  // reduce motion is still on: frozen
    glow->update(false);
    shown.host->contentChanged();
    ASSERT_TRUE(peers::runEventsUntil([&] { return shown.host->framesTaken() > 3; }));

    const auto cover = desktop.createWindow(50, 50, 600, 300, "cover");
    desktop.sync();
    ASSERT_TRUE(peers::runEventsUntil([&] { return !shown.host->isTicking(); }));
    EXPECT_FALSE(glow->isOnScreen());
    const auto held = shown.host->framesTaken();
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_EQ(shown.host->framesTaken(), held);
    desktop.destroyWindow(cover);
    desktop.sync();
    ASSERT_TRUE(peers::runEventsUntil([&] { return shown.host->framesTaken() > held + 2; }));
}

// The banner's back as it first shows (motion not yet allowed): the shadow
// under a rounded glow on the first colour of the cycle.
TEST(HalloweenHostXvfbTest, TheGlowAtTimeZeroShowsTheFirstBackgroundColour) {
    QWidget window;
    paintWindow(window, QRect(40, 40, 450, 160), QColor(235, 235, 240));
    auto shadow = new HalloweenLayerView<HalloweenBannerShadow>(HalloweenBannerShadow::make, [](HalloweenBannerShadow& s) {
        s.update(38);
    }, &window);
    shadow->setOverhang(QMargins(30, 30, 30, 50));  // the blur's spread and the offset
    shadow->setGeometry(QRect(32, 30, 386, 76).marginsAdded(QMargins(30, 30, 30, 50)));
    auto glow = new HalloweenLayerView<HalloweenBannerGlow>(HalloweenBannerGlow::make, [](HalloweenBannerGlow& g) {
        g.update(true);
        g.layer()->model.masksToBounds = true;  // the banner's rounded clip
        g.layer()->model.cornerRadius = 38;
    }, &window);
    glow->setGeometry(32, 30, 386, 76);
    window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle()->isExposed() && glow->isOnScreen(); }));
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    saveShot(shot, "banner-glow-time-0.png");
    // Near the rounded ends the sheets are faint: the first colour, (21, 18, 25).
    const QColor edge = shot.pixelColor(32 + 12, 30 + 38);
    EXPECT_NEAR(edge.red(), 21, 6);
    EXPECT_NEAR(edge.green(), 18, 6);
    EXPECT_NEAR(edge.blue(), 25, 6);
    // Outside the clip's corner: the window, darkened only by the shadow below.
    const QColor corner = shot.pixelColor(32 + 2, 30 + 2);
    EXPECT_GT(corner.red(), 150);
    EXPECT_LT(shot.pixelColor(32 + 193, 30 + 76 + 8).red(), shot.pixelColor(32 + 193, 30 - 8).red());
}

// Holds a ray burst 0.3 s after its trigger, lets the window paint it and
// grabs the window.
QImage heldBurstShot(QWidget& window, HalloweenLayerView<HalloweenRays>& rays, std::chrono::milliseconds paint) {
    auto& root = *rays.typedContent().layer();
    const double trigger = root.localTime(layers::currentMediaTime());
    root.speed = 0;
    root.timeOffset = trigger + 0.3;
    rays.contentChanged();
    peers::runEventsUntil([] { return false; }, paint);
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The ray burst held mid-flight, for a look at the artwork and its placing.
TEST(HalloweenHostXvfbTest, ARayBurstHeldMidFlight) {
    QWidget window;
    paintWindow(window, QRect(40, 300, 260, 200), QColor(21, 18, 25));
    auto rays = new HalloweenLayerView<HalloweenRays>(HalloweenRays::make, [](HalloweenRays& r) {
        r.setOrigin({30, 30});
        r.setBurstCount(r.burstCount().value_or(0) + 1);
    }, &window);
    rays->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return rays->isOnScreen(); }));
    rays->refresh();  // a second count: the burst plays
    const QImage shot = heldBurstShot(window, *rays, std::chrono::milliseconds(200));
    saveShot(shot, "ray-burst.png");
    // Ray 3 (no rotation) lies near (30 + 133.96 + 22, 30 + 105.13 + 17) then.
    int lit = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) lit += qRed(shot.pixel(x, y)) > 120 ? 1 : 0;
    }
    EXPECT_GT(lit, 400);
    EXPECT_FALSE(rays->isTicking());
}

// The whole back of the large banner after a few seconds of embers, then held
// by reduce motion: embers rising inside the pill, the bats at its leading end.
TEST(HalloweenHostXvfbTest, EmbersAndBatsOverTheGlow) {
    QWidget window;
    paintWindow(window, QRect(40, 520, 450, 160), QColor(235, 235, 240));
    const QRect banner(32, 30, 386, 76);
    bool reduceMotion = false;
    auto glow = new HalloweenLayerView<HalloweenBannerGlow>(HalloweenBannerGlow::make, [&](HalloweenBannerGlow& g) {
        g.update(reduceMotion);
        g.layer()->model.masksToBounds = true;
        g.layer()->model.cornerRadius = 38;
    }, &window);
    glow->setGeometry(banner);
    auto particles = new HalloweenLayerView<HalloweenBannerParticles>(HalloweenBannerParticles::make,
        [&](HalloweenBannerParticles& p) { p.update({38, {16, 16}, 44}, reduceMotion); }, &window);
    particles->setGeometry(banner);
    window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return particles->isOnScreen(); }));
    EXPECT_TRUE(particles->isTicking());
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(3500));
    reduceMotion = true;
    glow->refresh();
    particles->refresh();
    EXPECT_FALSE(particles->isTicking());
    EXPECT_FALSE(glow->isTicking());
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    saveShot(shot, "banner-embers-and-bats.png");
    // Nothing is drawn outside the pill but the window.
    EXPECT_GT(qRed(shot.pixel(banner.center().x(), banner.top() - 4)), 200);
    // The large bat's body is dark against the glow.
    const QPoint bat(banner.left() + 16 + 22, banner.top() + 16 + 16);
    EXPECT_LT(qRed(shot.pixel(bat)), 60);
}

// Both sizes off and on on the banner's dark colour, the regular one on with
// its burst held mid-flight.
TEST(HalloweenHostXvfbTest, PumpkinTogglesOfBothSizes) {
    QWidget window;
    paintWindow(window, QRect(520, 40, 420, 260), QColor(21, 18, 25));
    using Toggle = HalloweenPumpkinToggle;
    auto* regularOff = new Toggle(Toggle::Size::regular, false, 0, {}, &window);
    auto* regularOn = new Toggle(Toggle::Size::regular, true, 0, {}, &window);
    auto* compactOff = new Toggle(Toggle::Size::compact, false, 0, {}, &window);
    auto* compactOn = new Toggle(Toggle::Size::compact, true, 0, {}, &window);
    regularOff->move(20, 20);
    regularOn->move(220, 120);
    compactOff->move(20, 180);
    compactOn->move(120, 180);
    for (Toggle* toggle : {regularOff, regularOn, compactOff, compactOn}) toggle->resize(toggle->sizeHint());
    window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return regularOn->raysView()->isOnScreen(); }));
    regularOn->setBurstCount(1);
    const QImage shot = heldBurstShot(window, *regularOn->raysView(), std::chrono::milliseconds(300));
    saveShot(shot, "pumpkin-toggles.png");
    const QPoint compactTrack = compactOn->pos() + (compactOn->faceRect().topLeft() + QPointF(6, 14)).toPoint();
    EXPECT_NEAR(qRed(shot.pixel(compactTrack)), 253, 4);
    EXPECT_NEAR(qGreen(shot.pixel(compactTrack)), 215, 4);
    EXPECT_NEAR(qBlue(shot.pixel(compactTrack)), 8, 4);
    const QPoint regularLeft = regularOn->pos() + (regularOn->faceRect().topLeft() + QPointF(6, 20)).toPoint();
    const QPoint regularFurther = regularOn->pos() + (regularOn->faceRect().topLeft() + QPointF(30, 6)).toPoint();
    EXPECT_GT(qGreen(shot.pixel(regularLeft)) - qGreen(shot.pixel(regularFurther)), 15);
}

// Both banner styles, one above the other, on a light pane.
struct BothBanners {
    static constexpr QColor pane{235, 235, 240};
    BothBanners(QRect geometry, bool isOn, int settingsTop) {
        paintWindow(window, geometry, pane);
        nudge = new HalloweenBanner(ThemeBannerStyle::nudge, isOn, [] {}, &window);
        nudge->setGeometry(32, 24, 386, 76);
        settings = new HalloweenBanner(ThemeBannerStyle::settings, isOn, [] {}, &window);
        settings->setGeometry(32, settingsTop, 386, 44);
    }
    // Shows the window until its decorations run on screen, then a moment more.
    bool showUntilDecorated() {
        window.show();
        const bool shown = peers::runEventsUntil([&] {
            return window.windowHandle()->isExposed() && settings->particlesView()->isOnScreen();
        });
        peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));
        return shown;
    }
    QImage shot(const char* name) {
        const QImage image = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        saveShot(image, name);
        return image;
    }
    QWidget window;
    HalloweenBanner* nudge;
    HalloweenBanner* settings;
};

// Both banners switched on, as a person sees them: the compact track flat
// yellow, the regular one running from yellow to orange; dark around the texts.
TEST(HalloweenHostXvfbTest, BothBannerStylesSwitchedOn) {
    BothBanners shown(QRect(500, 40, 450, 200), true, 130);
    HalloweenBanner* nudge = shown.nudge;
    HalloweenBanner* settings = shown.settings;
    ASSERT_TRUE(shown.showUntilDecorated());
    const QImage shot = shown.shot("banners-on.png");
    auto at = [&](HalloweenBanner* banner, QPointF inFace) {
        const QPointF face = banner->toggle()->faceRect().topLeft() + banner->toggle()->pos() + banner->pos();
        return shot.pixelColor((face + inFace).toPoint());
    };
    // Below the "ON" caption, left of the pumpkin.
    const QColor flat = at(settings, QPointF(25, 24));
    EXPECT_NEAR(flat.red(), 253, 6);
    EXPECT_NEAR(flat.green(), 215, 6);
    EXPECT_NEAR(flat.blue(), 8, 6);
    const QColor left = at(nudge, QPointF(10, 33));
    const QColor further = at(nudge, QPointF(32, 33));
    EXPECT_GT(left.green(), further.green() + 10);
    // The middle of each banner is dark.
    for (HalloweenBanner* banner : {nudge, settings}) {
        const QColor middle = shot.pixelColor(banner->geometry().center() + QPoint(40, 0));
        EXPECT_LT(middle.lightness(), 140);
    }
}

// On a light pane the shadow falls below each banner, past its edge, and
// is no grey patch cut off at the banner's rectangle.
TEST(HalloweenHostXvfbTest, TheShadowFallsBelowTheBannerOnALightPane) {
    BothBanners shown(QRect(40, 300, 450, 220), false, 140);
    const QColor pane = BothBanners::pane;
    ASSERT_TRUE(shown.showUntilDecorated());
    const QImage shot = shown.shot("banner-shadow.png");
    for (HalloweenBanner* banner : {shown.nudge, shown.settings}) {
        const QRect box = banner->geometry();
        const QColor below = shot.pixelColor(box.center().x(), box.bottom() + 7);
        EXPECT_LT(below.lightness(), pane.lightness() - 30) << banner->height();
        // At the top corners, outside the rounded shape, at most a trace of
        // shadow, running on past the banner's edge without a step.
        for (const int side : {-1, 1}) {
            const QPoint corner = side < 0 ? box.topLeft() + QPoint(1, 1) : box.topRight() + QPoint(-1, 1);
            const int inside = shot.pixelColor(corner).lightness();
            EXPECT_GT(inside, pane.lightness() - 25) << banner->height();
            EXPECT_NEAR(inside, shot.pixelColor(corner + QPoint(3 * side, 0)).lightness(), 6) << banner->height();
            EXPECT_NEAR(inside, shot.pixelColor(corner + QPoint(0, -3)).lightness(), 6) << banner->height();
        }
    }
}

// A switch-on of the large banner inside a pane, its burst held mid-flight:
// the rays reach past the banner's top edge and the pane's.
TEST(HalloweenHostXvfbTest, TheBurstOverhangsTheBannerAndItsPane) {
    QWidget window;
    paintWindow(window, QRect(500, 300, 460, 220), QColor(235, 235, 240));
    auto* pane = new QWidget(&window);
    pane->setGeometry(20, 90, 420, 100);
    auto* banner = new HalloweenBanner(ThemeBannerStyle::nudge, false, [] {}, pane);
    banner->setGeometry(10, 12, 400, 76);
    window.show();
    auto* rays = banner->toggle()->raysView();
    ASSERT_NE(rays, nullptr);
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle()->isExposed() && rays->isOnScreen(); }));
    banner->setOn(true);
    const QImage shot = heldBurstShot(window, *rays, std::chrono::milliseconds(300));
    saveShot(shot, "banner-burst.png");
    // Something of the burst is drawn above the pane, where only the window's grey was.
    const QRect above(rays->x(), rays->y(), rays->width(), pane->y() - rays->y());
    int drawn = 0;
    for (int y = std::max(0, above.top()); y < above.bottom(); ++y) {
        for (int x = std::max(0, above.left()); x < std::min(shot.width(), above.right()); ++x) {
            if (qRed(shot.pixel(x, y)) < 225 || qBlue(shot.pixel(x, y)) < 225) ++drawn;
        }
    }
    EXPECT_GT(drawn, 20);
}

}  // namespace
}  // namespace lumora::ui
