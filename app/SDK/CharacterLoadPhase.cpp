/*
 * Turns a load phase into text for logs: `toString` names the kind alone, and `describe` adds the
 * scene and whatever detail the kind carries, falling back on `toString` for kinds without any.
 */
#include "SDK/CharacterLoadPhase.h"

#include <fmt/format.h>

namespace lumora::sdk {

const char* toString(CharacterLoadPhase::Kind kind) noexcept {
    switch (kind) {
    case CharacterLoadPhase::Kind::checking: return "checking";
    case CharacterLoadPhase::Kind::downloading: return "downloading";
    case CharacterLoadPhase::Kind::processing: return "processing";
    case CharacterLoadPhase::Kind::ready: return "ready";
    case CharacterLoadPhase::Kind::failed: return "failed";
    case CharacterLoadPhase::Kind::idle: return "idle";
    }
    // Reached only by a value outside the enumerators, which can come from a cast.
    return "idle";
}

std::string describe(const CharacterLoadPhase& phase) {
    switch (phase.kind) {
    case CharacterLoadPhase::Kind::idle: return "idle";
    case CharacterLoadPhase::Kind::downloading: return fmt::format("downloading({}, {})", phase.sceneId, phase.progress);
    case CharacterLoadPhase::Kind::failed: return fmt::format("failed({}, {})", phase.sceneId, phase.errorMessage);
    // Covers checking, processing and ready, which carry just a scene: a ready scene 7 gives
    // "ready(7)".
    default: return fmt::format("{}({})", toString(phase.kind), phase.sceneId);
    }
}

}  // namespace lumora::sdk
