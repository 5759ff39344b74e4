#pragma once

// The floating panels every surface is made of. A KeyablePanel is borderless
// and stays out of the taskbar and pager, yet takes keyboard focus (on X11
// taking keys activates the application: there is no non-activating key
// window). An overlay panel never takes focus. Both are on every desktop and
// kept above a full-screen window (collection 257); callers set the level.
// Closing hides a panel; its owner may show it again.

#include <QWidget>

#include <memory>

#include "WindowManagement/WindowPlacement.h"

namespace lumora::windowsystem {
class QtManagedWindow;
}

namespace lumora::windowmanagement {

// The screens as the display reports them now, the primary one marked.
ScreenList currentScreens();

class KeyablePanel : public QWidget {
public:
    KeyablePanel();
    ~KeyablePanel() override;
    const std::shared_ptr<windowsystem::QtManagedWindow>& managedWindow() const noexcept { return window_; }

private:
    std::shared_ptr<windowsystem::QtManagedWindow> window_;
};

namespace overlaypanel {

struct Panel {
    std::unique_ptr<QWidget> widget;
    std::shared_ptr<windowsystem::QtManagedWindow> window;
};

// `contentRect` in top-left desktop coordinates, as Qt gives them.
Panel make(bool hasShadow, const QRect& contentRect);

// Puts `content` in `panel`, filling it, and sizes the panel to the
// content's preferred size.
void setContent(QWidget* content, QWidget* panel);

}  // namespace overlaypanel

}  // namespace lumora::windowmanagement
