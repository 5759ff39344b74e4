/*
 * Converts speech and wardrobe commands to and from JSON, and speech samples to and from raw
 * bytes. makeAppends cuts samples into pieces that makeAppend copies, and to_json writes their
 * bytes as base64; in the other direction from_json restores the bytes through decodeBytes, and
 * samplesOf turns them into floats. Each to_json and its from_json must agree on case names and
 * member labels, since only those strings link the two.
 */
#include "RenderingProtocol/SpeechCommand.h"

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

#include "Foundation/Base64.h"
#include "Foundation/JSONCoding.h"
#include "RenderingProtocol/EnumCoding.h"

namespace lumora::renderingprotocol {

using nlohmann::json;
using nlohmann::ordered_json;
using platform::decodeField;

speechcommand::Append makeAppend(std::string id, std::span<const float> samples) {
    speechcommand::Append append{std::move(id), std::vector<std::uint8_t>(samples.size_bytes())};
    // An empty span may have a null data pointer, which memcpy must not be given even for a length
    // of zero.
    if (!samples.empty()) std::memcpy(append.audio.data(), samples.data(), samples.size_bytes());
    return append;
}

std::vector<speechcommand::Append> makeAppends(const std::string& id, std::span<const float> samples) {
    std::vector<speechcommand::Append> appends;
    // An upper bound on the pieces: 200,001 samples reserve 3 and fill 3, while 192,000 reserve 3
    // and fill 2.
    appends.reserve(samples.size() / maxSamplesPerAppend + 1);
    std::size_t offset = 0;
    // The condition comes after the body so that no samples still yield one empty append. As count
    // never exceeds what is left, offset ends exactly at samples.size() and the subtraction can't
    // wrap.
    do {
        const std::size_t count = std::min(maxSamplesPerAppend, samples.size() - offset);
        appends.push_back(makeAppend(id, samples.subspan(offset, count)));
        offset += count;
    } while (offset < samples.size());
    return appends;
}

std::vector<float> samplesOf(std::span<const std::uint8_t> audio) {
    // Integer division drops a partial sample: 10 bytes give 2 floats, and the copy below takes 8
    // bytes. Copying also avoids reading floats through a byte pointer that may not be aligned for
    // them.
    std::vector<float> samples(audio.size() / sizeof(float));
    if (!samples.empty()) std::memcpy(samples.data(), audio.data(), samples.size() * sizeof(float));
    return samples;
}

ordered_json encodeBytes(std::span<const std::uint8_t> bytes) {
    return platform::encodeBase64(bytes);
}

std::vector<std::uint8_t> decodeBytes(const json& json, std::string_view key) {
    const std::string text = decodeField<std::string>(json, key);
    auto bytes = platform::decodeBase64(text);
    if (!bytes) {
        throw platform::DecodingError(platform::DecodingError::Kind::dataCorrupted, std::string(key),
                                      "Encountered Data is not valid Base64.");
    }
    // The move is spelled out because the vector is inside the optional, not a local variable of
    // its own, and would be copied otherwise.
    return std::move(*bytes);
}

void to_json(ordered_json& out, const SpeechCommand& value) {
    using namespace speechcommand;
    using enumcoding::wrap;
    std::visit(
        [&out](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            // Members go out in the order given here. The final else takes whatever type is left,
            // so a new alternative lacking id or sentryTrace fails to compile there, but one that
            // has both would be written as remoteTrace.
            if constexpr (std::is_same_v<T, Append>) out = wrap("append", {{"id", c.id}, {"audio", encodeBytes(c.audio)}});
            else if constexpr (std::is_same_v<T, Complete>) out = wrap("complete", {{"id", c.id}});
            else if constexpr (std::is_same_v<T, InterruptInference>) out = wrap("interruptInference");
            else if constexpr (std::is_same_v<T, InterruptAnimation>) out = wrap("interruptAnimation");
            else if constexpr (std::is_same_v<T, InterruptAndPlay>)
                out = wrap("interruptAndPlay", {{"command", c.command}, {"ultimate", c.ultimate}});
            else if constexpr (std::is_same_v<T, SetListening>) out = enumcoding::wrapUnlabelled("setListening", c.listening);
            else out = wrap("remoteTrace", {{"id", c.id}, {"sentryTrace", c.sentryTrace}});
        },
        value.value);
}

void from_json(const json& json, SpeechCommand& value) {
    using namespace speechcommand;
    const auto [name, payload] = enumcoding::singleCase(
        json, {"append", "complete", "interruptInference", "interruptAnimation", "interruptAndPlay", "setListening",
               "remoteTrace"});
    const auto& p = *payload;
    // The whole command is built before it is assigned, so a field that fails to decode leaves
    // value unchanged. The stated return type is needed because the branches return different case
    // types.
    value = enumcoding::readCase(name, [&]() -> SpeechCommand {
        if (name == "append") return Append{decodeField<std::string>(p, "id"), decodeBytes(p, "audio")};
        if (name == "complete") return Complete{decodeField<std::string>(p, "id")};
        if (name == "interruptInference") return InterruptInference{};
        if (name == "interruptAnimation") return InterruptAnimation{};
        if (name == "interruptAndPlay") return InterruptAndPlay{decodeField<std::int32_t>(p, "command"), decodeField<bool>(p, "ultimate")};
        if (name == "setListening") return SetListening{decodeField<bool>(p, "_0")};
        // Reached for remoteTrace, the one listed name without a test of its own. A name added to
        // the list above needs its own branch, or it would be read as a remoteTrace.
        return RemoteTrace{decodeField<std::string>(p, "id"), decodeField<std::string>(p, "sentryTrace")};
    });
}

void to_json(ordered_json& out, const WardrobeChange& value) {
    using namespace wardrobechange;
    using enumcoding::wrap;
    std::visit(
        [&out](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Cloth>) out = wrap("cloth", {{"id", c.id}, {"playEffect", c.playEffect}});
            else if constexpr (std::is_same_v<T, Hair>) out = wrap("hair", {{"id", c.id}});
            else if constexpr (std::is_same_v<T, HairColor>)
                out = wrap("hairColor", {{"h", c.h}, {"s", c.s}, {"v", c.v}, {"intensity", c.intensity}});
            else if constexpr (std::is_same_v<T, OutfitBackground>) out = wrap("outfitBackground", {{"id", c.id}});
            else out = enumcoding::wrapUnlabelled("cameraDistance", c.distance);
        },
        value.value);
}

void from_json(const json& json, WardrobeChange& value) {
    using namespace wardrobechange;
    const auto [name, payload] =
        enumcoding::singleCase(json, {"cloth", "hair", "hairColor", "outfitBackground", "cameraDistance"});
    const auto& p = *payload;
    // As with speech commands, value changes only once every field has been read, and the last
    // listed name, cameraDistance, is handled by the return without a test.
    value = enumcoding::readCase(name, [&]() -> WardrobeChange {
        if (name == "cloth") return Cloth{decodeField<std::string>(p, "id"), decodeField<bool>(p, "playEffect")};
        if (name == "hair") return Hair{decodeField<std::string>(p, "id")};
        if (name == "hairColor")
            return HairColor{decodeField<float>(p, "h"), decodeField<float>(p, "s"), decodeField<float>(p, "v"),
                             decodeField<float>(p, "intensity")};
        if (name == "outfitBackground") return OutfitBackground{decodeField<std::string>(p, "id")};
        return CameraDistance{decodeField<float>(p, "_0")};
    });
}

}  // namespace lumora::renderingprotocol
