/*
 * Keeps factories and open windows in two maps by id, and ties each window's stay in the second to
 * its close callback. Opening makes and stores a window; when that window reports its close, the
 * callback takes it out of the map and, a turn later, deletes it and has freed memory given back.
 * Dismissing just asks the window to close and leaves the removal to the callback. WindowPresenter
 * turns changes of a token into those two calls.
 */
#include "WindowManagement/AppWindows.h"

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "FreedMemory/FreedMemory.h"
#include "UIComponents/BoxBlur.h"

namespace lumora::windowmanagement {

void releaseClosedWindowMemory() {
    // What the widgets left for later deletion goes before the turn after.
    concurrencykit::mainExecutor()->enqueue([] {
        concurrencykit::mainExecutor()->enqueue([] {
            uicomponents::releaseBlurScratch();
            platform::releaseFreedMemory();
        });
    });
}

void AppWindows::declare(std::string id, AppWindowFactory factory) { factories_[std::move(id)] = std::move(factory); }

void AppWindows::open(std::string_view id) {
    concurrencykit::assertMainThread();
    if (auto* shown = window(id)) {
        shown->raiseAndActivate();
        return;
    }
    const auto factory = factories_.find(id);
    // A declared but empty factory counts as undeclared.
    if (factory == factories_.end() || !factory->second) return;
    auto made = factory->second();
    if (!made) return;
    std::weak_ptr<AppWindows> weak = weak_from_this();
    AppWindow* raw = made.get();
    // The raw pointer tells this window from a later one under the same id: a repeated callback
    // finds no entry or another window, and removes nothing.
    made->onClosed = [weak, id = std::string(id), raw] {
        const auto self = weak.lock();
        if (!self) return;
        const auto found = self->open_.find(id);
        if (found == self->open_.end() || found->second.get() != raw) return;
        // Released on a later turn: this closure belongs to the window.
        std::shared_ptr<AppWindow> closing = std::move(found->second);
        self->open_.erase(found);
        concurrencykit::mainExecutor()->enqueue([closing]() mutable {
            closing.reset();
            releaseClosedWindowMemory();
        });
    };
    open_.emplace(std::string(id), std::move(made));
    if (covering_) {
        if (const auto frame = covering_(id)) raw->keepClearOf(*frame);
    }
    raw->raiseAndActivate();
}

void AppWindows::dismiss(std::string_view id) {
    concurrencykit::assertMainThread();
    if (auto* shown = window(id)) shown->close();
}

AppWindow* AppWindows::window(std::string_view id) const {
    const auto found = open_.find(id);
    return found == open_.end() ? nullptr : found->second.get();
}

WindowPresenter::WindowPresenter(std::weak_ptr<AppWindows> windows, std::string windowID, std::optional<std::string> request)
    : windows_(std::move(windows)), windowID_(std::move(windowID)), request_(std::move(request)) {}

void WindowPresenter::setRequest(std::optional<std::string> request) {
    if (request == request_) return;
    // Stored before the registry is looked up, so the token is kept even when the registry is
    // gone. Going from "a" to "b" opens or raises; "b" again does nothing.
    request_ = std::move(request);
    const auto windows = windows_.lock();
    if (!windows) return;
    if (request_) {
        windows->open(windowID_);
    } else {
        windows->dismiss(windowID_);
    }
}

}  // namespace lumora::windowmanagement
