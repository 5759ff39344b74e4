/*
 * Turns the text of a fault setting into its mode by a linear search through a fixed table.
 */
#include "FaultMode.h"

namespace lumora::scenerunner {

std::optional<FaultMode> faultModeFromText(std::string_view text) {
    struct Entry {
        std::string_view name;
        FaultMode mode;
    };
    // A mode missing from this table cannot be chosen by text.
    static constexpr Entry entries[] = {
        {"wrong-version", FaultMode::wrongVersion}, {"never-ready", FaultMode::neverReady},
        {"ignore-quit", FaultMode::ignoreQuit},     {"ignore-unload", FaultMode::ignoreUnload},
        {"close-channel", FaultMode::closeChannel}, {"exit", FaultMode::exitEarly},
        {"bad-frames", FaultMode::badFrames},       {"ready-first", FaultMode::readyFirst},
        {"slow-download", FaultMode::slowDownload}, {"load-fails", FaultMode::loadFails},
        {"foreign-layer", FaultMode::foreignLayer}, {"click-through-flood", FaultMode::clickThroughFlood},
    };
    for (const auto& entry : entries) {
        // The whole text must match, case included: "Exit" or "exit " gives no mode, as does empty
        // text.
        if (entry.name == text) return entry.mode;
    }
    return std::nullopt;
}

}  // namespace lumora::scenerunner
