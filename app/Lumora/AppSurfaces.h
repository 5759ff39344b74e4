#pragma once

// The one list of the feature surfaces that the composition root appends to
// the window layer's built-in ones, in the order of every notification.

#include <memory>
#include <vector>

namespace lumora::core {
struct AppServices;
}
namespace lumora::windowmanagement {
class AppSurface;
}

namespace lumora::app {

// Onboarding, composer, side menu, diary, screen capture, camera capture,
// settings, connection status, in-conversation hints and power events, in
// that order, each once its feature exists.
std::vector<std::shared_ptr<windowmanagement::AppSurface>> featureSurfaces(const core::AppServices& services);

}  // namespace lumora::app
