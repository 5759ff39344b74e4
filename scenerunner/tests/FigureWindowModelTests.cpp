// The figure window on the shared Xvfb with a character's model: the model
// drawn with OpenGL (in software, as in CI) where the character has one, the
// stick figure where it has none or its model cannot be drawn. Read back from
// the X server as the host's desktop would show it.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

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
        window.setModelSource([this](const std::string& id) -> std::optional<model::Model> {
            ++asked[id];
            if (id == "7") return testfigure::model();
            if (id == "9") {
                model::Model broken = testfigure::model();
                broken.primitives[0].indices[0] = 1000;
                return broken;
            }
            return std::nullopt;
        });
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

    // Shows the character, and waits until the X server holds a frame in
    // which the body's middle is (or is not) the model's.
    bool showsModel(const std::string& character, bool expected) {
        const int before = asked[character];
        SceneVisual visual;
        visual.characterId = character;
        visual.backgroundAlpha = 0;
        backend->show(visual);
        const QPoint middle(model.width() / 2, model.height() * 3 / 4);
        return peers::runEventsUntil([&] {
            if (asked[character] == before) return false;
            const QImage pixels = grab(window);
            if (pixels.isNull() || qAlpha(pixels.pixel(2, 2)) != 0 || qAlpha(pixels.pixel(middle)) != 255) return false;
            return (pixels.pixel(middle) == model.pixel(middle)) == expected && window.drawsModel() == expected;
        });
    }

    FigureWindow window;
    std::unique_ptr<FigureBackend> backend;
    std::map<std::string, int> asked;
    QImage model;
};

TEST_F(FigureWindowModelTest, ACharacterWithAModelShowsItAndOneWithoutTheStickFigure) {
    // "8" has no model, "9" one that cannot be drawn.
    for (const auto& [character, model] : {std::pair{"7", true}, std::pair{"8", false}, std::pair{"9", false}, std::pair{"7", true}}) {
        EXPECT_TRUE(showsModel(character, model)) << character;
    }
    // Each character's model was asked for once each time it came on.
    EXPECT_EQ(asked["7"], 2);
    EXPECT_EQ(asked["9"], 1);
}

}  // namespace
}  // namespace lumora::scenerunner
