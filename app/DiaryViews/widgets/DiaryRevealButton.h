#pragma once

// The outlined pill in the middle of a locked entry card (an eye and the
// reveal text, 44 high, with the "new" badge overhanging its top-right
// corner), and the side menu's two-line new-entry lettering, which takes its
// font and colour from the views around it.

#include <functional>

#include <QAbstractButton>
#include <QWidget>

namespace lumora::ui {

class DiaryRevealButton final : public QAbstractButton {
public:
    static constexpr double kHeight = 44;
    explicit DiaryRevealButton(std::function<void()> action, QWidget* parent = nullptr);

    // The pill, in widget coordinates; the widget leaves room around it for the badge.
    QRectF pillRect() const;
    // The badge's bounds before its −18° turn.
    QRectF badgeRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QSizeF pillSize() const;
    QSizeF badgeSize() const;
};

class DiaryNewEntryLabel final : public QWidget {
public:
    explicit DiaryNewEntryLabel(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

}  // namespace lumora::ui
