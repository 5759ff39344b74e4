#pragma once

// The value of every markup attribute: the style references of the spans
// that styled a run, outer spans first. The key parameter only makes each
// attribute's value a type of its own.
//
// JSON form {"references": [{"id": 1, "key": "mark-marker"}, …]}; reading
// needs "references", ignores other members and fails with
// platform::DecodingError.

#include <cstddef>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "MarkupStyles/Theme.h"

namespace lumora::markupparser {

using Reference = markupstyles::Theme::Style::Reference;

namespace rulevalue {
nlohmann::json encode(const std::vector<Reference>& references);
std::vector<Reference> decode(const nlohmann::json& json);
std::size_t hash(const std::vector<Reference>& references) noexcept;
}  // namespace rulevalue

template <class Key>
struct RuleValue {
    std::vector<Reference> references;

    bool operator==(const RuleValue&) const = default;
};

template <class Key>
void to_json(nlohmann::json& json, const RuleValue<Key>& value) {
    json = rulevalue::encode(value.references);
}

template <class Key>
void from_json(const nlohmann::json& json, RuleValue<Key>& value) {
    value.references = rulevalue::decode(json);
}

}  // namespace lumora::markupparser

template <class Key>
struct std::hash<lumora::markupparser::RuleValue<Key>> {
    std::size_t operator()(const lumora::markupparser::RuleValue<Key>& value) const noexcept {
        return lumora::markupparser::rulevalue::hash(value.references);
    }
};
