#pragma once

// The root view of the floating composer panel: the shared composer chip
// filled from the composer view model, the attachment tiles above the input
// as its header, the attach button with its two-row menu, images dropped
// onto the panel, and the screen "composer" reported while it shows.
// Main thread only.

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>

#include "Analytics/ScreenTrackingModifier.h"
#include "Composer/widgets/AttachButtonViewModel.h"
#include "ConcurrencyKit/ChangeObservers.h"

namespace lumora::ui {
class ComposerChip;
class SideMenu;
}
namespace lumora::uicomponents {
class TooltipModifier;
}

namespace lumora::composer {

class AttachmentListView;
class AttachmentsViewModel;
class ComposerViewModel;

// The plus that opens and closes the attach menu; it turns into a cross
// (135°) while the menu is open and takes no clicks then.
class AttachButton final : public QAbstractButton {
public:
    explicit AttachButton(QWidget* parent = nullptr);
    void setMenuOpen(bool open);
    bool isMenuOpen() const noexcept { return menuOpen_; }
    bool isAttachHovered() const noexcept { return hovered_; }
    // The symbol's rotation now, in degrees (eased while it turns).
    qreal rotation() const noexcept { return rotation_; }
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setRotation(qreal degrees);

    bool menuOpen_ = false;
    bool hovered_ = false;
    qreal rotation_ = 0;
    class QVariantAnimation* turn_ = nullptr;
};

class ComposerView final : public QWidget {
public:
    ComposerView(std::shared_ptr<ComposerViewModel> viewModel, std::shared_ptr<AttachmentsViewModel> attachmentsViewModel,
                 AttachButtonViewModel attachButtonViewModel, QWidget* parent = nullptr);
    ~ComposerView() override;

    ui::ComposerChip* chip() const noexcept { return chip_; }
    AttachButton* attachButton() const noexcept { return attachButton_; }
    QWidget* attachmentsHeader() const noexcept { return header_; }
    AttachmentListView* attachmentList() const noexcept { return tiles_; }
    ui::SideMenu* attachMenu() const noexcept { return menu_; }
    bool isDropTargeted() const noexcept { return isDropTargeted_; }
    bool showAttachMenu() const noexcept { return showAttachMenu_; }
    const analytics::ScreenTrackingModifier& tracking() const noexcept { return tracking_; }
    // Told the view's new size after the chip grew or shrank (the panel follows).
    std::function<void(QSize)> onSizeChange;
    QSize sizeHint() const override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void refreshHeader();
    void followChipSize();
    void setShowAttachMenu(bool show);

    std::shared_ptr<ComposerViewModel> viewModel_;
    std::shared_ptr<AttachmentsViewModel> attachmentsViewModel_;
    AttachButtonViewModel attachButtonViewModel_;
    bool isDropTargeted_ = false;
    bool showAttachMenu_ = false;

    ui::ComposerChip* chip_ = nullptr;
    QWidget* shadow_ = nullptr;
    QWidget* header_ = nullptr;
    AttachmentListView* tiles_ = nullptr;
    AttachButton* attachButton_ = nullptr;
    ui::SideMenu* menu_ = nullptr;
    uicomponents::TooltipModifier* tooltip_ = nullptr;
    analytics::ScreenTrackingModifier tracking_;
    concurrencykit::ChangeObservers::Token viewModelToken_{};
    concurrencykit::ChangeObservers::Token attachmentsToken_{};
    concurrencykit::ChangeObservers::Token callToken_{};
};

}  // namespace lumora::composer
