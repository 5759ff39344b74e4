#pragma once

// Everything the application tells the conversation service on its own
// initiative: a message type and a flat JSON object that is, on its own, the
// whole wire message (the object carries "type" too, except for the bio
// confirmation, which connections recognise by `type`).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumora::socket {

struct ClientMessage {
    std::string type;
    nlohmann::json payload = nlohmann::json::object();

    // Copies `payload` and sets its "type" to `type`, replacing any there.
    ClientMessage(std::string type, nlohmann::json payload);

    // The compact JSON text of `payload`.
    std::vector<std::uint8_t> jsonData() const;

    static ClientMessage callStart();
    static ClientMessage callStart(const std::string& callId);
    static ClientMessage callStarting();
    static ClientMessage callStop();
    static ClientMessage callDidEnterBackground();
    static ClientMessage callDidEnterForeground();
    static ClientMessage sessionStart();
    static ClientMessage sessionStart(const std::string& sessionId);
    static ClientMessage sessionPause();
    static ClientMessage sessionResume();
    static ClientMessage sessionStop();
    static ClientMessage ping();
    static ClientMessage responseCancel();
    static ClientMessage muteStart();
    static ClientMessage muteStop();
    static ClientMessage typingStart();
    static ClientMessage typingStop();
    static ClientMessage pttStart();
    static ClientMessage pttStop();
    static ClientMessage suggestions();
    static ClientMessage characterSpeechStart(const std::string& speechId);
    static ClientMessage characterSpeechStop(const std::string& speechId, std::optional<std::int64_t> playedMs);
    // The older form, keyed "speech_id".
    static ClientMessage characterSpeechStop(const std::string& speechId);
    static ClientMessage characterSpeechDone(const std::string& speechId);
    static ClientMessage conversationItemCreate(const std::string& text,
                                                const std::optional<std::string>& sequenceUid = std::nullopt,
                                                const std::vector<std::string>& files = {}, bool isCommand = false);
    static ClientMessage conversationItemTruncate(const std::string& itemId, std::int64_t audioEndMs);
    static ClientMessage animationStarted(const std::string& action);
    static ClientMessage animationFinished(const std::string& action);
    // Built directly: its payload holds no "type".
    static ClientMessage onboardingBioConfirm(const std::string& stepId, const std::optional<std::string>& editedFact);

private:
    struct Raw {};
    ClientMessage(Raw, std::string type, nlohmann::json payload);
};

}  // namespace lumora::socket
