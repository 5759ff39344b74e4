/*
 * Computes the toggle button's look and the mode a press leads to from the arguments alone,
 * keeping no state.
 */
#include "WindowManagement/FullscreenToggle.h"

namespace lumora::windowmanagement::fullscreentoggle {

ButtonLook buttonLook(ViewMode mode, bool pointerInWindow, bool hovered) noexcept {
    const bool inFullscreen = mode == ViewMode::sceneFullscreen;
    // Windowed scene shows it only under the pointer; scene full screen always.
    const bool shown = isSceneKind(mode) && (pointerInWindow || inFullscreen);
    // In the windowed scene with the pointer inside, opacity is 0.3, or 1.0 once the button itself
    // is hovered; a hidden button gets 0.0 even if hovered.
    return {shown, shown ? (hovered ? 1.0 : 0.3) : 0.0,
            inFullscreen ? "arrow.down.right.and.arrow.up.left" : "arrow.up.left.and.arrow.down.right",
            inFullscreen ? "Exit full screen" : "Full screen"};
}

ViewMode pressTarget(ViewMode mode) noexcept {
    return mode == ViewMode::sceneFullscreen ? ViewMode::scene : ViewMode::sceneFullscreen;
}

}  // namespace lumora::windowmanagement::fullscreentoggle
