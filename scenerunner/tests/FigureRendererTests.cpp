// The OpenGL figure on the shared Xvfb's OpenGL (Mesa's software rasteriser
// in CI), drawn from the small character built in code: pixels compared at
// set face weights and joint angles.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scenerunner/render/FigureRenderer.h"
#include "scenerunner/rig/Names.h"
#include "scenerunner/tests/TestFigureModel.h"

namespace lumora::scenerunner {
namespace {

const QSize frameSize(296, 350);
const QColor clear(0, 0, 0, 0);

struct Extent {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

Extent extentOf(const QImage& image, const std::function<bool(QRgb)>& counts) {
    Extent e;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (!counts(row[x])) continue;
            e.left = std::min(e.left, x);
            e.right = std::max(e.right, x);
            e.top = std::min(e.top, y);
            e.bottom = std::max(e.bottom, y);
        }
    }
    return e;
}

bool drawn(QRgb pixel) {
    return qAlpha(pixel) > 0;
}

// The lips' dark red, away from their edges.
bool lips(QRgb pixel) {
    return qAlpha(pixel) == 255 && qRed(pixel) > 120 && qGreen(pixel) < 90;
}

// Lowest row of lips in columns [from, to).
int lipsBottomIn(const QImage& image, int from, int to) {
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = from; x < to; ++x)
            if (lips(image.pixel(x, y))) bottom = std::max(bottom, y);
    return bottom;
}

int lipsTopIn(const QImage& image, int from, int to) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = from; x < to; ++x)
            if (lips(image.pixel(x, y))) return y;
    return -1;
}

float luminance(QRgb pixel) {
    return 0.3f * static_cast<float>(qRed(pixel)) + 0.59f * static_cast<float>(qGreen(pixel)) + 0.11f * static_cast<float>(qBlue(pixel));
}

rig::Pose poseWith(std::size_t joint, rig::Quat turn, std::array<float, rig::faceFloats> face = {}) {
    std::vector<float> frame = rig::restFrame();
    const std::size_t at = 3 * rig::jointCount + 4 * joint;
    frame[at] = turn.w;
    frame[at + 1] = turn.x;
    frame[at + 2] = turn.y;
    frame[at + 3] = turn.z;
    return rig::solve(frame, face);
}

rig::Pose rest(std::array<float, rig::faceFloats> face = {}) {
    return rig::solve(rig::restFrame(), face);
}

std::array<float, rig::faceFloats> faceWith(std::string_view channel, float weight) {
    std::array<float, rig::faceFloats> face{};
    face[*rig::faceChannelNamed(channel)] = weight;
    return face;
}

class FigureRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        renderer = render::FigureRenderer::create(error);
        ASSERT_TRUE(renderer) << error;
        ASSERT_TRUE(renderer->setModel(testfigure::model(), error)) << error;
    }

    QImage draw(const rig::Pose& pose, QColor background = clear, QSize size = frameSize, double ratio = 1) {
        QImage image = renderer->draw(pose, size, background, ratio);
        EXPECT_FALSE(image.isNull());
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        return image;
    }

    std::unique_ptr<render::FigureRenderer> renderer;
};

TEST_F(FigureRendererTest, TheFigureStandsOnATransparentFrameWithSoftEdges) {
    const QImage image = draw(rest());
    const Extent figure = extentOf(image, drawn);
    ASSERT_FALSE(figure.empty());
    // Framed in the frame: the figure is not cut at any side.
    EXPECT_GT(figure.left, 0);
    EXPECT_GT(figure.top, 0);
    EXPECT_LT(figure.right, image.width() - 1);
    EXPECT_LT(figure.bottom, image.height() - 1);
    EXPECT_GT(figure.bottom - figure.top, image.height() / 2);
    int partial = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Premultiplied: no colour brighter than its coverage.
            ASSERT_LE(std::max({qRed(p), qGreen(p), qBlue(p)}), qAlpha(p)) << x << "," << y;
            partial += qAlpha(p) > 0 && qAlpha(p) < 255 ? 1 : 0;
        }
    }
    // The edges are anti-aliased: a good share of the outline's pixels are partly covered.
    const int perimeter = 2 * (figure.right - figure.left + figure.bottom - figure.top);
    EXPECT_GT(partial, perimeter / 4);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel((figure.left + figure.right) / 2, figure.bottom + 1)), 0);
}

TEST_F(FigureRendererTest, TheSilhouetteHasADarkOutline) {
    const QImage image = draw(rest());
    const Extent figure = extentOf(image, drawn);
    const int middle = (figure.left + figure.right) / 2;
    // A row through the body below the arms: from the left, the first
    // opaque pixels are the outline's, much darker than the body inside.
    const int row = figure.top + (figure.bottom - figure.top) * 3 / 4;
    const QRgb inside = image.pixel(middle, row);
    ASSERT_EQ(qAlpha(inside), 255);
    int x = 0;
    while (x < middle && qAlpha(image.pixel(x, row)) < 255) ++x;
    ASSERT_LT(x, middle);
    float darkest = luminance(inside);
    for (int k = 0; k < 3; ++k) darkest = std::min(darkest, luminance(image.pixel(x + k, row)));
    EXPECT_LT(darkest, 0.6f * luminance(inside)) << "from " << x << "," << row;
    // And it is thin: a few pixels in, the body's own colour.
    EXPECT_GT(luminance(image.pixel(x + 6, row)), 0.8f * luminance(inside));
}

TEST_F(FigureRendererTest, TheSceneBackgroundFillsTheFrameAndTheFigureIsLitAlike) {
    const QColor scene(70, 32, 48);
    const QImage transparent = draw(rest());
    const QImage opaque = draw(rest(), scene);
    EXPECT_EQ(opaque.pixel(0, 0), scene.rgba());
    EXPECT_EQ(opaque.pixel(opaque.width() - 1, opaque.height() - 1), scene.rgba());
    const Extent figure = extentOf(transparent, drawn);
    const QPoint body((figure.left + figure.right) / 2, figure.top + (figure.bottom - figure.top) * 3 / 4);
    EXPECT_EQ(opaque.pixel(body), transparent.pixel(body));
    // A half-seen background is premultiplied too.
    const QImage half = draw(rest(), QColor(200, 100, 50, 128));
    const QRgb corner = half.pixel(0, 0);
    EXPECT_EQ(qAlpha(corner), 128);
    EXPECT_NEAR(qRed(corner), 100, 1);
}

TEST_F(FigureRendererTest, FaceWeightsMoveTheLipsWhereTheirShapesSay) {
    const QImage still = draw(rest());
    const Extent at = extentOf(still, lips);
    ASSERT_FALSE(at.empty());
    const int width = at.right - at.left + 1;
    const int leftQuarter = at.left + width / 4, rightQuarter = at.right + 1 - width / 4;
    const int bottomAtRest = at.bottom;
    const int jawAtFull = lipsBottomIn(draw(rest(faceWith("jawOpen", 1))), at.left, at.right + 1);
    ASSERT_GT(jawAtFull, bottomAtRest + 3);

    struct Case {
        const char* channel;
        float weight;
        // How far, as a share of the full jaw drop, the lower edge goes down,
        // and whether the character's left end (on the picture's right) rises.
        float drop;
        bool leftEndRises;
    };
    for (const Case& c : {Case{"jawOpen", 0.5f, 0.5f, false}, Case{"jawOpen", 1, 1, false},
                          Case{"mouthSmileLeft", 1, 0, true}, Case{"eyeBlinkLeft", 1, 0, false}}) {
        SCOPED_TRACE(std::string(c.channel) + " at " + std::to_string(c.weight));
        const QImage image = draw(rest(faceWith(c.channel, c.weight)));
        const float drop = static_cast<float>(lipsBottomIn(image, at.left, leftQuarter) - bottomAtRest) /
                           static_cast<float>(jawAtFull - bottomAtRest);
        EXPECT_NEAR(drop, c.drop, 0.25f);
        const int rightTop = lipsTopIn(image, rightQuarter, at.right + 1);
        const int leftTop = lipsTopIn(image, at.left, leftQuarter);
        EXPECT_NEAR(leftTop, at.top, 1);
        if (c.leftEndRises) {
            EXPECT_LT(rightTop, at.top - 2);
        } else {
            EXPECT_NEAR(rightTop, at.top, 1);
        }
    }
    // Back to rest, the frame is the rest frame again.
    EXPECT_EQ(draw(rest()), still);
}

TEST_F(FigureRendererTest, AJointTurnMovesTheSkinnedPartOnly) {
    const QImage still = draw(rest());
    const Extent atRest = extentOf(still, drawn);
    // The right upper arm turned down by a quarter turn about the forward axis.
    const float half = static_cast<float>(M_PI) / 4;
    const QImage lowered = draw(poseWith(*rig::jointNamed("rightUpperArm"), {std::cos(half), 0, 0, std::sin(half)}));
    const Extent moved = extentOf(lowered, drawn);
    const int middle = (atRest.left + atRest.right) / 2;
    // The character's right arm is on the picture's left: it no longer reaches out there…
    EXPECT_GT(moved.left, atRest.left + (middle - atRest.left) / 3);
    // …and hangs below the shoulder, where there was nothing.
    bool below = false;
    for (int y = atRest.top; y < atRest.bottom && !below; ++y)
        below = qAlpha(still.pixel(moved.left + 3, y)) == 0 && qAlpha(lowered.pixel(moved.left + 3, y)) == 255;
    EXPECT_TRUE(below);
    // The other half of the picture did not change.
    for (int y = 0; y < still.height(); ++y)
        for (int x = middle + 4; x < still.width(); ++x) ASSERT_EQ(still.pixel(x, y), lowered.pixel(x, y)) << x << "," << y;
}

TEST_F(FigureRendererTest, APartPlacedByANodeTurnsWithItsJoint) {
    // The left arm without a skin, placed by its shoulder's node instead (its
    // vertices in the node's own space).
    model::Model rigid = testfigure::model();
    model::Primitive& arm = rigid.primitives[3];
    for (std::size_t v = 0; v < arm.vertexCount(); ++v)
        for (std::size_t k = 0; k < 3; ++k) arm.positions[3 * v + k] -= testfigure::leftShoulder[k];
    arm.skin = -1;
    arm.node = 3;
    arm.joints.clear();
    arm.weights.clear();
    std::string error;
    ASSERT_TRUE(renderer->setModel(rigid, error)) << error;
    const QImage still = draw(rest());
    // The same picture as skinned.
    ASSERT_TRUE(renderer->setModel(testfigure::model(), error)) << error;
    EXPECT_EQ(draw(rest()), still);
    ASSERT_TRUE(renderer->setModel(rigid, error)) << error;
    const float half = static_cast<float>(M_PI) / 4;
    const QImage lowered = draw(poseWith(*rig::jointNamed("leftUpperArm"), {std::cos(half), 0, 0, -std::sin(half)}));
    const Extent atRest = extentOf(still, drawn), moved = extentOf(lowered, drawn);
    const int middle = (atRest.left + atRest.right) / 2;
    EXPECT_LT(moved.right, atRest.right - (atRest.right - middle) / 3);
    EXPECT_NEAR(moved.left, atRest.left, 1);
}

TEST_F(FigureRendererTest, AtTwiceTheScaleTheFigureHasTwiceThePixels) {
    const Extent one = extentOf(draw(rest()), drawn);
    const Extent two = extentOf(draw(rest(), clear, frameSize * 2, 2), drawn);
    EXPECT_NEAR(two.right - two.left, 2 * (one.right - one.left), 4);
    EXPECT_NEAR(two.bottom - two.top, 2 * (one.bottom - one.top), 4);
}

// A frame like the last one (its size, background and scale) is drawn only
// where the figure moved, into the last frame's pixels: it must be the very
// frame drawn anew, and every pixel that differs from the last must lie in
// what the renderer names as changed.
TEST_F(FigureRendererTest, AFrameDrawnOverTheLastIsTheFrameDrawnAnew) {
    const float turn = static_cast<float>(M_PI) / 10;
    const std::size_t arm = *rig::jointNamed("rightUpperArm"), head = *rig::jointNamed("head");
    struct Step {
        const char* what;
        rig::Pose pose;
    };
    const Step steps[] = {
        {"at rest", rest()},
        {"the same again", rest()},
        {"the jaw opened", rest(faceWith("jawOpen", 0.8f))},
        {"the jaw a little less", rest(faceWith("jawOpen", 0.5f))},
        {"an arm turned", poseWith(arm, {std::cos(turn), 0, 0, std::sin(turn)})},
        {"the head turned", poseWith(head, {std::cos(turn / 2), 0, std::sin(turn / 2), 0})},
        {"back at rest", rest()},
    };
    std::string error;
    auto anew = render::FigureRenderer::create(error);
    ASSERT_TRUE(anew) << error;
    ASSERT_TRUE(anew->setModel(testfigure::model(), error)) << error;
    for (const double ratio : {1.0, 2.0}) {
        const QSize size = frameSize * ratio;
        QImage before;
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.what) + (ratio > 1 ? " at 2x" : ""));
            QImage over = renderer->draw(step.pose, size, clear, ratio);
            const QRect changed = renderer->lastChange();
            // Drawn anew: the frame before had another size.
            anew->draw(step.pose, QSize(16, 16), clear, ratio);
            const QImage fresh = anew->draw(step.pose, size, clear, ratio);
            ASSERT_FALSE(over.isNull());
            ASSERT_EQ(over, fresh);
            if (!before.isNull()) {
                for (int y = 0; y < size.height(); ++y)
                    for (int x = 0; x < size.width(); ++x)
                        if (over.pixel(x, y) != before.pixel(x, y)) ASSERT_TRUE(changed.contains(x, y)) << x << "," << y;
                if (std::string_view(step.what) == "the same again") EXPECT_TRUE(changed.isEmpty());
            }
            before = over.copy();
        }
    }
}

// A turn too small to see in one frame is not drawn, and what it lags adds
// up: the arm moves on once it would show, every frame stays within a pixel
// of the frame drawn anew, and back at rest the frame is the rest frame.
TEST_F(FigureRendererTest, MovesTooSmallToSeeAreHeldUntilTheyAddUp) {
    const std::size_t arm = *rig::jointNamed("rightUpperArm");
    std::string error;
    auto anew = render::FigureRenderer::create(error);
    ASSERT_TRUE(anew) << error;
    ASSERT_TRUE(anew->setModel(testfigure::model(), error)) << error;
    const QImage atRest = draw(rest());
    QImage before = atRest;
    int held = 0, drawnAgain = 0;
    for (int step = 1; step <= 40; ++step) {
        SCOPED_TRACE(step);
        const float half = static_cast<float>(M_PI) / 180 * 0.05f * static_cast<float>(step) / 2;  // 0.05 degrees a step
        const rig::Pose pose = poseWith(arm, {std::cos(half), 0, 0, std::sin(half)});
        const QImage over = draw(pose);
        if (renderer->lastChange().isEmpty()) {
            ++held;
            ASSERT_EQ(over, before);
        } else {
            ++drawnAgain;
        }
        anew->draw(pose, QSize(16, 16), clear);
        const Extent shown = extentOf(over, drawn), fresh = extentOf(anew->draw(pose, frameSize, clear), drawn);
        EXPECT_NEAR(shown.left, fresh.left, 1);
        EXPECT_NEAR(shown.right, fresh.right, 1);
        EXPECT_NEAR(shown.top, fresh.top, 1);
        EXPECT_NEAR(shown.bottom, fresh.bottom, 1);
        before = over.copy();
    }
    EXPECT_GT(held, 10);
    EXPECT_GT(drawnAgain, 2);
    EXPECT_NE(before, atRest) << "the arm moved on";
    EXPECT_EQ(draw(rest()), atRest);
}

TEST_F(FigureRendererTest, AModelThatCannotBeDrawnIsRefusedAndTheLastOneStays) {
    const QImage before = draw(rest());
    struct Case {
        const char* fault;
        std::function<void(model::Model&)> spoil;
    };
    const Case cases[] = {
        {"an index out of range", [](model::Model& m) { m.primitives[0].indices[4] = 8; }},
        {"a morph target of the wrong length", [](model::Model& m) { m.primitives[4].targets[0].positions.pop_back(); }},
        {"a skin joint out of range", [](model::Model& m) { m.primitives[1].joints[0] = 4; }},
        {"a parent after its child", [](model::Model& m) { m.nodes[1].parent = 3; }},
        {"a position that is not a number", [](model::Model& m) { m.primitives[2].positions[0] = std::nanf(""); }},
        {"absurdly many skin joints", [](model::Model& m) {
             m.skins[0].joints.assign(100000, 0);
             m.skins[0].inverseBinds.assign(100000, model::identity);
         }},
        {"weights of the wrong length", [](model::Model& m) { m.primitives[3].weights.resize(3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        model::Model spoilt = testfigure::model();
        c.spoil(spoilt);
        std::string error;
        EXPECT_FALSE(renderer->setModel(std::move(spoilt), error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(renderer->hasModel());
        EXPECT_EQ(draw(rest()), before);
    }
}

}  // namespace
}  // namespace lumora::scenerunner
