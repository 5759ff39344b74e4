#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "ConcurrencyKit/Clock.h"
#include "DiaryViews/widgets/DiaryHeroViews.h"
#include "DiaryViews/widgets/DiaryStatsViews.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/Environment.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;
using characterdiary::DiaryEmotion;


// The statistics row with its flame 3 s into the first celebration (seed 1),
// on the X server: the embers stand where the script puts them.
TEST(DiaryHeroXvfbTest, TheFlameDrawsTheScriptedEmbersAtAFixedTime) {
    auto clock = std::make_shared<concurrencykit::TestClock>();
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, qColor(Color::Background::base));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* stats = new DiaryStatsView({128, 12}, {nullptr, clock}, &window);
    stats->setGeometry(20, 10, 420, stats->sizeHint().height());
    window.setGeometry(60, 60, 460, stats->sizeHint().height() + 20);
    window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle()->isExposed(); }));
    ASSERT_NE(stats->flame(), nullptr);
    for (int step = 0; step < 300; ++step) {
        clock->advance(10ms);
        QApplication::processEvents();
    }
    ASSERT_TRUE(stats->flame()->model().run());
    EXPECT_EQ(stats->flame()->model().run()->id, 1);
    EXPECT_DOUBLE_EQ(stats->flame()->model().elapsed(), 3.0);
    stats->flame()->repaint();
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));

    const QImage shot = testsupport::grabWindow(window);
    ASSERT_EQ(shot.size(), window.size());
    testsupport::saveDiaryShot(shot, "streak-flame-3s.png");

    const DiaryStreakFlameView* flame = stats->flame();
    const QPointF field = flame->fieldRect().topLeft() + QPointF(flame->mapTo(&window, QPoint()));
    // The field's top is 0.1 below a pixel edge, so each square fully covers
    // the pixel one row into it.
    const auto pixel = [&](double x, double y) { return QColor(shot.pixel(int(field.x() + x), int(std::ceil(field.y() + y)))); };
    const QColor chartreuse = pixel(18, 79);  // ember 4
    EXPECT_GT(chartreuse.green(), 200);
    EXPECT_LT(chartreuse.blue(), 120);
    const QColor scarlet = pixel(21, 68);  // ember 3
    EXPECT_GT(scarlet.red(), 200);
    EXPECT_LT(scarlet.green(), 80);
    const QColor white = pixel(15, 61);  // ember 2, one point
    EXPECT_GT(std::min({white.red(), white.green(), white.blue()}), 150);
    // Above the highest ember nothing is lit but the glow.
    const QColor dark = pixel(20, 20);
    EXPECT_LT(std::max({dark.red(), dark.green(), dark.blue()}), 90);
}

// The hero artwork of each emotion at its end state (reduce motion), the
// upright pose beside one, and the point-mood art, for looking at.
TEST(DiaryHeroXvfbTest, TheHeroArtworkAndPointMoodsOnTheXServer) {
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, qColor(Color::Background::smoke));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    uicomponents::setEnvironmentValue<uicomponents::ReduceMotionKey>(&window, true);
    const core::CharacterArt art{"someone", std::nullopt};
    int x = 10;
    std::vector<DiaryHeroArtwork*> artworks;
    for (DiaryEmotion emotion : {DiaryEmotion::love, DiaryEmotion::shy, DiaryEmotion::wow, DiaryEmotion::cry, DiaryEmotion::rage}) {
        auto* artwork = new DiaryHeroArtwork(art, emotion, DiaryPortraitPose::tilted, 180, &window);
        artwork->move(x, 10);
        artworks.push_back(artwork);
        auto* upright = new DiaryHeroArtwork(art, emotion, DiaryPortraitPose::upright, 180, &window);
        upright->move(x, 200);
        auto* point = new DiaryEntryPointMoodView(emotion, &window);
        point->setGeometry(QRect(QPoint(x + 60, 400), point->sizeHint()));
        x += 190;
    }
    window.setGeometry(40, 40, x, 480);
    window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle()->isExposed(); }));
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(400));
    const QImage shot = testsupport::grabWindow(window);
    testsupport::saveDiaryShot(shot, "hero-artwork-and-point-moods.png");

    // The love hearts (red) stand at their placements scaled to 180 / 240.
    const DiaryHeroEffect& heart = DiaryHeroEffect::effects(DiaryEmotion::love)[0];
    const QPointF centre = artworks[0]->canvasTransform().map(QPointF(heart.tilted.center.x, heart.tilted.center.y)) +
                           QPointF(artworks[0]->pos());
    const QColor red = QColor(shot.pixel(centre.toPoint()));
    EXPECT_GT(red.red(), 180);
    EXPECT_LT(red.green(), 100);
}

}  // namespace
}  // namespace lumora::ui
