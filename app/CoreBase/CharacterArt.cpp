/*
 * Hashes the asset id and media, the same fields equality compares.
 */
#include "CoreBase/CharacterArt.h"

#include "CoreBase/Hashing.h"

namespace lumora::core {

std::size_t CharacterArt::hashValue() const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, assetId);
    hashCombine(seed, media);
    return seed;
}

}  // namespace lumora::core
