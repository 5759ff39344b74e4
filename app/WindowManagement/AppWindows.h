#pragma once

// The application's titled windows (settings, diary, onboarding): one
// instance of each, made by its factory when it is opened and forgotten when
// it closes; opening an open one raises and activates it. Nothing is
// restored at launch. WindowPresenter shows a window while its feature holds
// a request token: a new token opens (or raises) it, none closes it, and the
// token it is made with does nothing. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "WindowSystem/ScreenGeometry.h"

namespace lumora::windowmanagement {

namespace AppWindowID {
inline constexpr std::string_view settings = "settings";
inline constexpr std::string_view diary = "diary";
inline constexpr std::string_view onboarding = "onboarding";
}  // namespace AppWindowID

// One open window, as the widgets make it.
class AppWindow {
public:
    virtual ~AppWindow() = default;
    // Brings it in front of the application's other windows and gives it the keys.
    virtual void raiseAndActivate() = 0;
    // Closes it (its owner is told through onClosed).
    virtual void close() = 0;
    // Before it first shows: moved, on its screen, off `frame` (bottom-left
    // coordinates) where that would cover it.
    virtual void keepClearOf(const windowsystem::Rect& frame) { (void)frame; }
    // Set by the registry; called once when the window closes by any way.
    std::function<void()> onClosed;
};
using AppWindowFactory = std::function<std::unique_ptr<AppWindow>()>;

// For a window or panel whose widgets were just handed for deletion: a turn
// after they are gone, the blur's scratch and the pages the allocator kept
// free go back to the system (an idle app would otherwise keep them for
// good). Main thread.
void releaseClosedWindowMemory();

class AppWindows : public std::enable_shared_from_this<AppWindows> {
public:
    // Again for the same id replaces the factory.
    void declare(std::string id, AppWindowFactory factory);
    // Opens the window or brings it forward; nothing for an undeclared id. A
    // window made now first keeps clear of the frame `covering` names for its
    // id (the character's, which stands above it), if any.
    void open(std::string_view id);
    void keepClearOf(std::function<std::optional<windowsystem::Rect>(std::string_view id)> covering) {
        covering_ = std::move(covering);
    }
    // Closes it when open.
    void dismiss(std::string_view id);
    AppWindow* window(std::string_view id) const;
    bool isOpen(std::string_view id) const { return window(id) != nullptr; }

private:
    std::map<std::string, AppWindowFactory, std::less<>> factories_;
    std::map<std::string, std::unique_ptr<AppWindow>, std::less<>> open_;
    std::function<std::optional<windowsystem::Rect>(std::string_view id)> covering_;
};

class WindowPresenter {
public:
    WindowPresenter(std::weak_ptr<AppWindows> windows, std::string windowID, std::optional<std::string> request);
    // A changed token acts: a value opens or raises, none closes.
    void setRequest(std::optional<std::string> request);
    const std::optional<std::string>& request() const noexcept { return request_; }
    const std::string& windowID() const noexcept { return windowID_; }

private:
    std::weak_ptr<AppWindows> windows_;
    std::string windowID_;
    std::optional<std::string> request_;
};

}  // namespace lumora::windowmanagement
