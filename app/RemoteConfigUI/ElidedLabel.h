#pragma once

#include <QLabel>
#include <QString>

namespace lumora::remoteconfigui {

// One line of text, truncated in the middle when it does not fit; `text()`
// stays the whole text.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lumora::remoteconfigui
