#pragma once

// The values analytics carries as parameters and properties.
//
// `AnalyticsValue` is the plain form providers receive: text, 64-bit integer,
// double, boolean, list or map of such values. There is deliberately no null:
// an absent value is left out of its map, never sent as null.
//
// Any type with an AnalyticsValueConversion converts implicitly: texts,
// integers, floating-point numbers, booleans, vectors and sets of convertible
// elements (sent as lists, in iteration order), maps from text keys, and every
// RawTextEnum (sent as its raw text). Optionals deliberately do not convert,
// so absent payloads have to be left out by the caller.

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "Analytics/RawText.h"

namespace lumora::analytics {

class AnalyticsValue;

using AnalyticsList = std::vector<AnalyticsValue>;
using AnalyticsMap = std::map<std::string, AnalyticsValue>;
// Parameters of an event, properties of a screen view.
using AnalyticsProperties = AnalyticsMap;

// Specialise with `static AnalyticsValue convert(const T&)` to make T an analytics value.
template <class T>
struct AnalyticsValueConversion;

template <class T>
concept ConvertibleToAnalyticsValue = requires(const T& value) {
    { AnalyticsValueConversion<T>::convert(value) } -> std::same_as<AnalyticsValue>;
};

class AnalyticsValue {
public:
    using Storage = std::variant<std::string, std::int64_t, double, bool, AnalyticsList, AnalyticsMap>;

    AnalyticsValue(std::string text) : storage_(std::move(text)) {}
    AnalyticsValue(std::string_view text) : storage_(std::string(text)) {}
    AnalyticsValue(const char* text) : storage_(text ? std::string(text) : std::string()) {}
    AnalyticsValue(AnalyticsList list) : storage_(std::move(list)) {}
    AnalyticsValue(AnalyticsMap map) : storage_(std::move(map)) {}

    template <std::same_as<bool> B>
    AnalyticsValue(B flag) : storage_(static_cast<bool>(flag)) {}

    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char>)
    AnalyticsValue(I number) : storage_(toInt64(number)) {}

    template <std::floating_point F>
    AnalyticsValue(F number) : storage_(static_cast<double>(number)) {}

    // Everything else that has a conversion (containers, raw-text enumerations).
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, AnalyticsValue> &&
                 !std::is_constructible_v<Storage, T> && !std::is_arithmetic_v<std::remove_cvref_t<T>> &&
                 ConvertibleToAnalyticsValue<std::remove_cvref_t<T>>)
    AnalyticsValue(const T& value) : AnalyticsValue(AnalyticsValueConversion<std::remove_cvref_t<T>>::convert(value)) {}

    const Storage& storage() const noexcept { return storage_; }

    template <class T>
    bool is() const noexcept { return std::holds_alternative<T>(storage_); }
    // The value when it is of kind T exactly, else null.
    template <class T>
    const T* get() const noexcept { return std::get_if<T>(&storage_); }

    // The default textual form used in diagnostics: texts as they are at the
    // top level and quoted inside lists and maps, numbers in their shortest
    // decimal form, "true"/"false", "[a, b]" and "[key: value]".
    std::string description() const;

    bool operator==(const AnalyticsValue&) const = default;

private:
    template <class I>
    static std::int64_t toInt64(I number) noexcept {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
            // Clamped rather than wrapped into a negative number.
            constexpr auto max = static_cast<I>(std::numeric_limits<std::int64_t>::max());
            return static_cast<std::int64_t>(number > max ? max : number);
        } else {
            return static_cast<std::int64_t>(number);
        }
    }

    Storage storage_;
};

// The plain value of anything convertible (the identity for an AnalyticsValue).
template <class T>
    requires std::is_constructible_v<AnalyticsValue, const T&>
AnalyticsValue analyticsValue(const T& value) {
    return AnalyticsValue(value);
}

// Puts `value` under `key` only when it is present: an absent value is left
// out of the map, never sent as null.
template <class T>
    requires std::is_constructible_v<AnalyticsValue, const T&>
void insertIfPresent(AnalyticsProperties& properties, std::string key, const std::optional<T>& value) {
    if (value) properties.insert_or_assign(std::move(key), AnalyticsValue(*value));
}

template <>
struct AnalyticsValueConversion<AnalyticsValue> {
    static AnalyticsValue convert(const AnalyticsValue& value) { return value; }
};

template <>
struct AnalyticsValueConversion<std::string> {
    static AnalyticsValue convert(const std::string& value) { return AnalyticsValue(value); }
};

template <>
struct AnalyticsValueConversion<std::string_view> {
    static AnalyticsValue convert(std::string_view value) { return AnalyticsValue(value); }
};

template <>
struct AnalyticsValueConversion<bool> {
    static AnalyticsValue convert(bool value) { return AnalyticsValue(value); }
};

template <class N>
    requires(std::is_arithmetic_v<N> && !std::same_as<N, bool> && !std::same_as<N, char>)
struct AnalyticsValueConversion<N> {
    static AnalyticsValue convert(N value) { return AnalyticsValue(value); }
};

template <RawTextEnum E>
struct AnalyticsValueConversion<E> {
    static AnalyticsValue convert(E value) { return AnalyticsValue(rawText(value)); }
};

namespace detail {
template <class Range>
AnalyticsValue listOf(const Range& range) {
    AnalyticsList list;
    list.reserve(range.size());
    for (const auto& element : range) {
        list.push_back(AnalyticsValueConversion<typename Range::value_type>::convert(element));
    }
    return AnalyticsValue(std::move(list));
}

template <class Map>
AnalyticsValue mapOf(const Map& map) {
    AnalyticsMap converted;
    for (const auto& [key, element] : map) {
        converted.insert_or_assign(key, AnalyticsValueConversion<typename Map::mapped_type>::convert(element));
    }
    return AnalyticsValue(std::move(converted));
}
}  // namespace detail

template <ConvertibleToAnalyticsValue E, class A>
struct AnalyticsValueConversion<std::vector<E, A>> {
    static AnalyticsValue convert(const std::vector<E, A>& value) { return detail::listOf(value); }
};

template <ConvertibleToAnalyticsValue E, class C, class A>
struct AnalyticsValueConversion<std::set<E, C, A>> {
    static AnalyticsValue convert(const std::set<E, C, A>& value) { return detail::listOf(value); }
};

template <ConvertibleToAnalyticsValue E, class H, class Q, class A>
struct AnalyticsValueConversion<std::unordered_set<E, H, Q, A>> {
    static AnalyticsValue convert(const std::unordered_set<E, H, Q, A>& value) { return detail::listOf(value); }
};

template <ConvertibleToAnalyticsValue V, class C, class A>
struct AnalyticsValueConversion<std::map<std::string, V, C, A>> {
    static AnalyticsValue convert(const std::map<std::string, V, C, A>& value) { return detail::mapOf(value); }
};

template <ConvertibleToAnalyticsValue V, class H, class Q, class A>
struct AnalyticsValueConversion<std::unordered_map<std::string, V, H, Q, A>> {
    static AnalyticsValue convert(const std::unordered_map<std::string, V, H, Q, A>& value) {
        return detail::mapOf(value);
    }
};

}  // namespace lumora::analytics
