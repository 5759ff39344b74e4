#pragma once

// Multiplies every pixel the widget draws (alpha included) by a colour: the
// flash of the error shake. `strength` blends from white (no change, at 0)
// to the colour (at 1), so a fade is a change of strength. Qt allows one
// effect per widget: put it on the innermost widget that draws what flashes.

#include <QColor>
#include <QGraphicsEffect>

namespace lumora::uicomponents {

class ColorMultiplyEffect : public QGraphicsEffect {
public:
    explicit ColorMultiplyEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}

    void setColor(const QColor& color);
    const QColor& color() const noexcept { return color_; }
    void setStrength(qreal strength);
    qreal strength() const noexcept { return strength_; }
    // The colour the pixels are multiplied by now.
    QColor multiplier() const;

protected:
    void draw(QPainter* painter) override;

private:
    QColor color_ = Qt::white;
    qreal strength_ = 0;
};

}  // namespace lumora::uicomponents
