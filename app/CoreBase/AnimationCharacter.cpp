/*
 * Hashes a character and converts it to and from JSON. Nested values such as the animation
 * settings and the bio go through their own conversion overloads, so this code handles only the
 * keys of its own level. The key names in the writer and the reader must stay in step.
 */
#include "CoreBase/AnimationCharacter.h"

#include <nlohmann/json.hpp>

#include "CoreBase/Hashing.h"
#include "Foundation/JSONCoding.h"

namespace lumora::core {
using nlohmann::json;
using platform::decodeField;
using platform::decodeOptionalField;
using platform::encodeOptionalField;

std::size_t AnimationCharacter::Birthday::hashValue() const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, dateValue);
    hashCombine(seed, dateString);
    return seed;
}

// Covers the same fields as the defaulted equality, so equal characters hash alike. A field added
// to the struct joins equality by itself but needs its own line here to count in the hash.
std::size_t AnimationCharacter::hashValue() const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, id);
    hashCombine(seed, assetId);
    hashCombine(seed, title);
    hashCombine(seed, animation);
    hashCombine(seed, bio);
    hashCombine(seed, birthday);
    hashCombine(seed, media);
    hashCombine(seed, theme);
    return seed;
}

void to_json(json& out, const AnimationCharacter::Birthday& value) {
    // Starting from an object makes a birthday with neither text come out as {} rather than null,
    // which would read back as no birthday.
    out = json::object();
    encodeOptionalField(out, "dateValue", value.dateValue);
    encodeOptionalField(out, "dateString", value.dateString);
}

void from_json(const json& in, AnimationCharacter::Birthday& value) {
    value.dateValue = decodeOptionalField<std::string>(in, "dateValue");
    value.dateString = decodeOptionalField<std::string>(in, "dateString");
}

void to_json(json& out, const AnimationCharacter& value) {
    out = json::object();
    out["id"] = value.id;
    out["assetId"] = value.assetId;
    out["title"] = value.title;
    out["animation"] = value.animation;
    encodeOptionalField(out, "bio", value.bio);
    encodeOptionalField(out, "birthday", value.birthday);
    encodeOptionalField(out, "media", value.media);
    encodeOptionalField(out, "theme", value.theme);
}

// Fills the target field by field: if a later field throws, the earlier ones have already been
// overwritten.
void from_json(const json& in, AnimationCharacter& value) {
    value.id = decodeField<std::string>(in, "id");
    value.assetId = decodeField<std::string>(in, "assetId");
    value.title = decodeField<std::string>(in, "title");
    value.animation = decodeField<AnimationConfig>(in, "animation");
    value.bio = decodeOptionalField<CharacterBio>(in, "bio");
    value.birthday = decodeOptionalField<AnimationCharacter::Birthday>(in, "birthday");
    value.media = decodeOptionalField<CharacterMedia>(in, "media");
    value.theme = decodeOptionalField<CharacterTheme>(in, "theme");
}

}  // namespace lumora::core
