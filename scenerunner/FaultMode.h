#pragma once

// Ways the stand-in renderer can misbehave on purpose, chosen by the variable
// LUMORA_SCENERUNNER_FAULT, so the host's handling of a faulty renderer can be
// tested against a real process.

#include <optional>
#include <string_view>

namespace lumora::scenerunner {

enum class FaultMode {
    wrongVersion,    // "wrong-version": announces protocol 20
    neverReady,      // "never-ready": says hello but never reports ready
    ignoreQuit,      // "ignore-quit": keeps running after quit
    ignoreUnload,    // "ignore-unload": never answers unloadCharacter
    closeChannel,    // "close-channel": closes its socket after hello and keeps running
    exitEarly,       // "exit": exits with status 3 after hello
    badFrames,       // "bad-frames": sends an undecodable frame after hello
    readyFirst,      // "ready-first": reports ready before hello, then never again
    slowDownload,    // "slow-download": a load reports download progress 0 to 1 in steps of 0.1 every 200 ms, then ready
    loadFails,       // "load-fails": a load ends failed with a message
    foreignLayer,    // "foreign-layer": announces another client's window as its layer
    clickThroughFlood,  // "click-through-flood": sends thousands of click-through changes after ready
};

// None for an absent, empty or unknown value.
std::optional<FaultMode> faultModeFromText(std::string_view text);

}  // namespace lumora::scenerunner
