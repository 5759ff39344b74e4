#pragma once

// Strict decoding of JSON records, with errors that say what was wrong and
// where. Records write their own `from_json` with `decodeField` /
// `decodeOptionalField`.
//
// One error contract: whatever is wrong with the input reaches the caller as
// a `DecodingError` with a readable text, also when a record's own reader
// threw nlohmann's exceptions or another std::exception. Only running out of
// memory (std::bad_alloc) passes as itself, since it says nothing about the
// input; callers that skip or replace bad input catch DecodingError alone.
//
// Rules: keys match exactly; unknown keys are ignored; an optional field that
// is absent or null reads as absent; integers must be integral and in range
// (1.0 reads as 1, 1.5 and 2^40 into a 32-bit field do not); texts must be
// strings, flags booleans. Encoding leaves absent optionals out (never null).

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumora::platform {

class DecodingError : public std::runtime_error {
public:
    enum class Kind {
        dataCorrupted,  // not JSON, or a value that breaks the record's rules
        keyNotFound,    // a required key is missing
        typeMismatch,   // a value of the wrong JSON type
        valueNotFound,  // null where a value is required
    };

    // `codingPath` is the dotted path to the value ("user.id", "bots[2].status"),
    // empty at the top level.
    DecodingError(Kind kind, std::string codingPath, std::string detail);

    Kind kind() const noexcept { return kind_; }
    const std::string& codingPath() const noexcept { return codingPath_; }
    const std::string& detail() const noexcept { return detail_; }

    // The same error one level further down: `component` is a key or "[n]".
    DecodingError nested(std::string_view component) const;

private:
    Kind kind_;
    std::string codingPath_;
    std::string detail_;
};

const char* toString(DecodingError::Kind kind) noexcept;

namespace jsoncoding {

[[noreturn]] void throwTypeMismatch(const nlohmann::json& json, const char* expected);
// The error for a value of the wrong JSON type.
DecodingError typeMismatch(const nlohmann::json& json, const char* expected);
// Rethrows the exception in flight as a DecodingError nested under
// `component` when one is given: a DecodingError passed on, nlohmann's errors
// and other std::exceptions mapped, std::bad_alloc and exceptions that are no
// std::exception rethrown unchanged.
[[noreturn]] void rethrowAsDecodingError(std::string_view component);
const char* typeName(const nlohmann::json& json) noexcept;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

}  // namespace jsoncoding

// Decodes one value of type T from `json` with the rules above. Records are
// read with their ADL `from_json(const json&, T&)`.
template <class T>
T decodeValue(const nlohmann::json& json) {
    using namespace jsoncoding;
    if constexpr (IsOptional<T>::value) {
        if (json.is_null()) return std::nullopt;
        return decodeValue<typename T::value_type>(json);
    } else {
        if (json.is_null()) throw DecodingError(DecodingError::Kind::valueNotFound, "", "Expected a value but found null");
        if constexpr (std::is_same_v<T, bool>) {
            if (!json.is_boolean()) throwTypeMismatch(json, "a boolean");
            return json.get<bool>();
        } else if constexpr (std::is_integral_v<T>) {
            if (json.is_number_integer()) {
                if (json.is_number_unsigned()) {
                    const auto value = json.get<std::uint64_t>();
                    if (value <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(value);
                } else {
                    const auto value = json.get<std::int64_t>();
                    if (std::cmp_greater_equal(value, std::numeric_limits<T>::min()) &&
                        std::cmp_less_equal(value, std::numeric_limits<T>::max())) {
                        return static_cast<T>(value);
                    }
                }
            } else if (json.is_number_float()) {
                const double value = json.get<double>();
                // Exactly integral and inside T. Both bounds are exact doubles:
                // min() is 0 or a negative power of two, 2^digits is max() + 1.
                if (std::isfinite(value) && std::trunc(value) == value &&
                    value >= static_cast<double>(std::numeric_limits<T>::min()) &&
                    value < std::ldexp(1.0, std::numeric_limits<T>::digits)) {
                    return static_cast<T>(value);
                }
            } else {
                throwTypeMismatch(json, "an integer");
            }
            throw DecodingError(DecodingError::Kind::dataCorrupted, "",
                                "Number " + json.dump() + " does not fit the expected integer type");
        } else if constexpr (std::is_floating_point_v<T>) {
            if (!json.is_number()) throwTypeMismatch(json, "a number");
            const double value = json.get<double>();
            if constexpr (sizeof(T) < sizeof(double)) {
                if (std::fabs(value) > static_cast<double>(std::numeric_limits<T>::max())) {
                    throw DecodingError(DecodingError::Kind::dataCorrupted, "",
                                        "Number " + json.dump() + " does not fit the expected type");
                }
            }
            return static_cast<T>(value);
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (!json.is_string()) throwTypeMismatch(json, "a string");
            return json.get<std::string>();
        } else if constexpr (IsVector<T>::value) {
            if (!json.is_array()) throwTypeMismatch(json, "an array");
            T result;
            result.reserve(json.size());
            for (std::size_t i = 0; i < json.size(); ++i) {
                try {
                    result.push_back(decodeValue<typename T::value_type>(json[i]));
                } catch (...) {
                    rethrowAsDecodingError("[" + std::to_string(i) + "]");
                }
            }
            return result;
        } else {
            try {
                T value{};
                from_json(json, value);
                return value;
            } catch (...) {
                rethrowAsDecodingError({});
            }
        }
    }
}

// The required member `key` of the object `json`.
template <class T>
T decodeField(const nlohmann::json& json, std::string_view key) {
    if (!json.is_object()) jsoncoding::throwTypeMismatch(json, "an object");
    const auto member = json.find(key);
    if (member == json.end()) {
        throw DecodingError(DecodingError::Kind::keyNotFound, std::string(key),
                            "No value associated with key \"" + std::string(key) + "\"");
    }
    try {
        return decodeValue<T>(*member);
    } catch (...) {
        jsoncoding::rethrowAsDecodingError(key);
    }
}

// The optional member `key`: absent when missing or null.
template <class T>
std::optional<T> decodeOptionalField(const nlohmann::json& json, std::string_view key) {
    if (!json.is_object()) jsoncoding::throwTypeMismatch(json, "an object");
    const auto member = json.find(key);
    if (member == json.end() || member->is_null()) return std::nullopt;
    try {
        return decodeValue<T>(*member);
    } catch (...) {
        jsoncoding::rethrowAsDecodingError(key);
    }
}

// Writes `value` under `key` only when present (in a json or an ordered_json).
template <class Json, class T>
void encodeOptionalField(Json& json, std::string_view key, const std::optional<T>& value) {
    if (value) json[std::string(key)] = *value;
}

// A value that has no JSON form: a float that is not finite. JSON writers of
// this tree refuse it as a whole rather than writing null in its place.
class JSONEncodingError : public std::invalid_argument {
public:
    explicit JSONEncodingError(const std::string& detail) : std::invalid_argument(detail) {}
};

// The compact text of `json` as the platform encoder writes it: "/" escaped
// as "\/", invalid UTF-8 replaced by U+FFFD, and a non-finite number anywhere
// throwing JSONEncodingError (nothing is returned). A json object's members
// come out sorted by key; an ordered_json keeps them in the order they were
// written, for records whose readers expect their declared order.
std::string encodeJSONText(const nlohmann::json& json);
std::string encodeJSONText(const nlohmann::ordered_json& json);

namespace jsoncoding {
// The one call of nlohmann's parser: `bytes` as one whole document, read with
// `callback` when one is given. A NUL byte anywhere is refused before
// parsing: valid JSON never holds one (inside strings it must be escaped),
// and the parser would take it for the end of the input and ignore the rest.
nlohmann::json parseDocument(std::span<const std::uint8_t> bytes, const nlohmann::json::parser_callback_t& callback);
}  // namespace jsoncoding

// Parses `bytes` as one JSON document. Anything that is not exactly one
// document (an empty body, trailing bytes, a NUL byte) is a DecodingError
// (dataCorrupted). Text from outside the process goes through
// parseUntrustedJSON instead, which also bounds the nesting.
nlohmann::json parseJSON(std::span<const std::uint8_t> bytes);
nlohmann::json parseJSON(std::string_view text);

template <class T>
T decodeJSON(std::span<const std::uint8_t> bytes) {
    return decodeValue<T>(parseJSON(bytes));
}

}  // namespace lumora::platform
