#include "WindowSystem/WindowLevels.h"

#include <algorithm>

namespace lumora::windowsystem {

LevelHints hintsForLevel(int level, bool takesInput) noexcept {
    if (level >= windowlevel::screenSaver) return {X11Stacking::overrideRedirect, false, !takesInput};
    // A pop-up that never takes input (tooltip, cursor hint) must not be
    // managed: the window manager would give it focus and a place in the stack.
    if (level >= windowlevel::popUpMenu && !takesInput) return {X11Stacking::overrideRedirect, false, true};
    if (level >= windowlevel::screensaverMode && level < windowlevel::panel)
        return {X11Stacking::managedAbove, true, !takesInput};
    if (level >= windowlevel::floating) return {X11Stacking::managedAbove, false, !takesInput};
    return {X11Stacking::managedNormal, false, !takesInput};
}

CollectionHints hintsForCollection(std::uint32_t behavior) noexcept {
    CollectionHints hints;
    if (behavior & collectionbehavior::canJoinAllSpaces) {
        hints.sticky = true;
        hints.desktop = allDesktops;
    }
    hints.keptAboveFullScreen = (behavior & collectionbehavior::fullScreenAuxiliary) != 0;
    return hints;
}

std::vector<std::uint32_t> restackOrder(std::span<const StackedWindow> windows) {
    // A full-screen auxiliary window rides at least just above the
    // screensaver-mode level, so a full-screen character window never hides it.
    const auto effectiveLevel = [](const StackedWindow& window) {
        return window.keptAboveFullScreen ? std::max(window.level, windowlevel::screensaverMode + 1) : window.level;
    };
    // Ties keep the given order; std::stable_sort is avoided for its deprecated temporary buffer.
    std::vector<std::size_t> order(windows.size());
    for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
        const int levelA = effectiveLevel(windows[a]);
        const int levelB = effectiveLevel(windows[b]);
        return levelA != levelB ? levelA < levelB : a < b;
    });
    std::vector<std::uint32_t> ids;
    ids.reserve(order.size());
    for (const auto index : order) ids.push_back(windows[index].id);
    return ids;
}

}  // namespace lumora::windowsystem
