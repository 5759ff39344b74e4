#pragma once

// A module's string table ("Localizable", compiled in from the module's
// resources/Localizable.json by lumora_string_table) and the texts built from
// it. English only for now.
//
// A text may hold positional placeholders, {1} for the first argument, {2}
// for the second. Arguments fill them verbatim: what an argument holds is
// never read as a placeholder or a format. A key the table lacks shows its
// arguments alone, run together in order (texts as they are, integers in
// decimal), and the key itself when it has no arguments.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumora::core {

class StringTable {
public:
    // `json` is one object of texts; anything else leaves the table empty and
    // is logged (the build refuses such a file before it gets here).
    explicit StringTable(std::string_view json);

    // The text of `key`, or null when the table lacks it.
    const std::string* find(std::string_view key) const;
    std::size_t size() const noexcept { return texts_.size(); }

private:
    std::map<std::string, std::string, std::less<>> texts_;
};

using LocalizedArgument = std::variant<std::string, std::int64_t>;

std::string localized(const StringTable& table, std::string_view key, std::span<const LocalizedArgument> arguments = {});

// A text to show: resolved each time it is shown, so the table in force then
// is the one used.
struct LocalizedText {
    std::string key;
    const StringTable* table = nullptr;
    std::vector<LocalizedArgument> arguments;

    // Without a table: the key's default (its arguments, or the key).
    std::string resolved() const;
    bool operator==(const LocalizedText&) const = default;
};

}  // namespace lumora::core
