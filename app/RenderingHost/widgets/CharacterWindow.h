#pragma once

// The borderless, translucent, always-on-top window that shows the character.
// Its frame is kept under "LumoraCharacterWindow" in the user defaults and
// reported, in points with the origin at the desktop's lower-left corner, on
// every move, resize or change of screen. True transparency needs an ARGB
// visual and a compositor; without them the window is drawn opaque. A close
// request from the window system is refused: the window has no title bar to
// close it by, closing it would destroy the renderer's window hosted inside,
// and quitting is the application's decision (its own close, as quitting
// closes every window, goes through).

#include <QWidget>

#include <functional>
#include <memory>

#include "RenderingProtocol/RenderingCommand.h"

namespace lumora::platform {
class UserDefaults;
}
namespace lumora::windowsystem {
class X11Display;
}

namespace lumora::renderinghost {

class CharacterFrameView;

class CharacterWindow final : public QWidget {
public:
    static constexpr const char* frameKey = "LumoraCharacterWindow";
    static constexpr int defaultWidth = 592;
    static constexpr int defaultHeight = 700;

    // `display` may be null (no X11 desktop): nothing is hosted then.
    CharacterWindow(std::shared_ptr<platform::UserDefaults> defaults, std::shared_ptr<windowsystem::X11Display> display);
    ~CharacterWindow() override;

    CharacterFrameView* frameView() const noexcept { return frameView_; }
    // Stores `handler` and calls it at once with the current frame.
    void setFrameChanged(std::function<void(const renderingprotocol::ScreenRect&)> handler);
    // The frame as reported: points, origin at the desktop's lower-left corner.
    renderingprotocol::ScreenRect frame() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void frameMayHaveChanged();
    void restoreFrame();

    CharacterFrameView* frameView_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::function<void(const renderingprotocol::ScreenRect&)> frameChanged_ = [](const renderingprotocol::ScreenRect&) {};
    QMetaObject::Connection screenConnection_;
};

}  // namespace lumora::renderinghost
