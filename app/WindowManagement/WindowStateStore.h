#pragma once

// The character window's view mode and remembered sizes, kept as one JSON
// record in the user defaults under "LumoraDesktop.WindowState", e.g.
// {"currentMode":"pip","perModeSizes":{"pip":[240,360]},"lastNonNativeFullscreenMode":"transparent"}.
// The view-mode surface owns the only store. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "WindowManagement/ViewMode.h"

namespace lumora::platform {
class UserDefaults;
}

namespace lumora::windowmanagement {

inline constexpr std::string_view kWindowStateDefaultsKey = "LumoraDesktop.WindowState";

struct PersistedSizes {
    std::optional<windowsystem::Size> transparent;
    // sPip and pip share this slot.
    std::optional<windowsystem::Size> pip;
    std::optional<windowsystem::Size> scene;
    // Recorded when a live resize ends in holographic; placement never reads it.
    std::optional<windowsystem::Size> holographic;
    bool operator==(const PersistedSizes&) const = default;
};

struct WindowState {
    ViewMode currentMode = ViewMode::transparent;
    PersistedSizes perModeSizes;
    // Where leaving holographic returns to.
    std::optional<ViewMode> lastNonNativeFullscreenMode;
    bool operator==(const WindowState&) const = default;
};

// Compact JSON, absent values left out.
std::string encodeWindowState(const WindowState& state);
// Throws platform::DecodingError for anything but a record as above; keys in
// any order, unknown keys and size elements after the second ignored.
WindowState decodeWindowState(std::span<const std::uint8_t> bytes);

class WindowStateStore {
public:
    explicit WindowStateStore(std::shared_ptr<platform::UserDefaults> defaults);

    // None when nothing is stored or it does not decode (warned once per
    // store, without the contents); the stored value stays until save.
    std::optional<WindowState> load();
    void save(const WindowState& state);

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    bool warned_ = false;
};

}  // namespace lumora::windowmanagement
