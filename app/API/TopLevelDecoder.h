#pragma once

#include <cstdint>
#include <span>

#include "Foundation/JSONCoding.h"

namespace lumora::api {

// A decoder of whole replies: an input type and `decode<T>(input)`.
template <class D>
concept TopLevelDecoder = requires { typename D::Input; };

// Decodes reply bytes with the records' `from_json` (keys matched exactly).
// Fails with platform::DecodingError, an empty body included.
struct JSONDecoder {
    using Input = std::span<const std::uint8_t>;

    template <class T>
    T decode(Input bytes) const {
        return platform::decodeJSON<T>(bytes);
    }
};

}  // namespace lumora::api
