// Stored device preferences and settings come back from files the user can
// edit: decoding any bytes as a device, a bus kind or a suppression level
// must end in a value or a DecodingError, and a decoded device must encode
// and decode to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include <nlohmann/json.hpp>

#include "AudioEngineCore/AudioDevice.h"
#include "AudioEngineCore/EngineModel.h"
#include "EchoCancellationCore/VoiceProcessing.h"
#include "Foundation/JSONCoding.h"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nlohmann::json json;
    try {
        json = platform::parseJSON(std::span<const std::uint8_t>(data, size));
    } catch (const platform::DecodingError&) {
        return 0;
    }
    try {
        const auto device = platform::decodeValue<audioenginecore::AudioDevice>(json);
        const nlohmann::json again = device;
        if (!(platform::decodeValue<audioenginecore::AudioDevice>(again) == device)) std::abort();
    } catch (const platform::DecodingError&) {
    }
    try {
        (void)platform::decodeValue<audioenginecore::BusKind>(json);
    } catch (const platform::DecodingError&) {
    }
    try {
        (void)platform::decodeValue<echocancellationcore::NoiseSuppressionLevel>(json);
    } catch (const platform::DecodingError&) {
    }
    return 0;
}
