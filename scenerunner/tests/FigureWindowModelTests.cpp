// The figure window on the shared Xvfb with a character's model: the model
// drawn with OpenGL (in software, as in CI) where the character has one, the
// fallback where its model cannot be drawn, no figure where it has none; hit
// tests on the figure as drawn. Read back from the X server as the host's
// desktop would show it.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <atomic>
#include <map>
#include <optional>
#include <string>

#include "scenerunner/FigureWindow.h"
#include "scenerunner/render/FigureRenderer.h"
#include "scenerunner/tests/TestFigureModel.h"
#include "tests/peers/xserver/XvfbApplication.h"

namespace lumora::scenerunner {
namespace {

// The window's pixels as the X server holds them.
QImage grab(FigureWindow& window) {
    return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_ARGB32);
}

class FigureWindowModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.setModelSource([this](const std::string& id, const std::string& bundles) -> std::optional<model::Model> {
            ++asked[id];
            bundlesAsked = bundles;
            if (id == "7") return testfigure::model();
            if (id == "9") {
                model::Model broken = testfigure::model();
                broken.primitives[0].indices[0] = 1000;
                return broken;
            }
            return std::nullopt;
        }, [] { return testfigure::model(); });
        window.resize(296, 350);
        window.show();
        backend = std::make_unique<FigureBackend>(&window);
        // The model as the renderer draws it on its own, for the window's size.
        std::string error;
        auto renderer = render::FigureRenderer::create(error);
        ASSERT_TRUE(renderer) << error;
        ASSERT_TRUE(renderer->setModel(testfigure::model(), error)) << error;
        const double ratio = window.devicePixelRatio();
        model = renderer->draw(rig::solve(rig::restFrame(), {}), window.size() * ratio, QColor(0, 0, 0, 0), ratio);
        ASSERT_FALSE(model.isNull());
    }

    // Where the body's middle is, from the top-left.
    QPoint middle() const { return {model.width() / 2, model.height() * 3 / 4}; }

    // Shows the character, and waits until the X server holds a frame in
    // which the body's middle is the model's (or, without a figure, clear).
    bool shows(const std::string& character, bool figure, const std::string& bundles = {}) {
        const int before = asked[character];
        SceneVisual visual;
        visual.characterId = character;
        visual.backgroundAlpha = 0;
        visual.assetBundlesPath = bundles;
        backend->show(visual);
        return peers::runEventsUntil([&] {
            if (asked[character] == before) return false;
            const QImage pixels = grab(window);
            if (pixels.isNull() || qAlpha(pixels.pixel(2, 2)) != 0) return false;
            const bool drawn = qAlpha(pixels.pixel(middle())) == 255 && pixels.pixel(middle()) == model.pixel(middle());
            return drawn == figure && (figure || qAlpha(pixels.pixel(middle())) == 0) && window.drawsModel() == figure;
        });
    }

    // The host's pointer counts from the view's lower-left corner.
    bool hits(QPoint fromTop) { return backend->hitTest(static_cast<float>(fromTop.x()), static_cast<float>(model.height() - fromTop.y())); }

    FigureWindow window;
    std::unique_ptr<FigureBackend> backend;
    std::map<std::string, int> asked;
    std::string bundlesAsked;
    QImage model;
};

TEST_F(FigureWindowModelTest, ACharacterShowsItsModelTheFallbackForOneRefusedAndNoneWithout) {
    // "8" has no model, "9" one that cannot be drawn: the fallback (here the same figure) stands in.
    for (const auto& [character, figure] : {std::pair{"7", true}, std::pair{"8", false}, std::pair{"9", true}, std::pair{"7", true}}) {
        EXPECT_TRUE(shows(character, figure)) << character;
    }
    // Each character's model was asked for once each time it came on.
    EXPECT_EQ(asked["7"], 2);
    EXPECT_EQ(asked["9"], 1);
    // Another bundles folder is asked anew.
    EXPECT_TRUE(shows("7", true, "/somewhere/bundles"));
    EXPECT_EQ(asked["7"], 3);
    EXPECT_EQ(bundlesAsked, "/somewhere/bundles");
}

TEST_F(FigureWindowModelTest, HitTestsFollowTheDrawnFigure) {
    std::atomic<int> outlines = 0;
    backend->onOutlineChange([&] { ++outlines; });
    ASSERT_TRUE(shows("7", true));
    // On the body, and not just beside it where the body's outline is clear.
    EXPECT_TRUE(peers::runEventsUntil([&] { return hits(middle()); }));
    QPoint beside = middle();
    while (beside.x() < model.width() - 1 && qAlpha(model.pixel(beside)) != 0) beside.rx() += 1;
    beside.rx() += 8;
    ASSERT_LT(beside.x(), model.width());
    ASSERT_EQ(qAlpha(model.pixel(beside)), 0);
    EXPECT_FALSE(hits(beside));
    EXPECT_FALSE(hits({2, 2}));
    EXPECT_FALSE(hits({model.width() / 8, model.height() - 4}));
    EXPECT_GT(outlines.load(), 0);
    // No figure, nothing to hit.
    const int before = outlines.load();
    ASSERT_TRUE(shows("8", false));
    EXPECT_FALSE(hits(middle()));
    EXPECT_GT(outlines.load(), before);
}

}  // namespace
}  // namespace lumora::scenerunner
