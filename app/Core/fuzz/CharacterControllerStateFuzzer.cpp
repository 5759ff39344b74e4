// The character-controller agent's state arrives from the network: any JSON
// text must decode into a state or fail with a decoding error, never crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Core/Agent/CharacterControllerState.h"
#include "Foundation/JSONCoding.h"
#include "Foundation/UntrustedJSON.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto json = lumora::platform::parseUntrustedJSON(std::span(data, size));
        (void)lumora::platform::decodeValue<lumora::core::CharacterControllerState>(json);
    } catch (const lumora::platform::DecodingError&) {
    }
    return 0;
}
