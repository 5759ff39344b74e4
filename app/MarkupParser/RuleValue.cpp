/*
 * Converts a reference list to and from its JSON object and hashes it; the RuleValue templates
 * forward here for every key, so their header needs only the JSON library's forward declarations.
 */
#include "MarkupParser/RuleValue.h"

#include <nlohmann/json.hpp>

#include "Foundation/Hashing.h"
#include "Foundation/JSONCoding.h"

namespace lumora::markupparser::rulevalue {

nlohmann::json encode(const std::vector<Reference>& references) {
    nlohmann::json json = nlohmann::json::object();
    json["references"] = references;
    return json;
}

std::vector<Reference> decode(const nlohmann::json& json) {
    return platform::decodeField<std::vector<Reference>>(json, "references");
}

std::size_t hash(const std::vector<Reference>& references) noexcept {
    std::size_t seed = 0;
    platform::hashCombine(seed, references);
    return seed;
}

}  // namespace lumora::markupparser::rulevalue
