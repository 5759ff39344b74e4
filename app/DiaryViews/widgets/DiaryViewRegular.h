#pragma once

// The diary window's content: 800 × 600 points whatever the window's size,
// the character panel (340) and the entry column (459) on either side of a
// one-point line, over the moving glow, which stands still while an entry is
// open and under reduce motion. Shown, it starts the diary (the view action
// `task`) and keeps the wait for its effect; hidden or destroyed, it cancels
// that wait and so the effect. The screen "character_diary" is reported once
// per appearance, and again when the application comes back while it shows.
// Escape in the column with no entry open runs the close-window action.
// It keeps no diary state: everything comes from the store. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

#include "Analytics/ScreenTrackingModifier.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "CoreBase/AnimationCharacter.h"
#include "CoreBase/CharacterArt.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "DiaryViews/widgets/DiaryDayPager.h"

namespace lumora::ui {

class AnimatedGlowBackground;
class DiaryCharacterPanelRegular;
class DiaryColumnRegular;

class DiaryViewRegular final : public QWidget {
public:
    DiaryViewRegular(std::shared_ptr<DiaryStore> store, core::CharacterArt characterArt,
                     std::optional<core::AnimationCharacter::Birthday> birthday,
                     core::TelegramConnectionDisplayState telegramState, std::function<void()> onTelegram,
                     std::function<void()> onCloseWindow, QWidget* parent = nullptr);
    ~DiaryViewRegular() override;

    // The window layer follows the messenger view model's display state.
    void setTelegramState(core::TelegramConnectionDisplayState state);

    const std::shared_ptr<DiaryStore>& store() const noexcept { return store_; }
    // The 800 × 600 frame, centred in the view.
    QRect contentRect() const;
    DiaryCharacterPanelRegular* panel() const noexcept { return panel_; }
    QWidget* divider() const noexcept { return divider_; }
    DiaryColumnRegular* column() const noexcept { return column_; }
    AnimatedGlowBackground* backdrop() const noexcept { return backdrop_; }
    // The wait for the diary's effect while the view is shown.
    const std::optional<concurrencykit::TaskHandle<void>>& task() const noexcept { return task_; }
    const analytics::ScreenTrackingModifier& tracking() const noexcept { return tracking_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void stateChanged();
    void startTask();
    void cancelTask();

    std::shared_ptr<DiaryStore> store_;
    std::function<void()> onCloseWindow_;
    AnimatedGlowBackground* backdrop_;
    QWidget* frame_;
    DiaryCharacterPanelRegular* panel_;
    QWidget* divider_;
    DiaryColumnRegular* column_;
    std::optional<concurrencykit::TaskHandle<void>> task_;
    analytics::ScreenTrackingModifier tracking_;
    std::vector<std::function<void()>> unobserve_;
};

}  // namespace lumora::ui
