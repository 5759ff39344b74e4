#pragma once

// The application's event monitors as the window layer uses them, without Qt:
// local monitors see presses and key downs in our own windows before those
// windows do and may consume them; global monitors hear only the fact of a
// press outside our windows, with the pointer's place at that moment. The
// Qt form is an application event filter plus XInput2 raw presses;
// InMemoryWindowEventMonitors serves tests. Main thread only.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WindowSystem/ManagedWindow.h"
#include "WindowSystem/ScreenGeometry.h"

namespace lumora::windowmanagement {

struct LocalEvent {
    enum class Kind { leftMouseDown, rightMouseDown, keyDown };
    Kind kind = Kind::leftMouseDown;
    // Key downs only.
    bool isEscape = false;
    // The window of ours that receives the event; none for a press that hit
    // no window of ours.
    std::shared_ptr<windowsystem::ManagedWindow> window;
    // That window's title ("" without one).
    std::string windowTitle;
    // Where a press happened, bottom-left screen coordinates.
    windowsystem::Point location;
    // Key downs only: the menu key, or Shift+F10 (the context menu of what
    // has the focus).
    bool isContextMenuKey = false;
};

class WindowEventMonitors {
public:
    using Token = std::shared_ptr<void>;
    virtual ~WindowEventMonitors() = default;

    // `handler` answers true to consume the event (later monitors and the
    // window do not see it). The monitor lives until the token is released;
    // an empty token means the platform refused it.
    virtual Token addLocalMonitor(std::function<bool(const LocalEvent&)> handler) = 0;
    // A press (any button) outside our windows; the pointer's place then.
    virtual Token addGlobalMonitor(std::function<void(windowsystem::Point)> handler) = 0;
};

class InMemoryWindowEventMonitors final : public WindowEventMonitors {
public:
    Token addLocalMonitor(std::function<bool(const LocalEvent&)> handler) override {
        if (refuse) return nullptr;
        auto token = std::make_shared<std::function<bool(const LocalEvent&)>>(std::move(handler));
        local_.push_back(token);
        return token;
    }
    Token addGlobalMonitor(std::function<void(windowsystem::Point)> handler) override {
        if (refuse) return nullptr;
        auto token = std::make_shared<std::function<void(windowsystem::Point)>>(std::move(handler));
        global_.push_back(token);
        return token;
    }

    // Runs the local monitors in the order they were added; answers whether
    // one consumed the event (the window would then not receive it).
    bool deliver(const LocalEvent& event) {
        const auto snapshot = live(local_);
        for (const auto& handler : snapshot)
            if ((*handler)(event)) return true;
        return false;
    }
    void deliverGlobal(windowsystem::Point location) {
        const auto snapshot = live(global_);
        for (const auto& handler : snapshot) (*handler)(location);
    }
    std::size_t localCount() { return live(local_).size(); }
    std::size_t globalCount() { return live(global_).size(); }

    // Every later monitor is refused, as a platform without the facility would.
    bool refuse = false;

private:
    template <class F>
    static std::vector<std::shared_ptr<F>> live(std::vector<std::weak_ptr<F>>& handlers) {
        std::erase_if(handlers, [](const auto& each) { return each.expired(); });
        std::vector<std::shared_ptr<F>> found;
        for (const auto& each : handlers)
            if (auto handler = each.lock()) found.push_back(std::move(handler));
        return found;
    }

    std::vector<std::weak_ptr<std::function<bool(const LocalEvent&)>>> local_;
    std::vector<std::weak_ptr<std::function<void(windowsystem::Point)>>> global_;
};

}  // namespace lumora::windowmanagement
