#pragma once

// The titled windows as Qt windows: QtAppWindow over a top-level widget
// (raised and activated on open, closing tells the registry), the shared
// style (the default size, the content's minimum as the minimum, no full
// screen; the window manager's title bar stays, since a decorated X11
// window cannot hide it), and the diary scene: 800 x 600 over the deep
// background, whose content is rebuilt with a fresh diary store at each
// change of the diary surface's binding.

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "WindowManagement/AppWindows.h"
#include "WindowManagement/CharacterDiarySurface.h"

namespace lumora::windowmanagement {

// The default size; the minimum the content asks; no full screen; centred
// on the screen that holds the pointer, as each new window opens (the window
// manager adds its frame and title bar around it).
void appWindowStyle(QWidget* window, QSize defaultSize);
// Where a window of `size` goes: centred in the available area of the screen
// holding `pointer` (else the primary screen), inside it with room above
// for the title bar.
QPoint centredPosition(QSize size, QPoint pointer);

class QtAppWindow final : public QObject, public AppWindow {
public:
    explicit QtAppWindow(std::unique_ptr<QWidget> window);
    ~QtAppWindow() override;

    void raiseAndActivate() override;
    void close() override;
    void keepClearOf(const windowsystem::Rect& frame) override;
    QWidget* widget() const noexcept { return window_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<QWidget> window_;
};

// What the diary screen is given besides the presentation.
struct DiaryScreenActions {
    // The messenger control: opens the linked bot's chat, or starts linking.
    std::function<void()> onTelegram;
    std::function<void()> onCloseWindow;
};
// Builds the diary screen for a presentation (the composition passes the diary's root view).
using DiaryContentFactory =
    std::function<QWidget*(const CharacterDiarySurface::Presentation& presentation, DiaryScreenActions actions)>;

class DiaryWindowContent : public QWidget {
public:
    DiaryWindowContent(std::weak_ptr<CharacterDiarySurface> surface, DiaryContentFactory makeContent, QWidget* parent = nullptr);
    ~DiaryWindowContent() override;

    const std::optional<CharacterDiarySurface::Presentation>& presentation() const noexcept { return presentation_; }
    // The screen shown; none shows the background only.
    QWidget* screen() const noexcept { return screen_; }
    bool isObservingTelegram() const { return telegramTask_.has_value() && !telegramTask_->isDone(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void setPresentation(std::optional<CharacterDiarySurface::Presentation> presentation);

    std::weak_ptr<CharacterDiarySurface> surface_;
    DiaryContentFactory makeContent_;
    std::optional<concurrencykit::ChangeObservers::Token> bindingToken_;
    std::optional<std::optional<std::string>> shownBinding_;
    std::optional<CharacterDiarySurface::Presentation> presentation_;
    QWidget* screen_ = nullptr;
    std::optional<concurrencykit::TaskHandle<void>> telegramTask_;
};

// The diary's window: titled by its creator, 800 x 600.
AppWindowFactory diaryScene(QString title, std::weak_ptr<CharacterDiarySurface> surface, DiaryContentFactory makeContent);

}  // namespace lumora::windowmanagement
