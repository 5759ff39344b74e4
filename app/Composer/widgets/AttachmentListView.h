#pragma once

// The attachments of the message being composed as a row of small square
// tiles: a thumbnail of the finished image, or a dimmed photo glyph with a
// spinner while it converts. Hovering a tile shows a small round cancel
// button across its top-trailing corner that removes it; the button and the
// tile keep each other's hover, so the pointer can move from one to the
// other. Main thread only.

#include <QAbstractButton>
#include <QEasingCurve>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Composer/widgets/AttachmentsViewModel.h"

namespace lumora::ui {
class InsiderLoaderView;
}

namespace lumora::composer {

// A 14-point round button: a white cross-in-a-disc on black at 65 %.
// Comes and goes with a fade and a scale around its centre.
class CancelButton final : public QAbstractButton {
public:
    explicit CancelButton(std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {14, 14}; }

    // Fades in (true) or out (false) over 0.12 s, ease-in; hidden once out.
    void setPresented(bool presented);
    bool isPresented() const noexcept { return presented_; }
    double presence() const noexcept { return presence_; }

    // Called with true when the pointer enters, false when it leaves.
    std::function<void(bool)> onHoverChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::function<void()> action_;
    QVariantAnimation fade_;
    bool presented_ = false;
    double presence_ = 0;
};

// One 28-point tile. Its cancel button lives in `overlayParent` (the row),
// so it can stick out of the tile and is never covered by the next tile.
class AttachmentItemView final : public QWidget {
public:
    static constexpr int kSide = 28;
    // Loading to loaded: a critically damped spring of response 0.5 s, run
    // as the animation's easing over its settling time.
    static QEasingCurve stateChangeEasing();
    static int stateChangeMilliseconds();

    AttachmentItemView(AttachmentsViewModel::Item item, std::function<void()> onCancel, QWidget* overlayParent,
                       QWidget* parent = nullptr);
    ~AttachmentItemView() override;
    QSize sizeHint() const override { return {kSide, kSide}; }

    void setItem(AttachmentsViewModel::Item item);
    const AttachmentsViewModel::Item& item() const noexcept { return item_; }
    bool thumbnailHovered() const noexcept { return thumbnailHovered_; }
    bool cancelHovered() const noexcept { return cancelHovered_; }
    CancelButton* cancelButton() const noexcept { return cancel_; }
    ui::InsiderLoaderView* spinner() const noexcept { return spinner_; }
    bool hasTooltip() const noexcept { return hasTooltip_; }
    // The cross-fade from loading to loaded runs.
    bool isChangingState() const { return stateChange_.state() == QAbstractAnimation::Running; }

    // Places the cancel button over this tile's corner (after the tile moved).
    void placeCancelButton();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void hoverChanged();

    AttachmentsViewModel::Item item_;
    std::function<void()> onCancel_;
    QPointer<CancelButton> cancel_;
    ui::InsiderLoaderView* spinner_ = nullptr;
    QVariantAnimation stateChange_;
    double loadedShare_ = 0;  // 0 loading, 1 loaded; between them while changing
    bool thumbnailHovered_ = false;
    bool cancelHovered_ = false;
    bool hasTooltip_ = false;
};

// The row: one 32-point cell per item (the tile padded by 2), 2 points
// apart, 4 points in from both ends; 36 points tall, leaving the cancel
// buttons room above the tiles. At most 10 items, so it never scrolls.
class AttachmentListView final : public QWidget {
public:
    static constexpr int kCell = 32;
    static constexpr int kSpacing = 2;
    static constexpr int kInset = 4;
    static constexpr int kHeight = 36;

    explicit AttachmentListView(std::shared_ptr<AttachmentsViewModel> viewModel, QWidget* parent = nullptr);
    ~AttachmentListView() override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The row's width for `count` items.
    static int widthFor(std::size_t count);
    // The tiles in the view model's order.
    std::vector<AttachmentItemView*> tiles() const;

private:
    void sync();

    std::shared_ptr<AttachmentsViewModel> viewModel_;
    concurrencykit::ChangeObservers::Token observer_ = 0;
    std::map<std::string, AttachmentItemView*> tiles_;
    std::vector<std::string> order_;
};

}  // namespace lumora::composer
