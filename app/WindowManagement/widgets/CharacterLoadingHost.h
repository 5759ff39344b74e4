#pragma once

// The loading overlay's host: a panel of the character window's size pinned
// above it (a widget cannot paint over the renderer's window), showing
// CharacterLoadingOverlay from the surface's model while the model says it
// is visible. A new transition replaces the overlay with a cross-fade;
// showing and hiding fade the panel over 0.25 s. The panel exists only while
// it shows or fades out: hidden, its window and the pixels behind it (a
// buffer of the character window's size) are given back, as loads are rare.

#include <QWidget>

#include <memory>
#include <optional>

#include "ConcurrencyKit/ChangeObservers.h"
#include "WindowManagement/CharacterLoadingSurface.h"
#include "WindowManagement/PinnedWindows.h"

namespace lumora::ui {
class CharacterLoadingOverlay;
}

namespace lumora::windowmanagement {

class QtCharacterLoadingHost final : public CharacterLoadingHost {
public:
    static constexpr int kFadeMilliseconds = 250;

    QtCharacterLoadingHost(std::shared_ptr<CharacterLoadingModel> model, const std::shared_ptr<windowsystem::ManagedWindow>& window);
    ~QtCharacterLoadingHost() override;

    // None while hidden.
    QWidget* panel() const noexcept { return panel_.get(); }
    ui::CharacterLoadingOverlay* overlay() const noexcept { return overlay_; }
    bool isShown() const noexcept { return shown_; }

    static CharacterLoadingHostFactory factory();

private:
    void refresh();
    void fitToParent();
    void makePanel();
    void dropPanel();

    std::shared_ptr<CharacterLoadingModel> model_;
    std::weak_ptr<windowsystem::ManagedWindow> parent_;
    std::unique_ptr<QWidget> panel_;
    std::shared_ptr<windowsystem::ManagedWindow> panelWindow_;
    std::unique_ptr<PinnedChildWindow> attachment_;
    std::shared_ptr<void> resizeToken_;
    std::optional<concurrencykit::ChangeObservers::Token> modelToken_;
    ui::CharacterLoadingOverlay* overlay_ = nullptr;
    std::int64_t overlayTransition_ = -1;
    bool shown_ = false;
    std::uint64_t fadeGeneration_ = 0;
    // Fade completions may come after the host is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lumora::windowmanagement
