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
    // A null pointer is the empty text.
    DefaultsValue(const char* v) : storage_(std::string(v ? v : "")) {}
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
// as the JSON file `<directory>/<domain>.json` (directory default:
// $XDG_CONFIG_HOME/lumora, or ~/.config/lumora; when no home directory can be
// found the store is kept in memory only, with a warning).
//
// - The file is read once, on first use; afterwards the values live in memory
//   and every set, and every remove of a stored key, writes the whole file
//   through at once: a temporary file in the same directory, fsync, rename. Missing
//   directories are created with mode 0700, the file gets mode 0600.
// - A write that fails (read-only directory, full disk) is logged; the value in
//   memory changes all the same and the next write tries again with everything.
// - A file that cannot be read or parsed is logged (warning) and read as empty.
//   It stays untouched until the next write, which first renames it to
//   `<domain>.json.corrupt` (replacing an older one) so nothing is lost silently;
//   if that rename fails the write is not made.
// - Two stores over the same file in one process do not see each other's writes
//   and the last writer replaces the file: share one store per domain instead.
// - Values nested deeper than kMaxDefaultsDepth arrays/dictionaries are refused
//   by set (logged, nothing changes), so the file always reads back. (The
//   in-memory store has no such limit.)
//
// File format: the domain's dictionary as one JSON object, each kind kept apart:
//   bool -> true/false          integer -> 42 (always without a fraction)
//   double -> 2.0, 0.1, 1e+300 (always with a fraction or an exponent)
//   text -> "..."               array -> [...]      dictionary -> {...}
// and tagged objects (an object with exactly one member whose name starts with
// "$") for what plain JSON cannot say:
//   data                           -> {"$data": "<base64>"}
//   double NaN / infinities        -> {"$double": "nan" | "inf" | "-inf"}
//   text that is not UTF-8         -> {"$string": "<base64 of the bytes>"}
//   dictionary whose only key starts with "$" (so it would look like a tag)
//                                  -> {"$dict": {"$data": ...}}
//   dictionary with a key that is not UTF-8
//                                  -> {"$dict": [[key, value], ...]} (keys as text
//                                     or {"$string": ...})
// Reading accepts an unknown "$" tag as a plain dictionary; null, a malformed tag,
// nesting beyond the limit or a top level that is not an object makes the whole
// file unreadable.
//
// Throws std::invalid_argument when `domain` cannot name a file ("", ".", ".."
// or containing '/' or NUL).
std::shared_ptr<UserDefaults> makeFileUserDefaults(std::string domain, std::optional<std::filesystem::path> directory = {});

// How deep arrays and dictionaries may nest inside one value of a file store.
inline constexpr int kMaxDefaultsDepth = 100;

// The application's standard store (domain "lumora"), made on first use.
std::shared_ptr<UserDefaults> standardUserDefaults();

}  // namespace lumora::platform
