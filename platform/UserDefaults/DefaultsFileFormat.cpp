/*
 * Translates defaults values to JSON text and back without losing their type. What JSON cannot
 * express (raw bytes, non-finite doubles, text that is not UTF-8) is written as an object with a
 * single member whose name starts with "$", so encoder and decoder have to agree on these tags.
 * Both directions recurse through arrays and dictionaries; the decoder carries a nesting level
 * along and refuses containers beyond the limit. Reading a file either collects damaged top-level
 * members in a list or, in the strict form, throws for the first of them.
 */
#include "UserDefaults/DefaultsFileFormat.h"

#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "Foundation/Base64.h"
#include "Foundation/JSONCoding.h"
#include "Foundation/Utf8.h"

namespace lumora::platform {

namespace {

using nlohmann::json;

// These names are part of the stored format. A file written with a tag that is later renamed would
// still load, but as a plain dictionary with one "$" member.
constexpr std::string_view kDataTag = "$data";
constexpr std::string_view kDoubleTag = "$double";
constexpr std::string_view kStringTag = "$string";
constexpr std::string_view kDictionaryTag = "$dict";

// Padded standard base64 and nothing else.
DefaultsData decodeData(std::string_view text) {
    Base64Error error{};
    std::optional<DefaultsData> bytes = decodeBase64(text, &error);
    if (!bytes) {
        throw DefaultsFormatError(error == Base64Error::wrongLength ? "base64 text of a length that is not a multiple of 4"
                                                                    : "a character outside base64");
    }
    return std::move(*bytes);
}

json tagged(std::string_view tag, json payload) {
    json object = json::object();
    object.emplace(std::string(tag), std::move(payload));
    return object;
}

// JSON text has to be UTF-8, so other byte sequences go out as base64 under "$string" and come
// back byte for byte.
json encodeText(const std::string& text) {
    if (platform::isValidUTF8(text)) return text;
    return tagged(kStringTag, encodeBase64(text));
}

json encodeValue(const DefaultsValue& value);

// Picks one of three forms: a plain object, a "$dict" around an object, or a "$dict" around [key,
// value] pairs. For example, the dictionary {"$data": 5} is written as {"$dict": {"$data": 5}},
// because the bare form would be read as bytes.
json encodeDictionary(const DefaultsDictionary& dictionary) {
    bool keysAreUTF8 = true;
    for (const auto& entry : dictionary) keysAreUTF8 = keysAreUTF8 && platform::isValidUTF8(entry.first);
    // A member name cannot carry a tag, so a single key that is not UTF-8 moves the whole
    // dictionary to the pair form, where encodeText can tag the key.
    if (!keysAreUTF8) {
        json pairs = json::array();
        for (const auto& [key, value] : dictionary) pairs.push_back(json::array({encodeText(key), encodeValue(value)}));
        return tagged(kDictionaryTag, std::move(pairs));
    }
    json object = json::object();
    for (const auto& [key, value] : dictionary) object.emplace(key, encodeValue(value));
    // A lone "$" member would read back as a tag.
    if (dictionary.size() == 1 && dictionary.begin()->first.starts_with('$')) return tagged(kDictionaryTag, std::move(object));
    return object;
}

json encodeValue(const DefaultsValue& value) {
    return std::visit(
        [](const auto& content) -> json {
            using T = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t>) {
                return content;
            } else if constexpr (std::is_same_v<T, double>) {
                // JSON has no NaN or infinity, and the library would write null, which decodeValue
                // rejects. A finite whole number such as 2.0 keeps its decimal point in the text
                // and so comes back as a double, not as an integer.
                if (std::isfinite(content)) return content;
                if (std::isnan(content)) return tagged(kDoubleTag, "nan");
                return tagged(kDoubleTag, content > 0 ? "inf" : "-inf");
            } else if constexpr (std::is_same_v<T, std::string>) {
                return encodeText(content);
            } else if constexpr (std::is_same_v<T, DefaultsData>) {
                return tagged(kDataTag, encodeBase64(content));
            } else if constexpr (std::is_same_v<T, DefaultsArray>) {
                json array = json::array();
                for (const auto& element : content) array.push_back(encodeValue(element));
                return array;
            } else {
                // A kind of value added to the storage later fails to compile here instead of
                // being treated as a dictionary.
                static_assert(std::is_same_v<T, DefaultsDictionary>);
                return encodeDictionary(content);
            }
        },
        value.storage());
}

const std::string& requireString(const json& payload, std::string_view tag) {
    if (!payload.is_string()) throw DefaultsFormatError(std::string(tag) + " without a text");
    return payload.get_ref<const std::string&>();
}

// `level` is the nesting level a container at `node` has; the top level is 1.
DefaultsValue decodeValue(const json& node, int level);

// The extra level is the file's own top dictionary. A stored value's outermost container has level
// 2, so one that nests exactly kMaxDefaultsDepth deep ends at level kMaxDefaultsDepth + 1 and
// still passes, matching exceedsDefaultsDepth.
void checkLevel(int level) {
    if (level > kMaxDefaultsDepth + 1) throw DefaultsFormatError("arrays and objects nested too deep");
}

DefaultsDictionary decodeMembers(const json& object, int level) {
    checkLevel(level);
    DefaultsDictionary dictionary;
    for (const auto& [key, member] : object.items()) dictionary.emplace(key, decodeValue(member, level + 1));
    return dictionary;
}

DefaultsDictionary decodePairs(const json& pairs, int level) {
    checkLevel(level);
    DefaultsDictionary dictionary;
    for (const auto& pair : pairs) {
        if (!pair.is_array() || pair.size() != 2) throw DefaultsFormatError("$dict entry that is not a [key, value] pair");
        // Decoded like any other value, so a key tagged "$string" turns back into its text here.
        const DefaultsValue key = decodeValue(pair[0], level + 1);
        const std::string* text = key.get<std::string>();
        if (!text) throw DefaultsFormatError("$dict entry whose key is not text");
        // The same key can appear twice in a list of pairs, for instance once plain and once as
        // "$string"; the later pair wins.
        dictionary.insert_or_assign(*text, decodeValue(pair[1], level + 1));
    }
    return dictionary;
}

// The tag's wrapper object does not count as a nesting level: the payload gets the same `level` as
// the node, so wrapping a dictionary does not bring it closer to the limit.
DefaultsValue decodeTagged(std::string_view tag, const json& payload, const json& node, int level) {
    if (tag == kDataTag) return decodeData(requireString(payload, tag));
    if (tag == kStringTag) {
        const DefaultsData bytes = decodeData(requireString(payload, tag));
        return std::string(bytes.begin(), bytes.end());
    }
    if (tag == kDoubleTag) {
        const std::string& text = requireString(payload, tag);
        if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
        if (text == "inf") return std::numeric_limits<double>::infinity();
        if (text == "-inf") return -std::numeric_limits<double>::infinity();
        throw DefaultsFormatError("$double that is not \"nan\", \"inf\" or \"-inf\"");
    }
    if (tag == kDictionaryTag) {
        // Goes straight to the members and not through decodeValue, which would take a lone "$"
        // member inside for another tag and undo the escape.
        if (payload.is_object()) return decodeMembers(payload, level);
        if (payload.is_array()) return decodePairs(payload, level);
        throw DefaultsFormatError("$dict that is neither an object nor an array");
    }
    // A tag this version does not know: a plain dictionary.
    return decodeMembers(node, level);
}

DefaultsValue decodeValue(const json& node, int level) {
    switch (node.type()) {
    case json::value_t::boolean:
        return node.get<bool>();
    case json::value_t::number_integer:
        return node.get<std::int64_t>();
    // The parser reports non-negative integers as unsigned, so an ordinary 5 comes this way too.
    // 9223372036854775807 stays an integer, 9223372036854775808 becomes a double.
    case json::value_t::number_unsigned: {
        // Only a hand-edited file has integers beyond 64 bits signed: keep them as close as a double can.
        const auto unsignedValue = node.get<std::uint64_t>();
        if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(unsignedValue);
        return static_cast<double>(unsignedValue);
    }
    case json::value_t::number_float:
        return node.get<double>();
    case json::value_t::string:
        return node.get<std::string>();
    case json::value_t::array: {
        // Checked before the elements are visited, which keeps the recursion bounded.
        checkLevel(level);
        DefaultsArray array;
        array.reserve(node.size());
        for (const auto& element : node) array.push_back(decodeValue(element, level + 1));
        return array;
    }
    case json::value_t::object:
        if (node.size() == 1 && node.begin().key().starts_with('$'))
            return decodeTagged(node.begin().key(), node.begin().value(), node, level);
        return decodeMembers(node, level);
    case json::value_t::null:
        // The encoder writes no null, so one in a file counts as damage to the member that holds
        // it.
        throw DefaultsFormatError("null, which is no kind of value");
    default:
        throw DefaultsFormatError("a JSON value of no known kind");
    }
}

// `remaining` is the number of container levels still allowed at this point. With 1 left, [1]
// fits, but [[]] does not: the inner array arrives with 0 left, and an empty container counts as a
// level too.
bool exceeds(const DefaultsValue& value, int remaining) {
    if (const auto* array = value.get<DefaultsArray>()) {
        if (remaining == 0) return true;
        for (const auto& element : *array)
            if (exceeds(element, remaining - 1)) return true;
    } else if (const auto* dictionary = value.get<DefaultsDictionary>()) {
        if (remaining == 0) return true;
        for (const auto& entry : *dictionary)
            if (exceeds(entry.second, remaining - 1)) return true;
    }
    return false;
}

}  // namespace

std::string encodeDefaultsFile(const DefaultsDictionary& values) {
    // Every text is UTF-8 by now, so nothing is ever replaced; the handler only keeps dump from throwing.
    std::string text = encodeDictionary(values).dump(2, ' ', false, json::error_handler_t::replace);
    text += '\n';
    return text;
}

std::string encodeDefaultsValue(const DefaultsValue& value) {
    return encodeValue(value).dump(-1, ' ', false, json::error_handler_t::replace);
}

DefaultsDictionary decodeDefaultsFile(std::string_view text, std::vector<UnreadableDefault>& unreadable) {
    json root;
    try {
        root = parseJSON(text);
    } catch (const DecodingError& error) {
        // Turned into the one error type this format reports, so callers need not know the
        // parser's own.
        throw DefaultsFormatError(error.what());
    }
    if (!root.is_object()) throw DefaultsFormatError("the top level is not an object");
    // A lone tag-like member is the whole file's own form, not one value among others.
    if (root.size() == 1 && root.begin().key().starts_with('$')) {
        // There is no member to blame in this form, so an error here rejects the whole text. A tag
        // that gives no dictionary, such as "$data", is refused below; an unknown one gives an
        // ordinary dictionary with that single entry.
        const DefaultsValue values = decodeValue(root, 1);
        const auto* dictionary = values.get<DefaultsDictionary>();
        if (!dictionary) throw DefaultsFormatError("the top level is not a dictionary");
        return *dictionary;
    }
    DefaultsDictionary dictionary;
    for (const auto& [key, member] : root.items()) {
        try {
            // Members start at level 2 because the root object is level 1. The try block surrounds
            // one member at a time, so the loop goes on after a damaged one.
            dictionary.emplace(key, decodeValue(member, 2));
        } catch (const DefaultsFormatError& error) {
            unreadable.push_back({key, error.what()});
        }
    }
    return dictionary;
}

DefaultsDictionary decodeDefaultsFile(std::string_view text) {
    std::vector<UnreadableDefault> unreadable;
    DefaultsDictionary dictionary = decodeDefaultsFile(text, unreadable);
    // Only the first damaged member is named, though all of them have been read by then.
    if (!unreadable.empty()) throw DefaultsFormatError(unreadable.front().key + ": " + unreadable.front().reason);
    return dictionary;
}

bool exceedsDefaultsDepth(const DefaultsValue& value) { return exceeds(value, kMaxDefaultsDepth); }

}  // namespace lumora::platform
