#pragma once

// The build configuration's key-value dictionary, under the same key names an
// application bundle's Info.plist uses. It is generated at build time from the
// build flavour's file (app/Core/Config/flavours/<flavour>.json) and compiled in, so no
// file on disk can change it after the build.

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::core {

class InfoPlist {
public:
    // An empty dictionary.
    InfoPlist() = default;

    // The dictionary of a JSON object, or nothing when the text is not one.
    // Members that are not strings count as present but never as text.
    static std::optional<InfoPlist> parse(std::string_view jsonText);

    // The dictionary compiled into this build.
    static const InfoPlist& main();

    // The value of `key` when it is a string; nothing when it is absent or of another type.
    std::optional<std::string> string(std::string_view key) const;
    bool contains(std::string_view key) const;
    // Every key whose value is a string, in ascending byte order.
    std::vector<std::string> stringKeys() const;
    // The list of texts reached through `path`: the first key names an entry
    // of this dictionary, each further key an entry of the dictionary reached
    // so far. Nothing when a step is missing or not a dictionary, or the value
    // is not a list of texts only.
    std::optional<std::vector<std::string>> stringList(std::initializer_list<std::string_view> path) const;

private:
    // A key whose value is not a string maps to nothing.
    std::map<std::string, std::optional<std::string>, std::less<>> entries_;
    // The JSON text of each value that is not a string.
    std::map<std::string, std::string, std::less<>> structured_;
};

}  // namespace lumora::core
