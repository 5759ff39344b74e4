#pragma once

// The ring that shows which control has the keyboard's focus. One ring per
// window area (`host`): while a person moves through the controls by
// keyboard it lies around the focused control (around the focused link
// alone, in a label of links), a few pixels outside it, over
// everything else in the host; a mouse press hides it until the next key
// (what a pointer user focuses needs no ring). It draws only the ring, takes
// no input and is hidden from assistive technology. Controls choose the
// ring's corners with setFocusRingRadius; the default is a small rounding.
// Main thread only.

#include <QPointer>
#include <QWidget>

namespace lumora::ui {

class FocusRing : public QWidget {
public:
    // Space between the control and the ring, and the ring's width.
    static constexpr int gap = 3;
    static constexpr int lineWidth = 2;

    explicit FocusRing(QWidget* host);
    ~FocusRing() override;

    // The control the ring lies around now; none while it is hidden.
    QWidget* target() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QWidget* host_;
    QPointer<QWidget> target_;
    bool byKeyboard_ = false;
    double radius_ = 0;
};

// The corner radius of `control`'s ring, measured on the control (the ring
// adds its gap); a negative radius makes it a capsule.
void setFocusRingRadius(QWidget* control, double radius);

}  // namespace lumora::ui
