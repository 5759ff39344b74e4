/*
 * Hashes a character's media links and converts them to and from a JSON object. The encoder and
 * the decoder must use the same key texts, or a link written by one is not found by the other. A
 * new link has to be added by hand to the hash, the encoder and the decoder, while the defaulted
 * equality picks it up by itself.
 */
#include "CoreBase/CharacterMedia.h"

#include <nlohmann/json.hpp>

#include "CoreBase/Hashing.h"
#include "Foundation/JSONCoding.h"
#include "LumoraAPI/URLText.h"

namespace lumora::core {
using lumoraapi::decodeOptionalURLField;
using nlohmann::json;
using platform::encodeOptionalField;

std::size_t CharacterMedia::hashValue() const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, introVideo);
    hashCombine(seed, introImage);
    hashCombine(seed, portraitFull);
    hashCombine(seed, avatar);
    hashCombine(seed, music);
    return seed;
}

void to_json(json& out, const CharacterMedia& value) {
    out = json::object();
    encodeOptionalField(out, "introVideo", value.introVideo);
    encodeOptionalField(out, "introImage", value.introImage);
    encodeOptionalField(out, "portraitFull", value.portraitFull);
    encodeOptionalField(out, "avatar", value.avatar);
    encodeOptionalField(out, "music", value.music);
}

void from_json(const json& in, CharacterMedia& value) {
    value.introVideo = decodeOptionalURLField(in, "introVideo");
    value.introImage = decodeOptionalURLField(in, "introImage");
    value.portraitFull = decodeOptionalURLField(in, "portraitFull");
    value.avatar = decodeOptionalURLField(in, "avatar");
    value.music = decodeOptionalURLField(in, "music");
}

}  // namespace lumora::core
