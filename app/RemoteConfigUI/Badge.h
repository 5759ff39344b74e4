#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

namespace lumora::remoteconfigui {

// A short caption-2 semibold text in its colour on a capsule of the same
// colour at 15 % opacity.
class Badge : public QLabel {
public:
    // `horizontalInset` and `verticalInset` separate the text from the capsule's edge.
    Badge(int horizontalInset, int verticalInset, QWidget* parent = nullptr);

    void setBadge(const QString& text, const QColor& color);
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

}  // namespace lumora::remoteconfigui
