#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace lumora::remoteconfig {

// Behaviour switches of a key: a set of option bits over a signed 64-bit raw
// value. Every set operation works bitwise on the raw value.
struct ConfigOptions {
    std::int64_t rawValue = 0;

    // The first remote value read for the key is pinned for the rest of the process.
    static const ConfigOptions freeze;

    constexpr ConfigOptions() = default;
    constexpr explicit ConfigOptions(std::int64_t raw) : rawValue(raw) {}
    // The union of the members listed.
    constexpr ConfigOptions(std::initializer_list<ConfigOptions> members) {
        for (ConfigOptions member : members) rawValue |= member.rawValue;
    }

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(ConfigOptions member) const { return (rawValue & member.rawValue) == member.rawValue; }
    constexpr bool isSubset(ConfigOptions other) const { return (rawValue & ~other.rawValue) == 0; }
    constexpr bool isDisjoint(ConfigOptions other) const { return (rawValue & other.rawValue) == 0; }

    constexpr ConfigOptions unionWith(ConfigOptions other) const { return ConfigOptions(rawValue | other.rawValue); }
    constexpr ConfigOptions intersection(ConfigOptions other) const { return ConfigOptions(rawValue & other.rawValue); }
    constexpr ConfigOptions symmetricDifference(ConfigOptions other) const {
        return ConfigOptions(rawValue ^ other.rawValue);
    }
    constexpr ConfigOptions subtracting(ConfigOptions other) const { return ConfigOptions(rawValue & ~other.rawValue); }

    // Adds `member`; true when it was not in the set before.
    constexpr bool insert(ConfigOptions member) {
        bool inserted = !contains(member);
        rawValue |= member.rawValue;
        return inserted;
    }
    // Removes `member`; gives the bits of it that were in the set, if any.
    constexpr std::optional<ConfigOptions> remove(ConfigOptions member) {
        ConfigOptions removed = intersection(member);
        rawValue &= ~member.rawValue;
        if (removed.isEmpty()) return std::nullopt;
        return removed;
    }
    // Adds `member`; gives the bits of it that were in the set already, if any.
    constexpr std::optional<ConfigOptions> update(ConfigOptions member) {
        ConfigOptions present = intersection(member);
        rawValue |= member.rawValue;
        if (present.isEmpty()) return std::nullopt;
        return present;
    }

    constexpr bool operator==(const ConfigOptions&) const = default;
};

inline constexpr ConfigOptions ConfigOptions::freeze{std::int64_t{1}};

}  // namespace lumora::remoteconfig
