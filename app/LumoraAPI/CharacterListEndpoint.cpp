#include "LumoraAPI/CharacterListEndpoint.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/JSONCoding.h"

namespace lumora::lumoraapi {
using nlohmann::json;

namespace {

const fernhollowlogger::Logger& characterListLogger() {
    static const fernhollowlogger::Logger log("CharacterList");
    return log;
}

// One roster element: a character, or nothing when the element is malformed.
struct FailableCharacter {
    std::optional<Character> value;
};

void from_json(const json& in, FailableCharacter& element) {
    try {
        element.value = platform::decodeValue<Character>(in);
    } catch (const platform::DecodingError& error) {
        const std::string description = error.what();
        characterListLogger().warning([&] { return "Skipping malformed character: " + fernhollowlogger::untrusted(description); });
        element.value = std::nullopt;
    }
}

}  // namespace

void to_json(json& out, const CharacterListRequest& value) {
    out = json::object();
    out["buildNumber"] = value.buildNumber;
    out["modelVersion"] = value.modelVersion;
}

void from_json(const json& in, CharacterListResponse& value) {
    using platform::DecodingError;
    if (!in.is_object()) platform::jsoncoding::throwTypeMismatch(in, "an object");
    const auto member = in.find("characters");
    if (member == in.end()) {
        throw DecodingError(DecodingError::Kind::keyNotFound, "characters", "No value associated with key \"characters\"");
    }
    if (member->is_null()) {
        throw DecodingError(DecodingError::Kind::valueNotFound, "characters", "Expected a value but found null");
    }
    if (!member->is_array()) throw platform::jsoncoding::typeMismatch(*member, "an array").nested("characters");
    value.characters.clear();
    for (const json& element : *member) {
        FailableCharacter failable;
        from_json(element, failable);
        if (failable.value) value.characters.push_back(std::move(*failable.value));
    }
}

}  // namespace lumora::lumoraapi
