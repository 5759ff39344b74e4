// Apart from the store so that the window-state fuzzer compiles the coder
// alone, without the user defaults below the store.
#include "WindowManagement/WindowStateStore.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "Foundation/UntrustedJSON.h"

namespace lumora::windowmanagement {

using platform::DecodingError;

namespace windowstatecoding {

// Both mode fields are read here. An unknown name fails the whole record instead of falling back
// to a default mode, and the error carries the key it was found under.
ViewMode decodeMode(const nlohmann::json& json, std::string_view key) {
    const auto text = platform::decodeField<std::string>(json, key);
    const auto mode = viewModeNamed(text);
    if (!mode) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key), "Not a view mode");
    }
    return *mode;
}

// An absent or null size is a normal answer, none; a malformed one throws and so rejects the whole
// record, including the sizes that were good.
std::optional<windowsystem::Size> decodeSize(const nlohmann::json& sizes, std::string_view key) {
    const auto member = sizes.find(key);
    if (member == sizes.end() || member->is_null()) return std::nullopt;
    // The length is tested before the elements are read, because indexing a const JSON array past
    // its end is undefined. Thus [240] throws here, while [240, 360, 1] passes.
    if (!member->is_array() || member->size() < 2 || !(*member)[0].is_number() || !(*member)[1].is_number()) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key), "A size is two numbers");
    }
    const windowsystem::Size size{(*member)[0].get<double>(), (*member)[1].get<double>()};
    // 1e999 parses as infinity, which JSON cannot write back.
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key), "A size is finite");
    }
    return size;
}

// An empty size writes no key, which decodeSize reads back as none, so a record survives the round
// trip unchanged.
void encodeSize(nlohmann::json& sizes, const char* key, const std::optional<windowsystem::Size>& size) {
    if (size) sizes[key] = nlohmann::json::array({size->width, size->height});
}

}  // namespace windowstatecoding

// The key names must stay the same as those in decodeWindowState. A key renamed on one side alone
// would lose an optional size silently, since an absent size is allowed there.
std::string encodeWindowState(const WindowState& state) {
    // Made an object explicitly: a default JSON value is null, and a state without sizes would
    // then write a null that decodeWindowState rejects. It writes {} instead.
    nlohmann::json sizes = nlohmann::json::object();
    windowstatecoding::encodeSize(sizes, "transparent", state.perModeSizes.transparent);
    windowstatecoding::encodeSize(sizes, "pip", state.perModeSizes.pip);
    windowstatecoding::encodeSize(sizes, "scene", state.perModeSizes.scene);
    windowstatecoding::encodeSize(sizes, "holographic", state.perModeSizes.holographic);
    nlohmann::json json{{"currentMode", rawValue(state.currentMode)}, {"perModeSizes", std::move(sizes)}};
    if (state.lastNonNativeFullscreenMode) {
        json["lastNonNativeFullscreenMode"] = rawValue(*state.lastNonNativeFullscreenMode);
    }
    return platform::encodeJSONText(json);
}

// Fills a local state and returns it only when each part has decoded, so a caller gets a whole
// record or an exception. The mode is read before the sizes, so its error is the one reported when
// both are bad.
WindowState decodeWindowState(std::span<const std::uint8_t> bytes) {
    const auto json = platform::parseUntrustedJSON(bytes);
    if (!json.is_object()) throw DecodingError(DecodingError::Kind::typeMismatch, "", "A window state is an object");
    WindowState state;
    state.currentMode = windowstatecoding::decodeMode(json, "currentMode");
    const auto sizes = json.find("perModeSizes");
    // The member must be there even when no size is remembered. One of the wrong type is reported
    // as missing too.
    if (sizes == json.end() || !sizes->is_object()) {
        throw DecodingError(DecodingError::Kind::keyNotFound, "perModeSizes", "No sizes");
    }
    state.perModeSizes.transparent = windowstatecoding::decodeSize(*sizes, "transparent");
    state.perModeSizes.pip = windowstatecoding::decodeSize(*sizes, "pip");
    state.perModeSizes.scene = windowstatecoding::decodeSize(*sizes, "scene");
    state.perModeSizes.holographic = windowstatecoding::decodeSize(*sizes, "holographic");
    const auto last = json.find("lastNonNativeFullscreenMode");
    // Absent and null are sorted out here because decodeMode has no way to answer none. A value
    // that is present must name a known mode, or the whole record fails.
    if (last != json.end() && !last->is_null()) {
        state.lastNonNativeFullscreenMode = windowstatecoding::decodeMode(json, "lastNonNativeFullscreenMode");
    }
    return state;
}

}  // namespace lumora::windowmanagement
