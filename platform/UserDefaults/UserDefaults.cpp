/*
 * Turns stored values into the type a caller asks for. Each reader fetches its own copy through
 * the virtual object(), so the conversions are the same over any store, and then tests the kinds
 * it can convert one after another. The scalar and text readers convert between kinds, while data,
 * arrays and dictionaries are returned only when the stored kind matches exactly.
 */
#include "UserDefaults/UserDefaults.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "Foundation/Whitespace.h"

namespace lumora::platform {

namespace {

// A leading '+' is accepted, which from_chars alone does not do.
std::string_view withoutPlus(std::string_view text) {
    // "+7" becomes "7", but "+-5" and "++5" keep their plus so that from_chars rejects them;
    // stripped, "+-5" would read as -5. A lone "+" stays and fails too.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    return text;
}

template <class T>
std::optional<T> parseWhole(std::string_view text) {
    text = withoutPlus(trimmedWhitespace(text));
    if (text.empty()) return std::nullopt;
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be used up: "12abc" stops at the 'a' and gives nothing, as does a
    // number out of T's range.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Truncates towards zero; out-of-range values saturate and NaN is 0, where a
// plain cast would be undefined.
std::int64_t truncatedInteger(double value) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (std::isnan(value)) return 0;
    // The largest int64, 2^63 - 1, has no exact double, so 2^63 itself must already saturate.
    // -2^63 is exact and fits, hence the strict comparison below.
    if (value >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (value < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Folds ASCII letters of `text` only, whatever the locale; `lowerCase` must already be in lower
// case.
bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
    if (text.size() != lowerCase.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerCase[i]) return false;
    }
    return true;
}

template <class T>
std::optional<T> exactly(const UserDefaults& defaults, std::string_view key) {
    // Held in a local because get() points into it; the content is copied out before it goes.
    const auto value = defaults.object(key);
    if (!value) return std::nullopt;
    if (const T* content = value->get<T>()) return *content;
    return std::nullopt;
}

}  // namespace

bool UserDefaults::boolValue(std::string_view key) const {
    const auto value = object(key);
    if (!value) return false;
    if (const bool* b = value->get<bool>()) return *b;
    if (const std::int64_t* i = value->get<std::int64_t>()) return *i != 0;
    // NaN is not a number that could mean "yes".
    if (const double* d = value->get<double>()) return *d != 0.0 && !std::isnan(*d);
    if (const std::string* s = value->get<std::string>())
        return equalsIgnoringCase(*s, "true") || equalsIgnoringCase(*s, "yes") || *s == "1";
    return false;
}

std::int64_t UserDefaults::integerValue(std::string_view key) const {
    const auto value = object(key);
    if (!value) return 0;
    if (const std::int64_t* i = value->get<std::int64_t>()) return *i;
    if (const double* d = value->get<double>()) return truncatedInteger(*d);
    if (const std::string* s = value->get<std::string>()) {
        // Integers are tried first to keep every digit: "9007199254740993" read as a double would
        // end in 2.
        if (const auto i = parseWhole<std::int64_t>(*s)) return *i;
        // "3.7", "1e3" and integers too large for 64 bits go the way of doubles.
        if (const auto d = parseWhole<double>(*s)) return truncatedInteger(*d);
    }
    return 0;
}

double UserDefaults::doubleValue(std::string_view key) const {
    const auto value = object(key);
    if (!value) return 0.0;
    if (const double* d = value->get<double>()) return *d;
    // Beyond 2^53 the nearest double is taken, so low digits can change.
    if (const std::int64_t* i = value->get<std::int64_t>()) return static_cast<double>(*i);
    if (const std::string* s = value->get<std::string>()) return parseWhole<double>(*s).value_or(0.0);
    return 0.0;
}

std::optional<std::string> UserDefaults::stringValue(std::string_view key) const {
    const auto value = object(key);
    if (!value) return std::nullopt;
    if (const std::string* s = value->get<std::string>()) return *s;
    if (const std::int64_t* i = value->get<std::int64_t>()) return std::to_string(*i);
    if (const double* d = value->get<double>()) {
        // The shortest text that reads back as the same double: 0.1 is "0.1", 2.0 is "2".
        char buffer[64];
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *d);
        if (error != std::errc{}) return std::nullopt;
        // to_chars writes no terminating NUL, so the text is bounded by `end`.
        return std::string(buffer, end);
    }
    return std::nullopt;
}

std::optional<DefaultsData> UserDefaults::dataValue(std::string_view key) const {
    return exactly<DefaultsData>(*this, key);
}

std::optional<DefaultsArray> UserDefaults::arrayValue(std::string_view key) const {
    return exactly<DefaultsArray>(*this, key);
}

std::optional<DefaultsDictionary> UserDefaults::dictionaryValue(std::string_view key) const {
    return exactly<DefaultsDictionary>(*this, key);
}

}  // namespace lumora::platform
