#pragma once

// The navigation stack of one screen as an observable value: coordinators
// push a destination or return to the root, and the screen's navigation
// container follows `path` (its bottom, the root screen, is not an element).
// Main thread only.

#include <functional>
#include <utility>
#include <vector>

#include "ConcurrencyKit/ChangeObservers.h"

namespace lumora::core {

template <class Route>
class Router {
public:
    using Path = std::vector<Route>;

    explicit Router(Path path = {}) : path_(std::move(path)) {}

    const Path& path() const noexcept { return path_; }
    // The container writes the path back when the user navigates back; an
    // equal path is stored without a notification.
    void setPath(Path path) {
        const bool changed = path != path_;
        path_ = std::move(path);
        if (changed) observers_.notify();
    }

    // Always a change, also for a route equal to the top one.
    void push(Route route) {
        path_.push_back(std::move(route));
        observers_.notify();
    }

    // Always told to observers, also on an empty path.
    void popToRoot() {
        path_.clear();
        observers_.notify();
    }

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    Path path_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::core
