#pragma once

// What a layer host shows: an object that owns a layer tree, lays it out in
// the host's bounds and hears whether the host is on screen and at which
// pixel scale. Contents live on the main thread: make them with
// makeMainThreadShared, so that a last reference dropped on another thread
// hands the teardown to the main executor.

#include <memory>
#include <thread>
#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "UIComponents/Layers/Layer.h"

namespace lumora::uicomponents::layers {

class LayerContent {
public:
    virtual ~LayerContent() = default;
    // The root layer: made with the object, never replaced.
    virtual const std::shared_ptr<Layer>& layer() const = 0;
    // The host's bounds, in points with the origin at the top left.
    virtual void layout(const Rect& bounds) = 0;
    // Whether the host's window is at least partly visible, and its pixels per point.
    virtual void setScreenState(bool isOnScreen, double scale) = 0;
};

// A shared object destroyed on the thread that made it (the main thread):
// released elsewhere, its destruction is posted to the main executor.
template <typename T, typename... Arguments>
std::shared_ptr<T> makeMainThreadShared(Arguments&&... arguments) {
    const auto home = std::this_thread::get_id();
    return std::shared_ptr<T>(new T(std::forward<Arguments>(arguments)...), [home](T* object) {
        if (std::this_thread::get_id() == home) {
            delete object;
            return;
        }
        concurrencykit::mainExecutor()->enqueue([object] { delete object; });
    });
}

}  // namespace lumora::uicomponents::layers
