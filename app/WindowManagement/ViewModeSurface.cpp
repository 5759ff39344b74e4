/*
 * Moves the character window between view modes and keeps mode, window, renderer and stored state
 * in step. setMode() records the new mode at once, fades the window out and then either applies
 * geometry itself or asks for a full-screen change. In the second case the window's notifications
 * come back through handleFullScreen(), which finishes the work and fades the window in.
 * Remembered sizes, the frame from before the screensaver and the animation flags are shared by
 * these paths. attach() must come before start(), since it creates the store that start() loads
 * from.
 */
#include "WindowManagement/ViewModeSurface.h"

#include <algorithm>
#include <cassert>

#include "Analytics/AnalyticsConfiguration.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Settings/BackgroundSettings.h"
#include "Hotkeys/HotkeyBindings.h"
#include "MacOSRendering/MacOSRenderingEngine.h"
#include "MainSession/AppCoordinator.h"
#include "WindowManagement/ShortcutRegistrySurface.h"
#include "WindowManagement/WindowCoordinator.h"

namespace lumora::windowmanagement {

using windowsystem::FullScreenTransition;
using windowsystem::ManagedWindow;
using windowsystem::Rect;
using windowsystem::Size;

ViewModeSurface::~ViewModeSurface() = default;

// MARK: Geometry

Rect ViewModeSurface::frameKeepingTopLeft(Size size, const Rect& current, const std::optional<Rect>& visible) noexcept {
    // The size is cut to the visible area first; only then can the position checks below bring the
    // whole frame inside.
    if (visible) {
        size.width = std::min(size.width, visible->width);
        size.height = std::min(size.height, visible->height);
    }
    // The y axis points up, so the top edge is y + height. From a current frame (100, 200, 350,
    // 700) the top is 900; a new size of 200 x 300 gives y = 900 - 300 = 600 with x still 100.
    Rect frame{current.x, current.y + current.height - size.height, size.width, size.height};
    if (!visible) return frame;
    const double right = visible->x + visible->width;
    const double top = visible->y + visible->height;
    // With a visible area from 0 to 1440, a frame 200 wide at x = 1300 would end at 1500 and moves
    // to 1240. The left and bottom edges are checked last, so they win.
    if (frame.x + frame.width > right) frame.x = right - frame.width;
    if (frame.x < visible->x) frame.x = visible->x;
    if (frame.y + frame.height > top) frame.y = top - frame.height;
    if (frame.y < visible->y) frame.y = visible->y;
    return frame;
}

// Either pip mode as input gives the same answer, chosen by the remembered width alone. With no
// remembered size the result is sPip.
ViewMode ViewModeSurface::resolvedMode(ViewMode mode, const PersistedSizes& sizes) noexcept {
    if (!isPipKind(mode)) return mode;
    return sizes.pip && sizes.pip->width >= kLargePipMinimumWidth ? ViewMode::pip : ViewMode::sPip;
}

namespace viewmodesurface {

// Both pip modes share one remembered size; its width is what resolvedMode() uses to tell them
// apart.
std::optional<Size> storedSize(ViewMode mode, const PersistedSizes& sizes) {
    switch (mode) {
    case ViewMode::scene: return sizes.scene;
    case ViewMode::transparent: return sizes.transparent;
    case ViewMode::sPip:
    case ViewMode::pip: return sizes.pip;
    default: return std::nullopt;
    }
}

// Says whether setMode() records a size when it leaves the mode.
bool remembersSize(ViewMode mode) {
    return mode == ViewMode::scene || mode == ViewMode::transparent || isPipKind(mode);
}

}  // namespace viewmodesurface

using viewmodesurface::remembersSize;
using viewmodesurface::storedSize;

Rect ViewModeSurface::targetFrame(ViewMode mode, const PersistedSizes& sizes, const Rect& current,
                                  const std::optional<Rect>& screen, const std::optional<Rect>& visible) noexcept {
    // Native full-screen modes keep the current frame, since the window system sizes the window
    // there. The screensaver takes the whole screen rather than the visible area, or stays as it
    // is when the screen is unknown.
    switch (mode) {
    case ViewMode::sceneFullscreen:
    case ViewMode::holographic: return current;
    case ViewMode::screensaver: return screen.value_or(current);
    default: break;
    }
    // The modes that reach this line all have a default of Kind::size, so the fallback is a real
    // size.
    const Size size = storedSize(mode, sizes).value_or(defaultSize(mode).size);
    return frameKeepingTopLeft(size, current, visible);
}

Rect ViewModeSurface::targetFrame(ViewMode mode, const ManagedWindow& window) const {
    // Leaving the screensaver, the window's own frame is the whole screen, and its corner would be
    // the wrong starting point. The standing frame, saved on the way in, is used instead: (100,
    // 200, 592, 700) before the screensaver leads to scene at (100, 200, 350, 700) when no scene
    // size is remembered.
    const Rect from = isFullscreenKind(mode) ? window.frame() : standingFrame_.value_or(window.frame());
    return targetFrame(mode, perModeSizes_, from, window.screenFrame(), window.visibleScreenFrame());
}

// MARK: AppSurface

void ViewModeSurface::attach(const std::shared_ptr<WindowCoordinator>& coordinator) {
    concurrencykit::assertMainThread();
    AppSurface::attach(coordinator);
    analytics_ = std::make_shared<core::ViewModeAnalyticsProvider>(
        analytics::Analytics(analytics::AnalyticsConfiguration::provider()));
    // Without a coordinator or defaults there is no state store; start() and persist() then do
    // nothing and the surface works from memory.
    if (coordinator) {
        if (const auto& defaults = coordinator->appCoordinator()->services().defaults)
            stateStore_ = std::make_unique<WindowStateStore>(defaults);
    }
}

// Restores the fields without applying geometry. applyMode() and reconcileFullscreen() bring the
// window in line with the restored mode later.
void ViewModeSurface::start() {
    if (!stateStore_) return;
    if (auto stored = stateStore_->load()) {
        assign(perModeSizes_, stored->perModeSizes);
        setCurrentMode(stored->currentMode);
        assign(lastNonNativeFullscreenMode_, stored->lastNonNativeFullscreenMode);
    }
}

// Only the window observers are dropped; the mode and the sizes stay in memory.
void ViewModeSurface::stop() {
    resizeObserver_.reset();
    resizeEndObserver_.reset();
    fullScreenObserver_.reset();
    screenObserver_.reset();
}

void ViewModeSurface::phaseDidChange(const AppPhase& phase) {
    const auto kind = phase.kind();
    assign(isLoggedIn_, kind == AppPhase::Kind::sessionActive);
    // The restored mode and the window may disagree about full screen, so they are brought
    // together as soon as a session is pending or active.
    if ((kind == AppPhase::Kind::sessionPending || kind == AppPhase::Kind::sessionActive) && coordinator())
        reconcileFullscreen();
    if (kind == AppPhase::Kind::sessionActive && analytics_)
        analytics_->track(core::ViewModeAnalytics::CurrentViewMode{analyticsMode(currentMode_)});
    // The first phase never runs the log-out steps below. A launch that begins logged out would
    // otherwise erase the mode and sizes that start() has just loaded.
    if (!hasReceivedPhase_) {
        hasReceivedPhase_ = true;
        return;
    }
    if (kind != AppPhase::Kind::loggedOut) return;
    if (currentMode_ != ViewMode::transparent) {
        const auto self = coordinator();
        const auto& window = self ? self->characterWindow() : nullptr;
        const bool invisible = !window || !window->isVisible();
        // With no visible window there is nothing to fade or to take out of full screen, so the
        // mode is reset directly.
        if ((currentMode_ == ViewMode::sceneFullscreen || currentMode_ == ViewMode::holographic) && invisible) {
            resetToTransparent();
        } else {
            setMode(ViewMode::transparent, analytics::AnalyticsInteractionSource::autoBackground);
        }
    }
    // Comes after setMode(), which may just have remembered the old mode's size; clearing earlier
    // would let that size survive the log-out.
    assign(perModeSizes_, PersistedSizes{});
    persist();
}

// MARK: Renderer, store

void ViewModeSurface::setBackgroundHidden(bool hidden) {
    if (const auto self = coordinator()) self->backgroundSettings()->setIsViewModeHidingBackground(hidden);
}

// Does nothing until the coordinator has a rendering engine.
void ViewModeSurface::sendCamera(int index) {
    if (const auto self = coordinator(); self && self->renderingEngine()) self->renderingEngine()->changeActiveCamera(index);
}

void ViewModeSurface::sendBackgroundAlpha(double alpha) {
    if (const auto self = coordinator(); self && self->renderingEngine())
        self->renderingEngine()->setBackgroundAlpha(static_cast<float>(alpha));
}

void ViewModeSurface::applyRendererSettings(ViewMode mode) {
    if (!coordinator()) return;
    setBackgroundHidden(hidesBackground(mode));
    sendCamera(cameraIndex(mode));
    sendBackgroundAlpha(backgroundAlpha(mode));
}

// Saves mode, sizes and last non-native mode together, so a stored state never mixes old and new
// parts.
void ViewModeSurface::persist() {
    if (stateStore_) stateStore_->save({currentMode_, perModeSizes_, lastNonNativeFullscreenMode_});
}

void ViewModeSurface::storeSize(Size size, ViewMode mode) {
    PersistedSizes sizes = perModeSizes_;
    switch (mode) {
    case ViewMode::scene: sizes.scene = size; break;
    case ViewMode::transparent: sizes.transparent = size; break;
    case ViewMode::sPip:
    case ViewMode::pip: sizes.pip = size; break;
    case ViewMode::holographic: sizes.holographic = size; break;
    // These frames follow the screen and say nothing about a size the user chose, so they are not
    // remembered.
    case ViewMode::sceneFullscreen:
    case ViewMode::screensaver: return;
    }
    assign(perModeSizes_, sizes);
}

// Files the size under the current mode, so the mode must be switched before this is called.
void ViewModeSurface::recordWindowSize(Size size) {
    storeSize(size, currentMode_);
    assign(currentTargetSize_, std::optional<Size>(size));
    persist();
}

// MARK: Applying a mode

void ViewModeSurface::applyGeometry(ViewMode mode) {
    const auto self = coordinator();
    if (!self || !self->characterWindow()) return;
    auto& window = *self->characterWindow();
    window.setMovable(isMovable(mode));
    window.setLevel(windowLevel(mode));
    window.setRole(windowRole(mode));
    window.setFullScreenCapable(isFullscreenCapable(mode));
    // The new mode's limits replace the old ones before the frame is set, so that the new size is
    // not held to the previous mode's ratio or minimum.
    applyWindowConstraints(mode, window);
    // targetFrame() reads the standing frame, so it must run before the reset on the next line. A
    // full-screen kind keeps the standing frame, which lets the screensaver be applied again after
    // a screen change and still return to the right place.
    const Rect frame = targetFrame(mode, window);
    if (!isFullscreenKind(mode)) standingFrame_.reset();
    assign(currentTargetSize_, std::optional<Size>(Size{frame.width, frame.height}));
    window.setFrame(frame);
    window.setCornerRadius(cornerRadius(mode), false);
}

// Puts the current mode on the given window without a fade. Pip is resolved again first, because
// the remembered width may call for the other pip mode. It sends neither camera nor background
// alpha; applyRendererSettings() does that.
void ViewModeSurface::applyMode(ManagedWindow& window) {
    const ViewMode resolved = resolvedMode(currentMode_, perModeSizes_);
    setCurrentMode(resolved);
    applyWindowConstraints(resolved, window);
    window.setFullScreenCapable(isFullscreenCapable(resolved));
    // Native full screen gets no frame here; reconcileFullscreen() makes the request.
    if (!usesNativeFullscreen(resolved)) {
        const Rect frame = targetFrame(resolved, window);
        window.setFrame(frame);
        assign(currentTargetSize_, std::optional<Size>(Size{frame.width, frame.height}));
    }
    window.setMovable(isMovable(resolved));
    window.setLevel(windowLevel(resolved));
    window.setRole(windowRole(resolved));
    if (coordinator()) setBackgroundHidden(hidesBackground(resolved));
    window.setCornerRadius(cornerRadius(resolved), false);
}

// State changes first and the window follows: the new mode is current and saved before the fade
// begins, and the rest runs when the fade ends. Nothing happens while the window is locked, when
// the resolved mode is already current, or without a character window.
void ViewModeSurface::setMode(ViewMode requested, analytics::AnalyticsInteractionSource source) {
    if (isExternallyLocked_) return;
    // Resolved before the comparison, so asking for pip while sPip is current and the remembered
    // width is small changes nothing.
    const ViewMode target = resolvedMode(requested, perModeSizes_);
    if (target == currentMode_) return;
    const auto self = coordinator();
    if (!self || !self->characterWindow()) return;
    const std::shared_ptr<ManagedWindow> window = self->characterWindow();

    if (const auto menu = self->surface<QuickMenuPresenting>()) menu->dismissQuickMenu();

    const ViewMode previous = currentMode_;
    if (isLoggedIn_ && analytics_) {
        analytics_->track(core::ViewModeAnalytics::CurrentViewMode{analyticsMode(target)});
        analytics_->track(core::ViewModeAnalytics::ViewModeChange{analyticsMode(target), analyticsMode(previous), source});
    }

    enum class Transition { enter, exit, neither };
    // Compares the window's real state with what the target needs. From sceneFullscreen to
    // holographic the window is already full screen and stays so, which is `neither`; from
    // holographic to pip it is `exit`.
    const Transition transition = window->isFullScreen()
                                      ? (usesNativeFullscreen(target) ? Transition::neither : Transition::exit)
                                      : (usesNativeFullscreen(target) ? Transition::enter : Transition::neither);

    // True only on the way from a windowed mode to the screensaver. Coming from native full
    // screen, the window's frame would be no use as a place to return to.
    if (!isFullscreenKind(previous) && isFullscreenKind(target) && !usesNativeFullscreen(target)) {
        standingFrame_ = window->frame();
    }
    if (!usesNativeFullscreen(previous)) {
        // The screensaver counts as non-native and may be recorded here, though no size is
        // remembered for it.
        assign(lastNonNativeFullscreenMode_, std::optional<ViewMode>(previous));
        if (remembersSize(previous)) {
            const Rect frame = window->frame();
            // The size last set or recorded is preferred; the window's own frame serves only when
            // there is none yet.
            storeSize(currentTargetSize_.value_or(Size{frame.width, frame.height}), previous);
        }
    }

    setCurrentMode(target);
    persist();

    // The fade may end after the surface or the window is gone, so the completions hold weak
    // pointers and give up if either they need has expired.
    std::weak_ptr<ViewModeSurface> weakSelf = weak_from_this();
    std::weak_ptr<ManagedWindow> weakWindow = window;
    switch (transition) {
    case Transition::enter:
        // Tells handleFullScreen() that a fade is already running, so willEnter does not start
        // another. didEnter clears the flag and fades the window back in.
        assign(isFadeManagedFullscreen_, true);
        applyRendererSettings(target);
        window->fade(0, 0, kViewModeFadeSeconds, [weakSelf, weakWindow, target] {
            const auto surface = weakSelf.lock();
            const auto win = weakWindow.lock();
            if (!surface || !win) return;
            win->setMovable(isMovable(target));
            applyWindowConstraints(target, *win);
            // The window must be allowed full screen before it is asked to enter it; the previous
            // mode may have switched that off.
            win->setFullScreenCapable(true);
            win->setFullScreen(true);
        });
        break;
    case Transition::exit:
        assign(isFadeManagedFullscreen_, true);
        applyRendererSettings(target);
        // No geometry is applied here. The target is already the current mode, so
        // restoreAfterFullscreen() applies its frame on didExit, and handleFullScreen() then fades
        // in.
        window->fade(0, 0, kViewModeFadeSeconds, [weakWindow, target] {
            const auto win = weakWindow.lock();
            if (!win) return;
            win->setCornerRadius(cornerRadius(target), false);
            win->setFullScreen(false);
        });
        break;
    case Transition::neither:
        assign(isFadeManagedFullscreen_, false);
        // Renderer settings and geometry change while the window is fully faded out, so the jump
        // between sizes is not seen. No full-screen notification follows this path, so it starts
        // the fade-in itself.
        window->fade(0, 0, kViewModeFadeSeconds, [weakSelf, weakWindow, target] {
            const auto surface = weakSelf.lock();
            const auto win = weakWindow.lock();
            if (!surface || !win) return;
            surface->applyRendererSettings(target);
            surface->applyGeometry(target);
            win->fade(1, kViewModeFadeInDelaySeconds, kViewModeFadeSeconds, {});
        });
        break;
    }
}

// True means the current mode was one of the two native full-screen modes, not that the change
// went through: setMode() may still decline. The screensaver gives false.
bool ViewModeSurface::exitFullscreenIfNeeded(analytics::AnalyticsInteractionSource source) {
    if (currentMode_ == ViewMode::sceneFullscreen) {
        setMode(ViewMode::scene, source);
        return true;
    }
    if (currentMode_ == ViewMode::holographic) {
        // After pip and then holographic this asks for pip again, and setMode() picks the pip
        // variant by the remembered width.
        setMode(lastNonNativeFullscreenMode_.value_or(ViewMode::scene), source);
        return true;
    }
    return false;
}

// MARK: Window notifications

void ViewModeSurface::observeWindow(const std::shared_ptr<ManagedWindow>& window) {
    if (!window) return;
    std::weak_ptr<ViewModeSurface> weakSelf = weak_from_this();
    std::weak_ptr<ManagedWindow> weakWindow = window;
    // Wraps an action so that it runs only while both surface and window exist. The inner lambda
    // takes any arguments, which lets one wrapper serve the plain notifications and the
    // full-screen one with its transition.
    auto guarded = [weakSelf, weakWindow](auto action) {
        return [weakSelf, weakWindow, action](auto... args) {
            const auto surface = weakSelf.lock();
            const auto win = weakWindow.lock();
            if (surface && win) action(*surface, *win, args...);
        };
    };
    resizeObserver_ = window->observeResize(
        guarded([](ViewModeSurface& surface, ManagedWindow& win) { surface.handleResize(win); }));
    resizeEndObserver_ = window->observeLiveResizeEnd(
        guarded([](ViewModeSurface& surface, ManagedWindow& win) { surface.handleLiveResizeEnd(win); }));
    fullScreenObserver_ = window->observeFullScreen(guarded(
        [](ViewModeSurface& surface, ManagedWindow& win, FullScreenTransition transition) {
            surface.handleFullScreen(transition, win);
        }));
    screenObserver_ = window->observeScreenChange(guarded([](ViewModeSurface& surface, ManagedWindow&) { surface.handleScreenChange(); }));
}

// A screen made smaller, moved or taken away (or its work area changed)
// may leave the character partly off screen: the mode's frame is applied
// again, which keeps the window inside the work area. Full screen is the
// window system's to follow.
void ViewModeSurface::handleScreenChange() {
    // A locked window has the frame its locker gave it, which applying the mode again would
    // overwrite. During a full-screen animation didExit applies the geometry anyway.
    if (isInFullscreenAnimation_ || isExternallyLocked_ || usesNativeFullscreen(currentMode_)) return;
    applyGeometry(currentMode_);
}

void ViewModeSurface::handleResize(ManagedWindow& window) {
    // Only a resize by the user counts; frames set by this surface must not switch the mode.
    if (!window.isInLiveResize() || !isPipKind(currentMode_)) return;
    // The boundary matches resolvedMode(): a width equal to the limit is pip, anything below is
    // sPip. Nothing is saved until the resize ends.
    const ViewMode mode = window.frame().width < kLargePipMinimumWidth ? ViewMode::sPip : ViewMode::pip;
    if (mode == currentMode_) return;
    setCurrentMode(mode);
    sendCamera(cameraIndex(mode));
}

void ViewModeSurface::handleLiveResizeEnd(ManagedWindow& window) {
    // Sizes that pass by during a full-screen animation are not the user's choice and are not
    // recorded.
    if (isInFullscreenAnimation_) return;
    const Rect frame = window.frame();
    recordWindowSize({frame.width, frame.height});
}

void ViewModeSurface::handleFullScreen(FullScreenTransition transition, ManagedWindow& window) {
    switch (transition) {
    case FullScreenTransition::willEnter:
    case FullScreenTransition::willExit:
        assign(isInFullscreenAnimation_, true);
        // When setMode() began the change, its own fade has already run. This one covers changes
        // started elsewhere.
        if (!isFadeManagedFullscreen_) window.fade(0, 0, kViewModeFadeSeconds, {});
        return;
    case FullScreenTransition::didEnter:
        assign(isInFullscreenAnimation_, false);
        // A change begun by setMode() has already set the target as current, so scene here means
        // the mode still has to follow the window.
        if (currentMode_ == ViewMode::scene) {
            // Entered by the window system's own command, not through setMode.
            setCurrentMode(ViewMode::sceneFullscreen);
            setBackgroundHidden(false);
            sendCamera(cameraIndex(ViewMode::sceneFullscreen));
            sendBackgroundAlpha(1.0);
            persist();
        }
        // Cleared once the change is over, so that a later one started by the window system gets
        // its own fade.
        assign(isFadeManagedFullscreen_, false);
        window.fade(1, 0, kViewModeFadeSeconds, {});
        return;
    case FullScreenTransition::didExit:
        assign(isInFullscreenAnimation_, false);
        // Frame and mode are restored while the window is still faded out; the fade-in comes last.
        restoreAfterFullscreen();
        assign(isFadeManagedFullscreen_, false);
        window.fade(1, 0, kViewModeFadeSeconds, {});
        return;
    }
}

void ViewModeSurface::restoreAfterFullscreen() {
    // A non-native mode here means setMode() chose it and has sent its renderer settings, so only
    // the geometry is left. Otherwise full screen ended from outside and the mode to return to is
    // picked below.
    if (!usesNativeFullscreen(currentMode_)) {
        applyGeometry(currentMode_);
        return;
    }
    // sceneFullscreen returns to scene even if another mode came before it. Holographic returns to
    // the last non-native mode, or to scene if none is known.
    const ViewMode next = currentMode_ == ViewMode::sceneFullscreen
                              ? ViewMode::scene
                              : resolvedMode(lastNonNativeFullscreenMode_.value_or(ViewMode::scene), perModeSizes_);
    setCurrentMode(next);
    setBackgroundHidden(hidesBackground(next));
    sendCamera(cameraIndex(next));
    applyGeometry(next);
    sendBackgroundAlpha(backgroundAlpha(next));
    persist();
}

void ViewModeSurface::reconcileFullscreen() {
    const auto self = coordinator();
    if (!self || !self->characterWindow()) return;
    auto& window = *self->characterWindow();
    // The mode wins when it needs full screen and the window is not there yet. handleFullScreen()
    // completes the entry.
    if (usesNativeFullscreen(currentMode_)) {
        if (window.isFullScreen()) return;
        window.setFullScreenCapable(true);
        window.setFullScreen(true);
        return;
    }
    if (!window.isFullScreen()) return;
    // Here the window wins: scene becomes its full-screen form instead of being forced back. Any
    // other windowed mode leaves full screen, and didExit then applies its geometry.
    if (currentMode_ == ViewMode::scene) {
        setCurrentMode(ViewMode::sceneFullscreen);
        setBackgroundHidden(false);
        sendCamera(cameraIndex(ViewMode::sceneFullscreen));
        persist();
        return;
    }
    window.setCornerRadius(cornerRadius(currentMode_), false);
    window.setFullScreen(false);
}

// Switches the mode without a fade and leaves frame, level and constraints alone. It skips the
// checks and analytics of setMode(), which suits a window that is hidden or about to be given a
// fixed frame.
void ViewModeSurface::resetToTransparent() {
    setCurrentMode(ViewMode::transparent);
    if (coordinator()) {
        setBackgroundHidden(true);
        sendCamera(cameraIndex(ViewMode::transparent));
        sendBackgroundAlpha(0.0);
    }
    persist();
}

// MARK: Hotkeys, lock

void ViewModeSurface::installHotkeys() {
    const auto self = coordinator();
    if (!self) return;
    const auto registry = self->surface<ShortcutRegistrySurface>();
    if (!registry) return;
    std::weak_ptr<ViewModeSurface> weakSelf = weak_from_this();
    // The weak pointer lets the registry outlive this surface; a press after that does nothing.
    // The pip key asks for pip and may end in sPip, depending on the remembered width.
    for (const auto& [id, mode] : viewModeHotkeyAssignments()) {
        registry->install(*id, [weakSelf, mode] {
            if (const auto surface = weakSelf.lock()) surface->setMode(mode, analytics::AnalyticsInteractionSource::contextMenu);
        });
    }
}

void ViewModeSurface::lockCharacterWindow(ManagedWindow& window, const Rect& frame) {
    // Uses the direct reset because setMode() would fade and later apply its own frame over the
    // one given here.
    if (currentMode_ != ViewMode::transparent) resetToTransparent();
    // From here until the unlock, setMode() and handleScreenChange() leave the window alone.
    assign(isExternallyLocked_, true);
    // A frame saved before the screensaver no longer applies; the unlock must start from where the
    // locked window stands.
    standingFrame_.reset();
    window.setMovable(false);
    window.setFrame(frame);
}

void ViewModeSurface::unlockCharacterWindow(ManagedWindow& window) {
    assign(isExternallyLocked_, false);
    // Movability, level and role are set again from the mode, so any change made to them during
    // the lock does not last.
    window.setMovable(isMovable(currentMode_));
    window.setLevel(windowLevel(currentMode_));
    window.setRole(windowRole(currentMode_));
    if (usesNativeFullscreen(currentMode_)) return;
    // Keeps the locked frame's top-left corner and gives back the mode's own size. A lock at (0,
    // 0, 400, 900) has its top at 900, so transparent with no remembered size returns to (0, 200,
    // 592, 700) if the visible area has room.
    const Rect frame = targetFrame(currentMode_, window);
    window.setFrame(frame);
    assign(currentTargetSize_, std::optional<Size>(Size{frame.width, frame.height}));
}

}  // namespace lumora::windowmanagement
