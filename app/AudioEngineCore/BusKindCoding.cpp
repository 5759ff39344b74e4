// Apart from the engine model so that the records fuzzer compiles the bus
// kinds' coder alone, without the audio utilities below the model.
#include "AudioEngineCore/EngineModel.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::audioenginecore {

const char* toString(BusKind kind) noexcept {
    switch (kind) {
        case BusKind::input: return "input";
        case BusKind::output: return "output";
        case BusKind::process: return "process";
        case BusKind::loopback: return "loopback";
    }
    return "input";
}

std::optional<BusKind> busKindFromString(std::string_view text) noexcept {
    for (auto kind : kAllBusKinds)
        if (text == toString(kind)) return kind;
    return std::nullopt;
}

void to_json(nlohmann::json& json, BusKind kind) { json = toString(kind); }

void from_json(const nlohmann::json& json, BusKind& kind) {
    if (!json.is_string()) platform::jsoncoding::throwTypeMismatch(json, "string");
    const auto parsed = busKindFromString(json.get<std::string>());
    if (!parsed)
        throw platform::DecodingError(platform::DecodingError::Kind::dataCorrupted, "",
                                      "unknown bus kind \"" + json.get<std::string>() + "\"");
    kind = *parsed;
}

}  // namespace lumora::audioenginecore
