/*
 * Builds outgoing messages, each a type string plus the JSON object that goes on the wire. Most
 * factories hand their fields to the public constructor, which stamps "type" into the payload, so
 * they don't write that key themselves; the bio confirmation goes through the Raw constructor and
 * skips the stamp. Messages share no state, and turning one into bytes is a separate step,
 * jsonData().
 */
#include "Socket/ClientMessage.h"

namespace lumora::socket {

using nlohmann::json;

// The parameters shadow the members and have already been moved from, so the body must go through
// this->. A payload that isn't an object is swapped for an empty one first, since a string key
// can't be set on an array or a number: type "ping" with payload 5 becomes {"type":"ping"}.
ClientMessage::ClientMessage(std::string type, json payload) : type(std::move(type)), payload(std::move(payload)) {
    if (!this->payload.is_object()) this->payload = json::object();
    this->payload["type"] = this->type;
}

// Stores both parts untouched, with no object check and no added key. Raw is a private type, which
// keeps this route to the class's own factories.
ClientMessage::ClientMessage(Raw, std::string type, json payload) : type(std::move(type)), payload(std::move(payload)) {}

// dump() with no arguments throws on strings that aren't valid UTF-8, so such text fails here and
// not when the message is built.
std::vector<std::uint8_t> ClientMessage::jsonData() const {
    const auto text = payload.dump();
    return {text.begin(), text.end()};
}

namespace {
ClientMessage bare(const char* type) { return ClientMessage(type, json::object()); }
}  // namespace

ClientMessage ClientMessage::callStart() { return bare("call.start"); }
ClientMessage ClientMessage::callStart(const std::string& callId) {
    return ClientMessage("call.start", {{"call_id", callId}});
}
ClientMessage ClientMessage::callStarting() { return bare("call.starting"); }
ClientMessage ClientMessage::callStop() { return bare("call.stop"); }
ClientMessage ClientMessage::callDidEnterBackground() { return bare("call.did_enter_background"); }
ClientMessage ClientMessage::callDidEnterForeground() { return bare("call.did_enter_foreground"); }
ClientMessage ClientMessage::sessionStart() { return bare("session.start"); }
ClientMessage ClientMessage::sessionStart(const std::string& sessionId) {
    return ClientMessage("session.start", {{"session_id", sessionId}});
}
ClientMessage ClientMessage::sessionPause() { return bare("session.pause"); }
ClientMessage ClientMessage::sessionResume() { return bare("session.resume"); }
ClientMessage ClientMessage::sessionStop() { return bare("session.stop"); }
ClientMessage ClientMessage::ping() { return bare("ping"); }
ClientMessage ClientMessage::responseCancel() { return bare("response.cancel"); }
ClientMessage ClientMessage::muteStart() { return bare("mute.start"); }
ClientMessage ClientMessage::muteStop() { return bare("mute.stop"); }
ClientMessage ClientMessage::typingStart() { return bare("typing.start"); }
ClientMessage ClientMessage::typingStop() { return bare("typing.stop"); }
ClientMessage ClientMessage::pttStart() { return bare("ptt.start"); }
ClientMessage ClientMessage::pttStop() { return bare("ptt.stop"); }
ClientMessage ClientMessage::suggestions() { return bare("suggestions"); }

ClientMessage ClientMessage::characterSpeechStart(const std::string& speechId) {
    return ClientMessage("character.speech.start", {{"speechId", speechId}});
}

ClientMessage ClientMessage::characterSpeechStop(const std::string& speechId, std::optional<std::int64_t> playedMs) {
    json object = {{"speechId", speechId}};
    // An absent value leaves the key out instead of sending null; 0 is a value and is sent.
    if (playedMs) object["playedMs"] = *playedMs;
    return ClientMessage("character.speech.stop", std::move(object));
}

// Picked when the second argument is left out, because playedMs has no default; passing
// std::nullopt selects the other overload and its "speechId" key.
ClientMessage ClientMessage::characterSpeechStop(const std::string& speechId) {
    return ClientMessage("character.speech.stop", {{"speech_id", speechId}});
}

ClientMessage ClientMessage::characterSpeechDone(const std::string& speechId) {
    return ClientMessage("character.speech.done", {{"speechId", speechId}});
}

ClientMessage ClientMessage::conversationItemCreate(const std::string& text, const std::optional<std::string>& sequenceUid,
                                                    const std::vector<std::string>& files, bool isCommand) {
    // sequence_uid is present in either case, null when there is none, while files is added only
    // when non-empty. Wrapping both branches in json gives the conditional one common type.
    json object = {{"text", text}, {"sequence_uid", sequenceUid ? json(*sequenceUid) : json(nullptr)}};
    if (!files.empty()) object["files"] = files;
    return ClientMessage(isCommand ? "conversation_command_item.create" : "conversation_item.create", std::move(object));
}

ClientMessage ClientMessage::conversationItemTruncate(const std::string& itemId, std::int64_t audioEndMs) {
    return ClientMessage("conversation.item.truncate",
                         {{"item_id", itemId}, {"content_index", 0}, {"audio_end_ms", audioEndMs}});
}

ClientMessage ClientMessage::animationStarted(const std::string& action) {
    // The action sits one level down: "wave" gives
    // {"data":{"action":"wave"},"type":"animation.started"}.
    return ClientMessage("animation.started", {{"data", {{"action", action}}}});
}

ClientMessage ClientMessage::animationFinished(const std::string& action) {
    return ClientMessage("animation.finished", {{"data", {{"action", action}}}});
}

ClientMessage ClientMessage::onboardingBioConfirm(const std::string& stepId, const std::optional<std::string>& editedFact) {
    // Holds at most one entry: the edit "likes tea" gives edited true and ["likes tea"], no edit
    // gives false and [].
    json facts = json::array();
    if (editedFact) facts.push_back(*editedFact);
    return ClientMessage(Raw{}, "onboarding.bio_confirm",
                         {{"stepId", stepId}, {"edited", editedFact.has_value()}, {"facts", std::move(facts)}});
}

}  // namespace lumora::socket
