#pragma once

// Combining the hashes of a record's fields, in field order, for the records
// that are kept in hashed containers.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace lumora::platform {

// Declared together so that each finds the others for nested field types.
template <class T>
void hashCombine(std::size_t& seed, const T& value);
template <class T>
void hashCombine(std::size_t& seed, const std::optional<T>& value);
template <class T, class A>
void hashCombine(std::size_t& seed, const std::vector<T, A>& values);

template <class T>
void hashCombine(std::size_t& seed, const std::optional<T>& value) {
    hashCombine(seed, value.has_value());
    if (value) hashCombine(seed, *value);
}

template <class T, class A>
void hashCombine(std::size_t& seed, const std::vector<T, A>& values) {
    hashCombine(seed, values.size());
    for (const T& value : values) hashCombine(seed, value);
}

template <class T>
void hashCombine(std::size_t& seed, const T& value) {
    const std::size_t hash = std::hash<T>{}(value);
    seed ^= hash + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4);
}

}  // namespace lumora::platform
