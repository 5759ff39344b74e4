#pragma once

// What a view needs to draw a character's picture. Never stored.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "CoreBase/CharacterMedia.h"

namespace lumora::core {

struct CharacterArt {
    std::string assetId;
    std::optional<CharacterMedia> media;

    bool operator==(const CharacterArt&) const = default;
    std::size_t hashValue() const noexcept;
};

}  // namespace lumora::core

template <>
struct std::hash<lumora::core::CharacterArt> {
    std::size_t operator()(const lumora::core::CharacterArt& value) const noexcept { return value.hashValue(); }
};
