/*
 * Holds the parts of the JSON layer that need no template parameter: error texts and paths, the
 * translation of foreign exceptions, the writer and the parser call. Decoding errors start with an
 * empty or one-step path at the point of failure and gain a component at each level they pass on
 * the way out. Writing checks the whole value before it produces text, and both parse functions
 * end in `parseDocument`.
 */
#include "Foundation/JSONCoding.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <string>

namespace lumora::platform {
namespace {

std::string describe(DecodingError::Kind kind, const std::string& path, const std::string& detail) {
    std::string text = toString(kind);
    text += ": ";
    text += detail;
    if (!path.empty()) {
        text += " (at \"";
        text += path;
        text += "\")";
    }
    return text;
}

// Puts a parent before an existing path: "user" and "id" give "user.id", while "bots" and
// "[2].status" give "bots[2].status", since an index takes no dot. An empty component adds no
// level.
std::string joined(std::string_view component, const std::string& path) {
    if (component.empty()) return path;
    std::string result(component);
    if (!path.empty()) {
        if (path.front() != '[') result += '.';
        result += path;
    }
    return result;
}

// Walks the value depth first and throws at the first infinity or NaN. It has to run before
// `dump`, which would write such a number as null without complaint.
template <class Json>
void checkFinite(const Json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::number_float:
        if (!std::isfinite(json.template get<double>())) {
            throw JSONEncodingError("Unable to encode " + std::to_string(json.template get<double>()) + " directly in JSON.");
        }
        return;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
        for (const auto& element : json) checkFinite(element);
        return;
    default: return;
    }
}

template <class Json>
std::string encodeText(const Json& json) {
    checkFinite(json);
    const std::string compact = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // A slash can only stand inside a string, so escaping every one is exact.
    std::string text;
    // Room for one slash in sixteen characters; with more of them the string simply grows.
    text.reserve(compact.size() + compact.size() / 16);
    for (const char c : compact) {
        if (c == '/') text += '\\';
        text += c;
    }
    return text;
}

}  // namespace

std::string encodeJSONText(const nlohmann::json& json) { return encodeText(json); }
std::string encodeJSONText(const nlohmann::ordered_json& json) { return encodeText(json); }

// The base class is initialised before the members, so `describe` reads the path and detail before
// they are moved from.
DecodingError::DecodingError(Kind kind, std::string codingPath, std::string detail)
    : std::runtime_error(describe(kind, codingPath, detail)),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      detail_(std::move(detail)) {}

// Builds the text anew from the bare detail. Starting from `what()` would repeat the kind and the
// old path at each level.
DecodingError DecodingError::nested(std::string_view component) const {
    return DecodingError(kind_, joined(component, codingPath_), detail_);
}

const char* toString(DecodingError::Kind kind) noexcept {
    switch (kind) {
    case DecodingError::Kind::dataCorrupted: return "dataCorrupted";
    case DecodingError::Kind::keyNotFound: return "keyNotFound";
    case DecodingError::Kind::typeMismatch: return "typeMismatch";
    case DecodingError::Kind::valueNotFound: return "valueNotFound";
    }
    // Reached just for a value outside the enumeration; the switch has no default, so compilers
    // can warn about a kind left out.
    return "dataCorrupted";
}

namespace jsoncoding {

const char* typeName(const nlohmann::json& json) noexcept {
    return json.type_name();
}

DecodingError typeMismatch(const nlohmann::json& json, const char* expected) {
    return DecodingError(DecodingError::Kind::typeMismatch, "",
                         std::string("Expected ") + expected + " but found " + typeName(json));
}

void throwTypeMismatch(const nlohmann::json& json, const char* expected) { throw typeMismatch(json, expected); }

// Call it only from inside a catch block: the bare `throw` below ends the program when no
// exception is in flight. The handlers run from specific to general, because nlohmann's errors and
// std::bad_alloc are std::exceptions too and the last handler would swallow them if it came
// earlier.
void rethrowAsDecodingError(std::string_view component) {
    try {
        throw;
    } catch (const DecodingError& error) {
        // For a bad third element of "bots", the vector reader adds "[2]" and the field reader
        // then adds "bots", giving "bots[2]".
        throw error.nested(component);
    } catch (const nlohmann::json::out_of_range& error) {
        // at() on a missing key (403) and the like, from hand-written readers.
        const auto kind = error.id == 403 ? DecodingError::Kind::keyNotFound : DecodingError::Kind::dataCorrupted;
        throw DecodingError(kind, std::string(component), error.what());
    } catch (const nlohmann::json::type_error& error) {
        throw DecodingError(DecodingError::Kind::typeMismatch, std::string(component), error.what());
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(component), error.what());
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        // A reader's own way of rejecting a value that breaks the record's rules.
        throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(component), error.what());
    }
}

}  // namespace jsoncoding

namespace jsoncoding {

nlohmann::json parseDocument(std::span<const std::uint8_t> bytes, const nlohmann::json::parser_callback_t& callback) {
    // An empty span may have a null data pointer, which memchr must not be given even for zero
    // bytes.
    const void* nul = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
    if (nul != nullptr) {
        const auto offset = static_cast<const std::uint8_t*>(nul) - bytes.data();
        throw DecodingError(DecodingError::Kind::dataCorrupted, "",
                            "The given data was not valid JSON: a NUL byte at offset " + std::to_string(offset));
    }
    // With exceptions off the parser reports bad input as a discarded value, which must be turned
    // into an error before anyone uses it.
    nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end(), callback, /*allow_exceptions=*/false);
    if (json.is_discarded()) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "", "The given data was not valid JSON");
    }
    return json;
}

}  // namespace jsoncoding

nlohmann::json parseJSON(std::span<const std::uint8_t> bytes) { return jsoncoding::parseDocument(bytes, nullptr); }

nlohmann::json parseJSON(std::string_view text) {
    // Views the characters as bytes without copying them, so both overloads share the same checks.
    return parseJSON(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace lumora::platform
