#pragma once

// The payloads of the `speech` and `wardrobe` commands. Speech audio travels
// as the caller's 32-bit floats taken byte for byte (little-endian), base64 on
// the wire.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "RenderingProtocol/CaseOf.h"

namespace lumora::renderingprotocol {

namespace speechcommand {

struct Append {
    std::string id;
    std::vector<std::uint8_t> audio;
    bool operator==(const Append&) const = default;
};
struct Complete {
    std::string id;
    bool operator==(const Complete&) const = default;
};
struct InterruptInference {
    bool operator==(const InterruptInference&) const = default;
};
struct InterruptAnimation {
    bool operator==(const InterruptAnimation&) const = default;
};
struct InterruptAndPlay {
    std::int32_t command = 0;
    bool ultimate = false;
    bool operator==(const InterruptAndPlay&) const = default;
};
struct SetListening {
    bool listening = false;
    bool operator==(const SetListening&) const = default;
};
struct RemoteTrace {
    std::string id;
    std::string sentryTrace;
    bool operator==(const RemoteTrace&) const = default;
};

}  // namespace speechcommand

struct SpeechCommand {
    using Value = std::variant<speechcommand::Append, speechcommand::Complete, speechcommand::InterruptInference,
                 speechcommand::InterruptAnimation, speechcommand::InterruptAndPlay, speechcommand::SetListening,
                 speechcommand::RemoteTrace>;
    Value value;

    SpeechCommand() = default;
    template <CaseOf<Value> Case>
    SpeechCommand(Case&& c) : value(std::forward<Case>(c)) {}
    bool operator==(const SpeechCommand&) const = default;
};

// The largest number of samples one `append` carries when audio is split:
// even with every "/" of its base64 text escaped, its frame stays within the
// channel's limit.
inline constexpr std::size_t maxSamplesPerAppend = 96'000;

// `append` for the speech `id` with the samples' bytes in memory order.
speechcommand::Append makeAppend(std::string id, std::span<const float> samples);
// The samples as consecutive `append`s of at most `maxSamplesPerAppend` each,
// in order; one empty `append` for no samples.
std::vector<speechcommand::Append> makeAppends(const std::string& id, std::span<const float> samples);
// The floats of speech audio bytes; a trailing partial sample is dropped.
std::vector<float> samplesOf(std::span<const std::uint8_t> audio);

namespace wardrobechange {

struct Cloth {
    std::string id;
    bool playEffect = false;
    bool operator==(const Cloth&) const = default;
};
struct Hair {
    std::string id;
    bool operator==(const Hair&) const = default;
};
struct HairColor {
    float h = 0;
    float s = 0;
    float v = 0;
    float intensity = 0;
    bool operator==(const HairColor&) const = default;
};
struct OutfitBackground {
    std::string id;
    bool operator==(const OutfitBackground&) const = default;
};
struct CameraDistance {
    float distance = 0;
    bool operator==(const CameraDistance&) const = default;
};

}  // namespace wardrobechange

struct WardrobeChange {
    using Value = std::variant<wardrobechange::Cloth, wardrobechange::Hair, wardrobechange::HairColor,
                 wardrobechange::OutfitBackground, wardrobechange::CameraDistance>;
    Value value;

    WardrobeChange() = default;
    template <CaseOf<Value> Case>
    WardrobeChange(Case&& c) : value(std::forward<Case>(c)) {}
    bool operator==(const WardrobeChange&) const = default;
};

void to_json(nlohmann::ordered_json& json, const SpeechCommand& value);
void from_json(const nlohmann::json& json, SpeechCommand& value);
void to_json(nlohmann::ordered_json& json, const WardrobeChange& value);
void from_json(const nlohmann::json& json, WardrobeChange& value);

// Bytes as strict base64 text, and back (a DecodingError for other text).
nlohmann::ordered_json encodeBytes(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> decodeBytes(const nlohmann::json& json, std::string_view key);

}  // namespace lumora::renderingprotocol
