#pragma once

// The wire form shared by every enumeration of the protocol: an object with
// exactly one member named after the case, holding an object with the case's
// payload ("_0" for an unlabelled value). Members that name no case are ignored.

#include <initializer_list>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace lumora::renderingprotocol::enumcoding {

// The single member of `json` whose name is one of `cases` and the object it
// holds. Throws platform::DecodingError: "Invalid number of keys found,
// expected one." (a type mismatch) when not exactly one member names a case,
// and a type mismatch when the case's value is not an object.
std::pair<std::string_view, const nlohmann::json*> singleCase(const nlohmann::json& json,
                                                             std::initializer_list<std::string_view> cases);

// {name: payload}; an empty payload object when none is given.
nlohmann::ordered_json wrap(std::string_view name, nlohmann::ordered_json payload = nlohmann::ordered_json::object());
// {name: {"_0": value}}.
nlohmann::ordered_json wrapUnlabelled(std::string_view name, nlohmann::ordered_json value);

[[noreturn]] void rethrowNested(std::string_view name);

// Runs `read` for the payload of case `name`, reporting failures under that
// case's path.
template <class F>
auto readCase(std::string_view name, F&& read) -> decltype(read()) {
    try {
        return read();
    } catch (...) {
        rethrowNested(name);
    }
}

}  // namespace lumora::renderingprotocol::enumcoding
