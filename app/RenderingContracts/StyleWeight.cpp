/*
 * Hashes a style weight consistently with its equality, and converts it to and from JSON.
 */
#include "RenderingContracts/StyleWeight.h"

#include <bit>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::renderingcontracts {

std::size_t StyleWeight::hashValue() const noexcept {
    // Negative zero equals zero but has a different sign bit, so without this step two equal
    // values could hash differently.
    const float normalized = weight == 0.0f ? 0.0f : weight;
    const std::uint64_t bits = std::bit_cast<std::uint32_t>(normalized);
    // The style fills the upper 32 bits and the weight the lower: style 1 with weight 0.5 gives
    // 0x000000013F000000.
    const std::uint64_t combined = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(style)) << 32) | bits;
    return std::hash<std::uint64_t>{}(combined);
}

namespace {
// One body serves both JSON types, which are distinct instantiations of the library's template.
template <class Json>
void write(Json& json, const StyleWeight& value) {
    json = Json::object();
    json["style"] = value.style;
    json["weight"] = value.weight;
}
}  // namespace

void to_json(nlohmann::json& json, const StyleWeight& value) { write(json, value); }
void to_json(nlohmann::ordered_json& json, const StyleWeight& value) { write(json, value); }

void from_json(const nlohmann::json& json, StyleWeight& value) {
    value.style = platform::decodeField<std::int32_t>(json, "style");
    value.weight = platform::decodeField<float>(json, "weight");
}

}  // namespace lumora::renderingcontracts
