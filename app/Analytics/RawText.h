#pragma once

// Enumerations whose cases travel as fixed texts (analytics vocabularies).
// An enumeration opts in by specialising RawTextTable with its cases:
//
//     template <> struct RawTextTable<PermissionResult> {
//         static constexpr RawTextCase<PermissionResult> cases[] = {
//             {PermissionResult::granted, "granted"}, {PermissionResult::denied, "denied"}};
//     };
//
// It then converts to and from text, and is an AnalyticsValue sent as its text.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumora::analytics {

template <class E>
struct RawTextCase {
    E value;
    std::string_view text;
};

template <class E>
struct RawTextTable;

template <class E>
concept RawTextEnum = std::is_enum_v<E> && requires {
    { RawTextTable<E>::cases[0].value } -> std::convertible_to<E>;
    { RawTextTable<E>::cases[0].text } -> std::convertible_to<std::string_view>;
};

// The case's text; empty for a value outside the enumeration.
template <RawTextEnum E>
constexpr std::string_view rawText(E value) noexcept {
    for (const auto& entry : RawTextTable<E>::cases) {
        if (entry.value == value) return entry.text;
    }
    return {};
}

// The case with exactly this text, if any.
template <RawTextEnum E>
constexpr std::optional<E> fromRawText(std::string_view text) noexcept {
    for (const auto& entry : RawTextTable<E>::cases) {
        if (entry.text == text) return entry.value;
    }
    return std::nullopt;
}

// JSON encoding as the raw text, for the enumerations that are stored or sent
// encoded; their own to_json/from_json call these. Decoding anything but one
// of the texts throws nlohmann::json::type_error like any other mismatch.
template <RawTextEnum E>
void rawTextToJson(nlohmann::json& json, E value) {
    json = std::string(rawText(value));
}

template <RawTextEnum E>
void rawTextFromJson(const nlohmann::json& json, E& value) {
    if (!json.is_string()) {
        throw nlohmann::json::type_error::create(302, "type must be string, but is " + std::string(json.type_name()),
                                                 &json);
    }
    std::optional<E> decoded = fromRawText<E>(json.get_ref<const std::string&>());
    if (!decoded) {
        throw nlohmann::json::type_error::create(
            302, "unknown value \"" + json.get_ref<const std::string&>() + "\"", &json);
    }
    value = *decoded;
}

}  // namespace lumora::analytics
