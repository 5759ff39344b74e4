/*
 * Hashes a character's theme and its outfit and converts both to and from JSON. A theme delegates
 * to its outfit: the theme's hash includes the outfit's, and its JSON nests the outfit's object
 * under one key. The kind travels as text in the hash and in the JSON, so a new kind needs its
 * text in both conversion functions here.
 */
#include "CoreBase/CharacterTheme.h"

#include <nlohmann/json.hpp>

#include "CoreBase/Hashing.h"
#include "Foundation/JSONCoding.h"
#include "LumoraAPI/URLText.h"

namespace lumora::core {
using nlohmann::json;
using platform::decodeField;
using platform::decodeOptionalField;
using platform::DecodingError;
using platform::encodeOptionalField;

std::string_view toString(CharacterTheme::Kind kind) noexcept {
    switch (kind) {
    case CharacterTheme::Kind::halloween: return "halloween";
    }
    // Reached only when the value matches no enumerator, for example after a cast from an integer;
    // the switch itself returns for the declared kind.
    return "halloween";
}

std::optional<CharacterTheme::Kind> characterThemeKindFromString(std::string_view text) noexcept {
    if (text == "halloween") return CharacterTheme::Kind::halloween;
    return std::nullopt;
}

std::size_t CharacterTheme::Outfit::hashValue() const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, cloth);
    hashCombine(seed, defaultCloth);
    hashCombine(seed, hair);
    hashCombine(seed, defaultHair);
    hashCombine(seed, background);
    return seed;
}

std::size_t CharacterTheme::hashValue() const noexcept {
    std::size_t seed = 0;
    // Hashing the text keeps the result independent of the enumerator's number, so reordering the
    // kinds does not change it.
    hashCombine(seed, toString(kind));
    hashCombine(seed, outfit);
    hashCombine(seed, music);
    return seed;
}

namespace {

// Reads the field as plain text first, so an unknown kind is reported with the text that was
// received: "Halloween" finds no match because of its capital and throws, rather than falling back
// to a default kind.
CharacterTheme::Kind decodeKind(const json& in) {
    const auto text = decodeField<std::string>(in, "kind");
    const auto kind = characterThemeKindFromString(text);
    if (!kind) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "kind",
                            "Cannot initialize Kind from invalid String value " + text);
    }
    return *kind;
}

}  // namespace

void to_json(json& out, const CharacterTheme::Outfit& value) {
    out = json::object();
    out["cloth"] = value.cloth;
    out["defaultCloth"] = value.defaultCloth;
    encodeOptionalField(out, "hair", value.hair);
    encodeOptionalField(out, "defaultHair", value.defaultHair);
    encodeOptionalField(out, "background", value.background);
}

void from_json(const json& in, CharacterTheme::Outfit& value) {
    value.cloth = decodeField<std::string>(in, "cloth");
    value.defaultCloth = decodeField<std::string>(in, "defaultCloth");
    value.hair = decodeOptionalField<std::string>(in, "hair");
    value.defaultHair = decodeOptionalField<std::string>(in, "defaultHair");
    value.background = decodeOptionalField<std::string>(in, "background");
}

void to_json(json& out, const CharacterTheme& value) {
    out = json::object();
    out["kind"] = std::string(toString(value.kind));
    out["outfit"] = value.outfit;
    encodeOptionalField(out, "music", value.music);
}

void from_json(const json& in, CharacterTheme& value) {
    // Fields are assigned as they are decoded, so if the outfit or the music throws, the kind in
    // the caller's value has already been replaced.
    value.kind = decodeKind(in);
    value.outfit = decodeField<CharacterTheme::Outfit>(in, "outfit");
    value.music = lumoraapi::decodeOptionalURLField(in, "music");
}

}  // namespace lumora::core
