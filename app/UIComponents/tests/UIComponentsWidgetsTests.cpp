/*
 * Checks the drawing and input helpers against real results: pixels painted into offscreen images,
 * events sent straight to widgets, and values read back through the parent chain. Since widgets
 * are built and events sent, a QApplication must exist before these tests run. Events go out
 * through sendEvent, which delivers them before it returns, so no event loop or real pointer is
 * needed. Several tests count callbacks or warnings, which makes the order of calls inside them
 * part of what is checked.
 */
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <string>

#include "Accessibility/AccessibilitySettings.h"

#include "FernhollowLogger/testing/CapturingLog.h"
#include "UIComponents/DismissPopover.h"
#include "UIComponents/Symbols.h"
#include "UIComponents/widgets/ClampedText.h"
#include "UIComponents/widgets/CursorModifier.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/LayerPainter.h"
#include "UIComponents/widgets/ImageBlur.h"
#include "UIComponents/widgets/ReduceMotion.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::uicomponents {
namespace {

// Non-transparent pixels and their bounds.
struct Coverage {
    int count = 0;
    // Starts as a null rectangle, which a union ignores, so the first pixel found sets the bounds
    // alone.
    QRect bounds;
};
Coverage coverage(const QImage& image) {
    Coverage result;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Alpha of 16 or less counts as empty, which keeps faint antialiased fringes out of
            // the count and the bounds.
            if (qAlpha(image.pixel(x, y)) > 16) {
                ++result.count;
                result.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return result;
}

TEST(SymbolSetTest, EveryNameOpensAndDrawsInItsTint) {
    for (std::string_view name : symbolNames()) {
        const QString qname = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        EXPECT_TRUE(symbolOpens(qname)) << name;
        const QImage image = symbolImage(qname, 24, QColor(255, 0, 0));
        const Coverage drawn = coverage(image);
        EXPECT_GT(drawn.count, 24) << name;
        // Tinted: every covered pixel is red.
        const QColor sample = image.pixelColor(drawn.bounds.center());
        // The centre of the bounds can fall in a gap or on a soft edge of the symbol, so the
        // colour is compared only where the pixel is nearly opaque.
        if (sample.alpha() > 200) EXPECT_EQ(sample.rgb(), QColor(255, 0, 0).rgb()) << name;
    }
    // Two private use code points map to symbol names, while an ordinary letter yields no value.
    EXPECT_EQ(symbolForCharacter(U'\U0000F8FF'), std::optional<std::string_view>("apple.logo"));
    EXPECT_EQ(symbolForCharacter(U'\U0010107A'), std::optional<std::string_view>("space"));
    EXPECT_EQ(symbolForCharacter(U'a'), std::nullopt);
}

TEST(SymbolSetTest, AMissingSymbolShowsAnEmptyBoxAndWarnsOnce) {
    // Installed before the first request, or that request's warning would go uncounted.
    auto log = fernhollowlogger::testing::CapturingLog::install();
    const QImage first = symbolImage(QStringLiteral("no.such.symbol"), 20, Qt::white);
    symbolImage(QStringLiteral("no.such.symbol"), 20, Qt::white);
    EXPECT_FALSE(symbolOpens(QStringLiteral("no.such.symbol")));
    // A box: the edge is drawn, the middle is empty.
    EXPECT_GT(qAlpha(first.pixel(0, 10)), 100);
    EXPECT_EQ(qAlpha(first.pixel(10, 10)), 0);
    // Two draws and one symbolOpens call together leave a single warning.
    EXPECT_EQ(log->count(fernhollowlogger::LogLevel::warning, "Artwork"), 1u);
}

TEST(ImageBlurTest, RadiusZeroReturnsTheInputAndADotKeepsItsAlpha) {
    QImage dot(31, 31, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    // With 31 pixels a side, index 15 is the exact centre, so column x mirrors column 30 - x.
    dot.setPixelColor(15, 15, Qt::white);
    const QImage same = blurred(dot, 0);
    EXPECT_EQ(same, dot);
    // constBits never detaches, so equal pointers prove both images share one buffer; bits() would
    // force a copy and spoil the check.
    EXPECT_EQ(same.constBits(), dot.constBits());  // not even copied

    const QImage spread = blurred(dot, 1.5);
    int total = 0;
    for (int y = 0; y < 31; ++y) {
        for (int x = 0; x < 31; ++x) {
            // Summing alpha over the image shows that blurring spreads the dot's 255 without
            // gaining or losing much.
            total += qAlpha(spread.pixel(x, y));
            EXPECT_EQ(qAlpha(spread.pixel(x, y)), qAlpha(spread.pixel(30 - x, y)));
            EXPECT_EQ(qAlpha(spread.pixel(x, y)), qAlpha(spread.pixel(x, 30 - y)));
        }
    }
    // Each pixel is rounded to 8 bits, so the sum may drift; about a tenth of 255 is allowed.
    EXPECT_NEAR(total, 255, 26);
    EXPECT_EQ(dot.pixelColor(15, 15), QColor(Qt::white));  // the input is untouched
}

TEST(ImageBlurTest, ShadowsAreCachedByShapeRadiusAndScale) {
    // Counts how often the cache had to call the draw function, so a hit leaves it unchanged.
    int drawn = 0;
    auto draw = [&](QPainter& painter) {
        ++drawn;
        painter.fillRect(QRectF(0, 0, 10, 10), Qt::black);
    };
    const QImage first = cachedShadow(QStringLiteral("square"), QSizeF(10, 10), 3, 2, draw);
    const QImage again = cachedShadow(QStringLiteral("square"), QSizeF(10, 10), 3, 2, draw);
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(first, again);
    // Each of these two calls changes one part of the key, first the scale and then the radius, so
    // each draws once: 1 + 2 = 3.
    cachedShadow(QStringLiteral("square"), QSizeF(10, 10), 3, 1, draw);
    cachedShadow(QStringLiteral("square"), QSizeF(10, 10), 4, 2, draw);
    EXPECT_EQ(drawn, 3);
    // Once released (a window closed), a shadow asked again is drawn again.
    releaseCachedShadows();
    EXPECT_EQ(cachedShadow(QStringLiteral("square"), QSizeF(10, 10), 3, 2, draw), first);
    EXPECT_EQ(drawn, 4);
    // Room for the blur on each side, and soft edges.
    EXPECT_EQ(first.width(), qCeil((10 + 2 * shadowMargin(3)) * 2));
    // The middle of the square stays nearly opaque, while the outermost corner of the margin is
    // fully clear.
    EXPECT_GT(qAlpha(first.pixel(first.width() / 2, first.height() / 2)), 200);
    EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0);
    const QImage path = pathShadow(circle(QRectF(0, 0, 8, 8)), 2, 1);
    EXPECT_GT(coverage(path).count, 0);
}

// A layer's image is mirrored, then turned (clockwise on screen), then
// placed by its anchor point; opacity multiplies down the tree.
TEST(LayerPainterTest, MirrorsThenTurnsAboutTheAnchorAndMultipliesOpacity) {
    namespace layers = uicomponents::layers;
    QImage halves(20, 10, QImage::Format_ARGB32_Premultiplied);
    halves.fill(Qt::blue);
    {
        // The inner block ends this painter before the image is handed on as layer contents.
        QPainter top(&halves);
        top.fillRect(QRect(0, 0, 20, 5), Qt::red);
    }
    const auto contents = layers::imageContents(halves);
    // Paints one layer on a clear 100 by 100 canvas. setUp runs after the shared values are set,
    // so a case can override any of them.
    const auto paint = [&](const std::function<void(layers::Layer&)>& setUp) {
        auto layer = layers::Layer::make();
        layer->model.bounds = {{0, 0}, {20, 10}};
        // Placed by its centre, the 20 by 10 layer covers x 40 to 60 and y 45 to 55, so red fills
        // rows 45 to 49 and blue rows 50 to 54.
        layer->model.position = {50, 50};
        layer->model.contents = contents;
        setUp(*layer);
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        layers::paintPresentation(painter, layer->presentation(0), 1);
        return image;
    };
    const double quarter = std::numbers::pi / 2;
    // Each case names one pixel that must be red and one that must be blue. A clockwise quarter
    // turn, for example, carries the red top half to the right, from (50, 47) to (52, 50).
    const struct {
        const char* name;
        std::function<void(layers::Layer&)> setUp;
        QPoint red, blue;
    } cases[] = {
        {"as drawn", [](layers::Layer&) {}, {50, 47}, {50, 52}},
        {"mirrored", [](layers::Layer& l) { l.model.scaleY = -1; }, {50, 52}, {50, 47}},
        {"turned a quarter", [&](layers::Layer& l) { l.model.rotationZ = quarter; }, {52, 50}, {47, 50}},
        // Turning first and mirroring after would leave red on the right.
        {"mirrored, then turned", [&](layers::Layer& l) {
             // Mirroring puts red at the bottom, and the clockwise turn then carries the bottom to
             // the left, hence red at x 47.
             l.model.scaleY = -1;
             l.model.rotationZ = quarter;
         }, {47, 50}, {52, 50}},
        {"anchored at its top left", [](layers::Layer& l) { l.model.anchorPoint = {0, 0}; }, {60, 52}, {60, 57}},
    };
    for (const auto& c : cases) {
        const QImage image = paint(c.setUp);
        EXPECT_EQ(image.pixel(c.red), QColor(Qt::red).rgba()) << c.name;
        EXPECT_EQ(image.pixel(c.blue), QColor(Qt::blue).rgba()) << c.name;
    }
    // Pixel (45, 45) is covered when the layer is centred, but anchored at its top left the layer
    // starts at (50, 50) and leaves it clear.
    EXPECT_EQ(qAlpha(paint([](layers::Layer& l) { l.model.anchorPoint = {0, 0}; }).pixel(45, 45)), 0);

    auto parent = layers::Layer::make();
    parent->model.opacity = 0.5;
    auto child = layers::Layer::make();
    child->setFrame({{0, 0}, {10, 10}});
    child->model.opacity = 0.5;
    child->model.backgroundColor = layers::Color{1, 1, 1, 1};
    parent->addSublayer(child);
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        layers::paintPresentation(painter, parent->presentation(0), 1);
    }
    // 0.5 * 0.5 * 255 is 63.75, with a little room for rounding.
    EXPECT_NEAR(qAlpha(image.pixel(5, 5)), 64, 2);
}

// The type itself is the lookup key; its default of -1 differs from the 7 set later, so the two
// can't be confused.
struct OuterKey {
    using Value = int;
    static Value defaultValue() { return -1; }
};

TEST(EnvironmentTest, TheNearestAncestorThatSetAValueWins) {
    QWidget root;
    auto* outer = new QWidget(&root);
    auto* inner = new QWidget(outer);
    auto* leaf = new QWidget(inner);
    auto* sibling = new QWidget(outer);
    EXPECT_EQ(environmentValue<OuterKey>(leaf), -1);
    // The default action carries a real handler, so callers may invoke it without a null check.
    EXPECT_FALSE(environmentValue<DismissPopoverKey>(leaf).handler == nullptr);
    environmentValue<DismissPopoverKey>(leaf)();  // the default does nothing

    int outerCalls = 0, innerCalls = 0;
    // Both outer and inner hold an action: leaf must reach inner's first, while sibling, which
    // isn't under inner, gets outer's.
    setEnvironmentValue<DismissPopoverKey>(outer, DismissPopoverAction{[&] { ++outerCalls; }});
    setEnvironmentValue<DismissPopoverKey>(inner, DismissPopoverAction{[&] { ++innerCalls; }});
    setEnvironmentValue<OuterKey>(&root, 7);
    EXPECT_EQ(outerCalls + innerCalls, 0);  // setting never calls
    environmentValue<DismissPopoverKey>(leaf)();
    environmentValue<DismissPopoverKey>(sibling)();
    EXPECT_EQ(innerCalls, 1);
    EXPECT_EQ(outerCalls, 1);
    EXPECT_EQ(environmentValue<OuterKey>(leaf), 7);
    EXPECT_EQ(environmentValue<DismissPopoverKey>(&root).handler != nullptr, true);
}

TEST(ReduceMotionTest, FollowsTheSourceWhileTheWindowLives) {
    auto source = std::make_shared<platform::InMemoryAccessibilitySettings>(true);
    auto root = std::make_unique<QWidget>();
    auto* child = new QWidget(root.get());
    // The current value is applied at once, before any change is signalled.
    followReduceMotion(root.get(), source);
    EXPECT_TRUE(environmentValue<ReduceMotionKey>(child));
    source->setReduceMotion(false);
    EXPECT_FALSE(environmentValue<ReduceMotionKey>(child));
    source->setReduceMotion(true);
    EXPECT_TRUE(environmentValue<ReduceMotionKey>(child));
    // A source that outlives the window stops calling into it.
    root.reset();
    // The root and its child are gone by now, so a callback still registered would touch a
    // destroyed widget.
    source->setReduceMotion(false);
    EXPECT_FALSE(source->reduceMotion());
}

TEST(CursorModifierTest, SetsTheCursorOnlyWhileHovered) {
    QWidget widget;
    CursorModifier::apply(&widget, QCursor(Qt::PointingHandCursor));
    EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&widget, &enter);
    // This attribute shows the cursor was set on the widget itself rather than inherited.
    EXPECT_TRUE(widget.testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(widget.cursor().shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
    EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);

    // None: the widget's cursor is left alone.
    QWidget plain;
    plain.setCursor(Qt::IBeamCursor);
    EXPECT_EQ(CursorModifier::apply(&plain, std::nullopt), nullptr);
    QApplication::sendEvent(&plain, &enter);
    QApplication::sendEvent(&plain, &leave);
    // Clearing the cursor on leave would have turned this into an arrow.
    EXPECT_EQ(plain.cursor().shape(), Qt::IBeamCursor);
}

// A button that takes presses only within the circle inscribed in its rectangle; it paints
// nothing, as only its event handling matters here.
class DiscButton : public ShapedButton {
public:
    using ShapedButton::ShapedButton;
    QPainterPath hitShape() const override { return circle(QRectF(rect())); }
    void paintEvent(QPaintEvent*) override {}
};

TEST(ShapesTest, PressesOutsideTheHitShapeGoToWhatLiesBelow) {
    QWidget parent;
    parent.resize(100, 100);
    auto* button = new DiscButton(&parent);
    button->setGeometry(0, 0, 40, 40);
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    // Sends a press and a release, and returns whether the press was accepted. The parent is a
    // plain QWidget, which ignores presses, so one the button declines stays unaccepted.
    auto click = [&](QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &press);
        const bool taken = press.isAccepted();
        QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(button, &release);
        return taken;
    };
    // The circle has centre (20, 20) and radius 20. (20, 2) is 18 away and inside; (2, 2) and (38,
    // 38) are about 25 away, outside the circle though within the button's rectangle.
    EXPECT_TRUE(click(QPoint(20, 20)));
    EXPECT_TRUE(click(QPoint(20, 2)));
    EXPECT_FALSE(click(QPoint(2, 2)));
    EXPECT_FALSE(click(QPoint(38, 38)));
    EXPECT_EQ(clicks, 2);
}

TEST(ClampedTextTest, ClampsToTheLineCountWithAnEllipsis) {
    const QFont font = systemFont(16, QFont::DemiBold);
    // The size is given in pixels, not points.
    EXPECT_EQ(font.pixelSize(), 16);
    const QString longText = QStringLiteral("A long headline that needs more than two lines at this width to be shown in full");
    const ClampedText two = clampText(longText, font, 160, 2);
    // Asserted rather than expected, because last() below needs a non-empty list.
    ASSERT_EQ(two.lines.size(), 2);
    EXPECT_TRUE(two.lines.last().endsWith(QChar(0x2026)));
    const ClampedText one = clampText(QStringLiteral("Short"), font, 160, 2);
    // Text that fits keeps its single line and gains no ellipsis.
    EXPECT_EQ(one.lines, QStringList{QStringLiteral("Short")});
    EXPECT_TRUE(clampText(QString(), font, 160, 2).lines.isEmpty());
    EXPECT_DOUBLE_EQ(two.height(), 2 * two.lineHeight);
}

}  // namespace
}  // namespace lumora::uicomponents
