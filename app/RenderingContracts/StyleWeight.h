#pragma once

// One style of a motion-generation style mix and its share.

#include <cstddef>
#include <cstdint>
#include <functional>

#include <nlohmann/json_fwd.hpp>

namespace lumora::renderingcontracts {

struct StyleWeight {
    std::int32_t style = 0;
    float weight = 0;

    // Plain float comparison: 0 equals -0, and NaN equals nothing.
    bool operator==(const StyleWeight&) const = default;

    // The style and the bit pattern of the weight, with both zeros hashed
    // alike so that equal values hash equally.
    std::size_t hashValue() const noexcept;
};

// {"style": n, "weight": x}, in this order; both keys required, "style" within 32 bits.
void to_json(nlohmann::json& json, const StyleWeight& value);
void to_json(nlohmann::ordered_json& json, const StyleWeight& value);
void from_json(const nlohmann::json& json, StyleWeight& value);

}  // namespace lumora::renderingcontracts

template <>
struct std::hash<lumora::renderingcontracts::StyleWeight> {
    std::size_t operator()(const lumora::renderingcontracts::StyleWeight& value) const noexcept {
        return value.hashValue();
    }
};
