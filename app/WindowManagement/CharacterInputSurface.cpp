/*
 * Watches local events through one monitor and turns a context-menu click or key on the character
 * into a request to the surface that presents the quick menu. Starting registers a callback that
 * reaches handle() through a weak reference, so the monitor does not keep this surface alive, and
 * the returned value says whether the event is consumed. Stopping releases the monitor's token.
 */
#include "WindowManagement/CharacterInputSurface.h"

#include <algorithm>

#include "ConcurrencyKit/MainThread.h"
#include "WindowManagement/WindowCoordinator.h"

namespace lumora::windowmanagement {

CharacterInputSurface::CharacterInputSurface(std::shared_ptr<WindowEventMonitors> monitors)
    : monitors_(std::move(monitors)) {
    concurrencykit::assertMainThread();
}

void CharacterInputSurface::start() {
    // A second start keeps the monitor already held; after stop() a new one can be made.
    if (!monitors_ || rightClickMonitor_) return;
    std::weak_ptr<CharacterInputSurface> weak = weak_from_this();
    rightClickMonitor_ = monitors_->addLocalMonitor([weak](const LocalEvent& event) {
        const auto self = weak.lock();
        return self && self->handle(event);
    });
}

void CharacterInputSurface::stop() { rightClickMonitor_.reset(); }

bool CharacterInputSurface::handle(const LocalEvent& event) {
    const bool menuKey = event.kind == LocalEvent::Kind::keyDown && event.isContextMenuKey;
    if (event.kind != LocalEvent::Kind::rightMouseDown && !menuKey) return false;
    const auto held = coordinator();
    if (!held || !event.window) return false;
    const auto& character = held->characterWindow();
    if (!character) return false;
    // A child of the character window (a pinned panel) counts as the character.
    const auto children = character->children();
    const bool concernsCharacter =
        event.window == character || std::ranges::any_of(children, [&](const auto& child) { return child == event.window; });
    if (!concernsCharacter) return false;
    if (const auto presenter = held->surface<QuickMenuPresenting>()) {
        // By the keyboard the menu opens at the middle of the character.
        windowsystem::Point at = event.location;
        // A frame at x 100, y 50, 300 wide and 400 high gives the point 250, 250.
        if (menuKey) {
            const auto frame = character->frame();
            at = {frame.x + frame.width / 2, frame.y + frame.height / 2};
        }
        presenter->presentQuickMenu(QuickMenuPresentationSource::characterClick, at);
    }
    return true;
}

}  // namespace lumora::windowmanagement
