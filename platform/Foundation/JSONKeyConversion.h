#pragma once

// Servers that write snake_case keys are read by records named in lower
// camel case: the keys of a document are converted once, before decoding,
// so every record reader matches one spelling ("call_id" becomes "callId";
// a key without inner underscores is left as it is).

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumora::platform {

// "audio_start_ms" -> "audioStartMs", "_private_key_" -> "_privateKey_",
// "callId" -> "callId". Inner words after the first are capitalised and the
// rest of every word is lower-cased; runs of underscores count as one.
std::string convertFromSnakeCase(std::string_view key);

// A copy of `json` with the keys of every object, at every depth, converted.
// Where two keys of one object convert to the same text, the first in key
// order wins.
nlohmann::json convertingKeysFromSnakeCase(const nlohmann::json& json);

}  // namespace lumora::platform
