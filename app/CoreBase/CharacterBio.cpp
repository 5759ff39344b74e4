/*
 * Builds, hashes and converts a character's profile to and from JSON. A section holds one of three
 * payloads in a variant, and in JSON the name of its single key tells which one it is. Reading
 * finds that key first, then decodes the payload and builds the section through the same factory
 * functions other callers use.
 */
#include "CoreBase/CharacterBio.h"

#include <nlohmann/json.hpp>

#include "CoreBase/Hashing.h"
#include "Foundation/JSONCoding.h"

namespace lumora::core {
using platform::decodeField;
using platform::DecodingError;
using nlohmann::json;

namespace {

// The keys the reader looks for; they must match those the section writer emits. A name added here
// also needs its own branch in the reader, whose last branch takes whatever is left as
// preferences.
constexpr const char* kCaseNames[] = {"qa", "highlight", "preferences"};

}  // namespace

// Takes its texts by value and moves them in, so a caller passing temporaries pays for no copy.
CharacterBio::Section CharacterBio::Section::qa(std::string question, std::string answer) {
    return Section{QA{std::move(question), std::move(answer)}};
}

CharacterBio::Section CharacterBio::Section::highlight(std::string label, std::string labelColor, std::string text) {
    return Section{Highlight{std::move(label), std::move(labelColor), std::move(text)}};
}

CharacterBio::Section CharacterBio::Section::preferences(std::vector<std::string> likes,
                                                         std::vector<std::string> dislikes) {
    return Section{Preferences{std::move(likes), std::move(dislikes)}};
}

std::size_t CharacterBio::Tag::hashValue() const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, text);
    hashCombine(seed, backgroundColor);
    hashCombine(seed, contentColor);
    return seed;
}

std::size_t CharacterBio::Section::hashValue() const noexcept {
    std::size_t seed = 0;
    // Mixing in the case number keeps sections of different cases apart even when their payloads
    // are alike, such as all empty. It follows the order of the variant's types, whereas the
    // stored form uses names and does not depend on that order.
    hashCombine(seed, value.index());
    if (const auto* qa = std::get_if<QA>(&value)) {
        hashCombine(seed, qa->question);
        hashCombine(seed, qa->answer);
    } else if (const auto* highlight = std::get_if<Highlight>(&value)) {
        hashCombine(seed, highlight->label);
        hashCombine(seed, highlight->labelColor);
        hashCombine(seed, highlight->text);
    } else if (const auto* preferences = std::get_if<Preferences>(&value)) {
        hashCombine(seed, preferences->likes);
        hashCombine(seed, preferences->dislikes);
    }
    return seed;
}

std::size_t CharacterBio::hashValue() const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, tags);
    hashCombine(seed, intro);
    hashCombine(seed, sections);
    return seed;
}

void to_json(json& out, const CharacterBio::Tag& value) {
    out = json::object();
    out["text"] = value.text;
    out["backgroundColor"] = value.backgroundColor;
    out["contentColor"] = value.contentColor;
}

void from_json(const json& in, CharacterBio::Tag& value) {
    value.text = decodeField<std::string>(in, "text");
    value.backgroundColor = decodeField<std::string>(in, "backgroundColor");
    value.contentColor = decodeField<std::string>(in, "contentColor");
}

void to_json(json& out, const CharacterBio::Section& value) {
    out = json::object();
    if (const auto* qa = std::get_if<CharacterBio::Section::QA>(&value.value)) {
        // The JSON library reads a braced list of pairs that each start with a string as an
        // object, so this nests a payload object under the case key.
        out["qa"] = {{"question", qa->question}, {"answer", qa->answer}};
    } else if (const auto* highlight = std::get_if<CharacterBio::Section::Highlight>(&value.value)) {
        out["highlight"] = {{"label", highlight->label}, {"labelColor", highlight->labelColor}, {"text", highlight->text}};
    } else if (const auto* preferences = std::get_if<CharacterBio::Section::Preferences>(&value.value)) {
        out["preferences"] = {{"likes", preferences->likes}, {"dislikes", preferences->dislikes}};
    }
}

void from_json(const json& in, CharacterBio::Section& value) {
    // Checked first because looking up a key in a non-object just finds nothing, which would be
    // reported as a wrong number of keys.
    if (!in.is_object()) platform::jsoncoding::throwTypeMismatch(in, "an object");
    const char* found = nullptr;
    int count = 0;
    for (const char* name : kCaseNames) {
        if (in.contains(name)) {
            found = name;
            ++count;
        }
    }
    // Only known names are counted: {} gives 0 and "qa" beside "highlight" gives 2, both refused,
    // while an unknown extra key is ignored. Passing this check also means `found` is not null
    // below.
    if (count != 1) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "", "Invalid number of keys found, expected one.");
    }
    const std::string key = found;
    try {
        const json& payload = in.at(key);
        if (key == "qa") {
            // Both texts are decoded before the assignment, so a payload that fails leaves the
            // target section as it was.
            value = CharacterBio::Section::qa(decodeField<std::string>(payload, "question"),
                                              decodeField<std::string>(payload, "answer"));
        } else if (key == "highlight") {
            value = CharacterBio::Section::highlight(decodeField<std::string>(payload, "label"),
                                                     decodeField<std::string>(payload, "labelColor"),
                                                     decodeField<std::string>(payload, "text"));
        } else {
            value = CharacterBio::Section::preferences(decodeField<std::vector<std::string>>(payload, "likes"),
                                                       decodeField<std::vector<std::string>>(payload, "dislikes"));
        }
    } catch (...) {
        // Passes the case key along, so that the error can tell which payload failed.
        platform::jsoncoding::rethrowAsDecodingError(key);
    }
}

void to_json(json& out, const CharacterBio& value) {
    out = json::object();
    out["tags"] = value.tags;
    out["intro"] = value.intro;
    out["sections"] = value.sections;
}

// Unlike a section, the bio is filled step by step: if the sections throw, the new tags and intro
// are already in place.
void from_json(const json& in, CharacterBio& value) {
    value.tags = decodeField<std::vector<CharacterBio::Tag>>(in, "tags");
    value.intro = decodeField<std::string>(in, "intro");
    value.sections = decodeField<std::vector<CharacterBio::Section>>(in, "sections");
}

}  // namespace lumora::core
