#pragma once

// Where the load of a character scene stands, as the rendering engine manager
// publishes it: requested, downloading with its progress, being prepared,
// ready, failed with the engine's message, or nothing requested.

#include <optional>
#include <string>

namespace lumora::sdk {

struct CharacterLoadPhase {
    enum class Kind { checking, downloading, processing, ready, failed, idle };

    Kind kind = Kind::idle;
    std::string sceneId;       // empty for idle
    float progress = 0;        // downloading only: 0 ≤ progress < 1
    std::string errorMessage;  // failed only

    static CharacterLoadPhase checking(std::string sceneId) { return {Kind::checking, std::move(sceneId), 0, {}}; }
    static CharacterLoadPhase downloading(std::string sceneId, float progress) {
        return {Kind::downloading, std::move(sceneId), progress, {}};
    }
    static CharacterLoadPhase processing(std::string sceneId) { return {Kind::processing, std::move(sceneId), 0, {}}; }
    static CharacterLoadPhase ready(std::string sceneId) { return {Kind::ready, std::move(sceneId), 0, {}}; }
    static CharacterLoadPhase failed(std::string sceneId, std::string errorMessage) {
        return {Kind::failed, std::move(sceneId), 0, std::move(errorMessage)};
    }
    static CharacterLoadPhase idle() { return {}; }

    // The scene the phase is about; none for idle.
    std::optional<std::string> scene() const {
        if (kind == Kind::idle) return std::nullopt;
        return sceneId;
    }

    bool operator==(const CharacterLoadPhase&) const = default;
};

const char* toString(CharacterLoadPhase::Kind kind) noexcept;
// "downloading(7, 0.5)", for logs and test messages.
std::string describe(const CharacterLoadPhase& phase);

}  // namespace lumora::sdk
