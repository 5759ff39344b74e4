// Apart from the bindings so that the stored-hotkey fuzzer compiles the coder
// alone, without the installer and the event monitor below it.
#include "Hotkeys/HotkeyBindings.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "Foundation/UntrustedJSON.h"

namespace lumora::hotkeys {

// Writes an object with a single outer key, because from_json refuses none or both.
void to_json(nlohmann::json& json, const HotkeyBindings::Stored& stored) {
    if (stored.binding) {
        json = {{"binding", {{"_0", *stored.binding}}}};
    } else {
        // The empty object is spelled out: plain braces would become a JSON null, which from_json
        // rejects for "disabled".
        json = {{"disabled", nlohmann::json::object()}};
    }
}

void from_json(const nlohmann::json& json, HotkeyBindings::Stored& stored) {
    if (!json.is_object()) platform::jsoncoding::throwTypeMismatch(json, "an object");
    const auto binding = json.find("binding");
    const auto disabled = json.find("disabled");
    // The two tests are equal when neither key is there or when both are, so either case throws.
    // Past this check exactly one of the iterators may be dereferenced.
    if ((binding == json.end()) == (disabled == json.end())) {
        throw platform::DecodingError(platform::DecodingError::Kind::typeMismatch, "",
                                      "Invalid number of keys found, expected one.");
    }
    if (binding != json.end()) {
        try {
            stored = HotkeyBindings::Stored::of(platform::decodeField<HotkeyBinding>(*binding, "_0"));
        } catch (const platform::DecodingError& error) {
            throw error.nested("binding");
        }
    } else {
        if (!disabled->is_object()) throw platform::jsoncoding::typeMismatch(*disabled, "an object").nested("disabled");
        stored = HotkeyBindings::Stored::disabled();
    }
}

std::string HotkeyBindings::encodeStored(const Stored& stored) { return platform::encodeJSONText(nlohmann::json(stored)); }

HotkeyBindings::Stored HotkeyBindings::decodeStored(std::span<const std::uint8_t> bytes) {
    const auto json = platform::parseUntrustedJSON(bytes);
    try {
        // A bare binding such as {"modifierOnly":{"_0":"fn"}} has neither outer key, so this
        // decode throws and the one in the handler reads it. When both fail, the caller gets the
        // second error. Parsing stands before the try, so text that is not JSON never reaches the
        // second attempt.
        return platform::decodeValue<Stored>(json);
    } catch (const platform::DecodingError&) {
        // The older form: the bare binding.
        return Stored::of(platform::decodeValue<HotkeyBinding>(json));
    }
}

}  // namespace lumora::hotkeys
