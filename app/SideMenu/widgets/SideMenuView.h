#pragma once

// The side-menu panel's content: the menu column (header, the talk, ask,
// show-area and send-file rows, the messenger row, the view-mode row and the
// pill bar) and, beside it on the side the view model says, the view-mode
// submenu. It reads the observable SideMenuViewModel and calls its actions or
// the window layer's. Laid out by hand: the submenu overlaps the column by 8
// and starts level with the view-mode row. Main thread only.

#include <QAbstractButton>
#include <QPointer>
#include <QRegion>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/ScreenTrackingModifier.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "SideMenu/SideMenuViewModel.h"
#include "SideMenu/widgets/SideMenuChrome.h"
#include "WindowManagement/ViewMode.h"

namespace lumora::core {
class TelegramConnectionViewModel;
}
namespace lumora::ui {
class CharacterAvatar;
class DiarySideMenuHeader;
class InsiderLoaderView;
}
namespace lumora::windowmanagement {
class AppWindows;
}
namespace lumora::uicomponents {
class TooltipModifier;
}

namespace lumora::sidemenu {

// Onboarding's spotlight on a side-menu control ("camera" or "messenger"):
// which control it asks for now and the card to show beside it. None of it
// set: no nudge shows.
struct SideMenuNudge {
    std::function<std::optional<std::string>()> requestedTarget;
    std::function<QWidget*(const std::string& target)> makeCard;
    std::function<void(const std::string& target)> onShown;
    std::function<void(const std::string& target)> onDismissed;
};

// The onboarding spotlight of the view model's conversation: the target
// strings of its request, a SpotlightTooltip 229 wide without shadow as the
// card, and the shown and dismissed events through `analytics`.
SideMenuNudge onboardingNudge(std::weak_ptr<SideMenuViewModel> viewModel,
                              std::shared_ptr<ui::OnboardingSpotlightAnalyticsProtocol> analytics);

// What the view reaches beyond the window coordinator.
struct SideMenuViewKit {
    // The application's titled windows, where the settings pill and the
    // diary header open theirs; none: they open nothing.
    std::weak_ptr<windowmanagement::AppWindows> windows;
    // None set: the onboarding spotlight over the process's analytics.
    SideMenuNudge nudge;
};

// The spotlight card beside one control while onboarding asks for that
// control: a frameless tool window next to the control's frame grown by 8
// and moved 4 down. Only onboarding closes it, never a click elsewhere.
class OnboardingMenuNudgePopover final : public QObject {
public:
    OnboardingMenuNudgePopover(QWidget* control, std::string target, SideMenuNudge nudge);
    ~OnboardingMenuNudgePopover() override;
    // Shows or hides the card for the target onboarding asks for now.
    void update(const std::optional<std::string>& requestedTarget);
    bool isPresented() const noexcept { return window_ != nullptr; }
    QWidget* window() const noexcept { return window_; }
    const std::string& target() const noexcept { return target_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void evaluate();
    void present();
    void dismiss();
    void place();

    QPointer<QWidget> control_;
    QPointer<QWidget> watchedWindow_;
    std::string target_;
    SideMenuNudge nudge_;
    std::optional<std::string> requested_;
    QWidget* window_ = nullptr;
};

// The capsule pills of the pill bar; `setPulsing` breathes between full and
// 45 % opacity with a period of 1.3 s.
class SideMenuPillButton final : public SideMenuButton {
public:
    explicit SideMenuPillButton(QWidget* parent = nullptr);
    void setLook(const PillLook& look);
    const std::optional<PillLook>& look() const noexcept { return look_; }
    void setPulsing(bool pulsing);
    bool isPulsing() const noexcept { return pulsing_; }
    double pulseOpacity() const noexcept { return pulseOpacity_; }
    uicomponents::TooltipModifier* tooltipModifier() const noexcept { return tooltip_; }

protected:
    void paintContent(QPainter& painter, const QRectF& rect) override;

private:
    std::optional<PillLook> look_;
    bool pulsing_ = false;
    double pulseOpacity_ = 1;
    QVariantAnimation pulse_;
    QVariantAnimation settle_;
    uicomponents::TooltipModifier* tooltip_ = nullptr;
};

// The messenger row: connect (two lines) while not linked, chat once linked;
// a spinner and no taps while linking or unlinking. It follows the link
// state while shown.
class SideMenuTelegramRow final : public SideMenuButton {
public:
    SideMenuTelegramRow(std::shared_ptr<core::TelegramConnectionViewModel> viewModel, QString characterName,
                        std::function<void()> onTap, QWidget* parent = nullptr);
    ~SideMenuTelegramRow() override;
    void setViewModel(std::shared_ptr<core::TelegramConnectionViewModel> viewModel);
    void setCharacterName(QString name);
    const std::shared_ptr<core::TelegramConnectionViewModel>& viewModel() const noexcept { return viewModel_; }
    bool isObserving() const;
    bool showsConnect() const;
    bool showsSpinner() const;
    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter, const QRectF& rect) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void startObserving();
    void stopObserving();

    std::shared_ptr<core::TelegramConnectionViewModel> viewModel_;
    QString characterName_;
    std::function<void()> onTap_;
    std::optional<concurrencykit::ChangeObservers::Token> stateToken_;
    std::optional<concurrencykit::TaskHandle<void>> observation_;
    ui::InsiderLoaderView* spinner_ = nullptr;
};

// The view modes a user may pick, the current one marked, each with its hotkey.
class SideMenuViewModeSubmenu final : public QWidget {
public:
    SideMenuViewModeSubmenu(windowmanagement::ViewMode selected, std::function<void(windowmanagement::ViewMode)> onSelect,
                            QWidget* parent = nullptr);
    void setSelected(windowmanagement::ViewMode selected);
    void setTransitionSource(std::function<bool()> inTransition);
    windowmanagement::ViewMode selected() const noexcept { return selected_; }
    // The row of each selectable mode, in order.
    const std::vector<SideMenuButton*>& rows() const noexcept { return rows_; }
    // Pointer presence over the whole submenu, unless a transition runs.
    std::function<void(bool inside)> onHoverChange;
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    windowmanagement::ViewMode selected_;
    std::vector<SideMenuButton*> rows_;
    std::function<bool()> inTransition_;
    QWidget* column_ = nullptr;
    analytics::ScreenTrackingModifier tracking_{analytics::AnalyticsScreen{"view_mode_picker"}};
};

class SideMenuView final : public QWidget {
public:
    SideMenuView(std::shared_ptr<SideMenuViewModel> viewModel, QString coordinateSpace, QRect viewModeRowRect,
                 double submenuColumnHeight, SideMenuViewKit kit = {}, QWidget* parent = nullptr);
    ~SideMenuView() override;

    // Reads the view model and the window layer again (the view model's changes do it by themselves).
    void refresh();
    QSize sizeHint() const override;
    // The column's and the open submenu's glass, for a window that cannot show alpha.
    QRegion shapeRegion() const;
    // After each layout pass.
    std::function<void()> onLayout;

    // For tests and screenshots.
    const QString& coordinateSpace() const noexcept { return coordinateSpace_; }
    QWidget* mainColumn() const noexcept { return mainColumn_; }
    SideMenuViewModeSubmenu* submenu() const noexcept { return submenu_; }
    SideMenuRowButton* row(const std::string& id) const;
    SideMenuRowButton* viewModeRow() const noexcept { return viewModeRow_; }
    SideMenuTelegramRow* telegramRow() const noexcept { return telegramRow_; }
    SideMenuPillButton* pill(const std::string& id) const;
    QWidget* header() const noexcept { return header_; }
    // While the view model has a diary status model; replaces the plain header.
    ui::DiarySideMenuHeader* diaryHeader() const noexcept { return diaryHeader_; }
    // Whether the diary header's summary refresh runs now, and for which character.
    bool isRefreshingDiary() const { return diaryRefresh_.has_value() && !diaryRefresh_->isDone(); }
    const std::optional<std::string>& diaryRefreshCharacter() const noexcept { return diaryRefreshCharacter_; }
    QRect viewModeRowRect() const noexcept { return viewModeRowRect_; }
    double submenuColumnHeight() const noexcept { return submenuColumnHeight_; }
    double submenuTopPadding() const;
    bool showsNudgeRing(const std::string& target) const;
    OnboardingMenuNudgePopover* nudgePopover(const std::string& target) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void layOut();
    windowmanagement::ViewMode currentMode() const;
    void choose(windowmanagement::ViewMode mode);
    void followViewMode();
    void updateRings();
    void placeRings();
    void updateDiaryHeader();
    void restartDiaryRefresh();
    void openDiary();
    void openSettings();

    std::shared_ptr<SideMenuViewModel> viewModel_;
    QString coordinateSpace_;
    QRect viewModeRowRect_;
    double submenuColumnHeight_;
    SideMenuViewKit kit_;
    concurrencykit::ChangeObservers::Token viewModelToken_ = 0;
    std::shared_ptr<void> viewModeWatch_;

    QWidget* mainColumn_ = nullptr;
    QWidget* columnContent_ = nullptr;
    QWidget* header_ = nullptr;
    ui::CharacterAvatar* avatar_ = nullptr;
    QWidget* headerName_ = nullptr;
    std::vector<std::pair<std::string, SideMenuRowButton*>> rows_;
    SideMenuTelegramRow* telegramRow_ = nullptr;
    SideMenuRowButton* viewModeRow_ = nullptr;
    std::vector<std::pair<std::string, SideMenuPillButton*>> pills_;
    SideMenuViewModeSubmenu* submenu_ = nullptr;
    QWidget* cameraRing_ = nullptr;
    QWidget* messengerRing_ = nullptr;
    std::unique_ptr<OnboardingMenuNudgePopover> cameraNudge_;
    std::unique_ptr<OnboardingMenuNudgePopover> messengerNudge_;
    std::optional<std::string> requestedNudge_;
    ui::DiarySideMenuHeader* diaryHeader_ = nullptr;
    // What the diary header was made with, to tell when it must be made again.
    std::shared_ptr<ui::DiaryStatusModel> diaryHeaderModel_;
    std::string diaryHeaderName_;
    core::CharacterArt diaryHeaderArt_;
    // The summary refresh of the header's character; cancelled with the header.
    std::optional<concurrencykit::TaskHandle<void>> diaryRefresh_;
    std::optional<std::string> diaryRefreshCharacter_;
    bool layingOut_ = false;
};

}  // namespace lumora::sidemenu
