#pragma once

// Per-user preferences: a typed key-value store shaped like a property list.
// Text and data are different kinds, and so are integers and doubles.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumora::platform {

class DefaultsValue;

using DefaultsData = std::vector<std::uint8_t>;
using DefaultsArray = std::vector<DefaultsValue>;
using DefaultsDictionary = std::map<std::string, DefaultsValue, std::less<>>;

// One stored value: bool, integer, double, text, data, array or dictionary.
class DefaultsValue {
public:
    using Storage = std::variant<bool, std::int64_t, double, std::string, DefaultsData, DefaultsArray, DefaultsDictionary>;

    DefaultsValue(bool v) : storage_(v) {}
    DefaultsValue(int v) : storage_(std::int64_t{v}) {}
    DefaultsValue(std::int64_t v) : storage_(v) {}
    DefaultsValue(double v) : storage_(v) {}
    DefaultsValue(const char* v) : storage_(std::string(v)) {}
    DefaultsValue(std::string v) : storage_(std::move(v)) {}
    DefaultsValue(DefaultsData v) : storage_(std::move(v)) {}
    DefaultsValue(DefaultsArray v) : storage_(std::move(v)) {}
    DefaultsValue(DefaultsDictionary v) : storage_(std::move(v)) {}

    const Storage& storage() const noexcept { return storage_; }

    template <class T>
    bool is() const noexcept { return std::holds_alternative<T>(storage_); }
    // The value when it is of kind T exactly, else null.
    template <class T>
    const T* get() const noexcept { return std::get_if<T>(&storage_); }

    bool operator==(const DefaultsValue&) const = default;

private:
    Storage storage_;
};

// The store. Reads and writes are safe from any thread. The typed readers
// convert the way the application's callers expect: a missing or unconvertible
// value reads as false / 0 / 0.0, and as empty for the optional readers.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<DefaultsValue> object(std::string_view key) const = 0;
    virtual void set(std::string_view key, DefaultsValue value) = 0;
    virtual void remove(std::string_view key) = 0;
    // Every stored key with its value.
    virtual DefaultsDictionary dictionaryRepresentation() const = 0;

    // true for true, a non-zero number, or the texts "true"/"YES"/"1" (any case).
    bool boolValue(std::string_view key) const;
    // Integers as they are, doubles truncated, texts parsed; otherwise 0.
    std::int64_t integerValue(std::string_view key) const;
    // Numbers as doubles, texts parsed; otherwise 0.0.
    double doubleValue(std::string_view key) const;
    // Text as it is; numbers in their decimal form; otherwise empty.
    std::optional<std::string> stringValue(std::string_view key) const;
    std::optional<DefaultsData> dataValue(std::string_view key) const;
    std::optional<DefaultsArray> arrayValue(std::string_view key) const;
    std::optional<DefaultsDictionary> dictionaryValue(std::string_view key) const;
    bool contains(std::string_view key) const { return object(key).has_value(); }
};

// A store kept in memory only; for tests and for runs that must not persist.
std::shared_ptr<UserDefaults> makeInMemoryUserDefaults(DefaultsDictionary initial = {});

// The store of one domain ("lumora" for the application's standard store), kept
// as one JSON file under `directory` (default: $XDG_CONFIG_HOME/lumora, or
// ~/.config/lumora). Writes replace the file atomically. A file that cannot be
// read or parsed is logged and read as empty, and left untouched until the next write.
std::shared_ptr<UserDefaults> makeFileUserDefaults(std::string domain, std::optional<std::filesystem::path> directory = {});

// The application's standard store (domain "lumora"), made on first use.
std::shared_ptr<UserDefaults> standardUserDefaults();

}  // namespace lumora::platform
