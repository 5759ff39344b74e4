#pragma once

#include <nlohmann/json.hpp>

#include "Analytics/RawText.h"

namespace lumora::analytics {

// The user's answer to a permission prompt; sent and encoded as its raw text.
enum class PermissionResult { granted, denied };

template <>
struct RawTextTable<PermissionResult> {
    static constexpr RawTextCase<PermissionResult> cases[] = {
        {PermissionResult::granted, "granted"},
        {PermissionResult::denied, "denied"},
    };
};

inline void to_json(nlohmann::json& json, PermissionResult value) { rawTextToJson(json, value); }
inline void from_json(const nlohmann::json& json, PermissionResult& value) { rawTextFromJson(json, value); }

}  // namespace lumora::analytics
