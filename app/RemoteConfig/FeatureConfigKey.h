#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "RemoteConfig/ConfigOptions.h"

namespace lumora::remoteconfig {

// The value type of a flag key: a key that carries only its on/off switch.
struct EmptyValue {
    bool operator==(const EmptyValue&) const = default;
};

template <class Value>
inline constexpr bool isFlagValue = std::is_same_v<Value, EmptyValue>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool isOptionalValue = IsOptional<T>::value;

// What a key resolves to when no override and no remote value exist; the
// value also stands in when the switch is off or the payload gives no value.
template <class Value>
struct DefaultConfigValue {
    bool enabled = true;
    Value value{};

    DefaultConfigValue(bool enabled, Value value) : enabled(enabled), value(std::move(value)) {}
    // Switched on.
    explicit DefaultConfigValue(Value value) : enabled(true), value(std::move(value)) {}

    // Switched off with no value.
    static DefaultConfigValue disabled()
        requires isOptionalValue<Value>
    {
        return DefaultConfigValue(false, Value());
    }

    bool operator==(const DefaultConfigValue&) const = default;
};

// One typed remote setting. `name` is its kebab-case remote name, which also
// keys the override store and the developer screens. Value is a type decodable
// from JSON, an optional of one, or EmptyValue for a flag key.
template <class Value>
struct FeatureConfigKey {
    using ValueType = Value;

    std::string name;
    ConfigOptions options;
    DefaultConfigValue<Value> byDefault;

    FeatureConfigKey(std::string name, ConfigOptions options, DefaultConfigValue<Value> byDefault)
        : name(std::move(name)), options(options), byDefault(std::move(byDefault)) {}

    // A default value, switched on.
    FeatureConfigKey(std::string name, Value defaultValue, ConfigOptions options = {})
        requires(!isFlagValue<Value>)
        : FeatureConfigKey(std::move(name), options, DefaultConfigValue<Value>(std::move(defaultValue))) {}

    // An optional value type: switched off with no value by default.
    explicit FeatureConfigKey(std::string name, ConfigOptions options = {})
        requires isOptionalValue<Value>
        : FeatureConfigKey(std::move(name), options, DefaultConfigValue<Value>::disabled()) {}

    // A flag: only the default state of its switch.
    FeatureConfigKey(std::string name, bool enabledByDefault, ConfigOptions options = {})
        requires isFlagValue<Value>
        : FeatureConfigKey(std::move(name), options, DefaultConfigValue<Value>(enabledByDefault, EmptyValue{})) {}

    bool operator==(const FeatureConfigKey&) const = default;
};

}  // namespace lumora::remoteconfig
