#pragma once

// Decorations for floating content: the cream thought bubble with its two
// tail circles, the glass bubble background, the soft slab shadow under
// floating content (with the margins it needs) and the edge vignette.

#include <QPainterPath>
#include <QWidget>

namespace lumora::ui {

class GlassBackground;

enum class ThoughtBubbleTail { bottom, top };

// The bubble's outline for a rectangle from the origin: a rounded rectangle
// of radius min(h / 2, 19) and two circles below its leading end, shrunk in
// proportion under 38 px of height. One path; the fill is the union.
QPainterPath thoughtBubbleShape(const QRectF& rect);

// The bubble holds one content widget edge to edge: as wide as offered, at
// most `maxWidth` and at most the content's own width, as high as the content
// is for that width. The widget leaves `shadowMargin()` on every side for the
// bubble's shadow (black 24 %, radius 20, 4 px down) and the tail.
class ThoughtBubble : public QWidget {
public:
    ThoughtBubble(qreal maxWidth, ThoughtBubbleTail tail, QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const noexcept { return content_; }
    // The bubble's size for an offered width (none: maxWidth).
    QSizeF bubbleSize(std::optional<qreal> offeredWidth) const;
    QRectF bubbleRect() const;
    static qreal shadowMargin();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal maxWidth_;
    ThoughtBubbleTail tail_;
    QWidget* content_;
};

// `content` on glass in a rounded rectangle of radius 24.
GlassBackground* bubbleBackground(QWidget* content, QWidget* parent = nullptr);

// `content` with a blurred dark slab under it (radius 24, black 66 %, blur 12,
// 10 px down, inset 7) and margins of 8 above, 32 below and 20 at the sides.
class BubbleShadow : public QWidget {
public:
    explicit BubbleShadow(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const noexcept { return content_; }
    QRectF slabRect() const;

    static constexpr QMarginsF margins{20, 8, 20, 32};

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_;
};
BubbleShadow* bubbleShadow(QWidget* content, QWidget* parent = nullptr);

// Darkens the edges of whatever it covers; takes no mouse input.
class VignetteOverlay : public QWidget {
public:
    explicit VignetteOverlay(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lumora::ui
