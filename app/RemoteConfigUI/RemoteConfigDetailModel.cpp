#include "RemoteConfigUI/RemoteConfigDetailModel.h"

#include "ConcurrencyKit/MainThread.h"
#include "Foundation/JSONCoding.h"
#include "Foundation/Utf8.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "CoreBase/UnicodeText.h"

namespace lumora::remoteconfigui {

namespace {

// Writing JSON back recurses once per level of nesting, so deeper documents
// are neither reformatted nor stored: they are shown as their text.
constexpr std::size_t maximumNesting = 512;

// The deepest nesting of arrays and objects in JSON text (brackets inside
// strings do not count). Exact for valid JSON; only an upper bound otherwise.
std::size_t nestingDepth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// Only white space and line breaks (the Unicode White_Space characters), or nothing at all.
bool isBlank(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(text.data(), offset, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) return false;
    }
    return true;
}

}  // namespace

std::string RemoteConfigDetailModel::formattedPayload(const std::optional<remoteconfig::PayloadBytes>& payload) {
    if (!payload || payload->empty()) return "";
    const std::string_view bytes(reinterpret_cast<const char*>(payload->data()), payload->size());
    if (nestingDepth(bytes) <= maximumNesting) {
        try {
            // Objects keep their members in key order, so they are written sorted.
            return platform::parseJSON(*payload).dump(2);
        } catch (const platform::DecodingError&) {
            // Not JSON: the bytes' own text.
        } catch (const nlohmann::json::exception&) {
            // Not writable as UTF-8: fall back to the bytes' own text.
        }
    }
    if (platform::isValidUTF8(bytes)) return std::string(bytes);
    return "";
}

RemoteConfigDetailModel::RemoteConfigDetailModel(ConfigRow entry, std::shared_ptr<RemoteConfigExplorerModel> model,
                                                 std::function<void()> dismiss)
    : entry_(std::move(entry)), model_(std::move(model)), dismiss_(std::move(dismiss)) {
    concurrencykit::assertMainThread();
    loadEditorState();
}

void RemoteConfigDetailModel::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    observers_.notify();
}

void RemoteConfigDetailModel::setVariant(std::string variant) {
    if (variant == variant_) return;
    variant_ = std::move(variant);
    observers_.notify();
}

void RemoteConfigDetailModel::setPayload(std::string payload) {
    if (payload == payload_) return;
    payload_ = std::move(payload);
    observers_.notify();
}

void RemoteConfigDetailModel::setConfirmingCommit(bool confirming) {
    if (confirming == confirmingCommit_) return;
    confirmingCommit_ = confirming;
    observers_.notify();
}

void RemoteConfigDetailModel::setConfirmingReset(bool confirming) {
    if (confirming == confirmingReset_) return;
    confirmingReset_ = confirming;
    observers_.notify();
}

bool RemoteConfigDetailModel::startEnabled() const { return entry_.resolved ? entry_.resolved->enabled : false; }

std::string RemoteConfigDetailModel::startVariant() const {
    if (entry_.overrideValue && entry_.overrideValue->variant) return *entry_.overrideValue->variant;
    return "";
}

std::string RemoteConfigDetailModel::startPayload() const {
    return entry_.overrideValue ? formattedPayload(entry_.overrideValue->payload) : "";
}

void RemoteConfigDetailModel::loadEditorState() {
    enabled_ = startEnabled();
    variant_ = startVariant();
    payload_ = startPayload();
    observers_.notify();
}

bool RemoteConfigDetailModel::isDirty() const {
    return enabled_ != startEnabled() || variant_ != startVariant() || payload_ != startPayload();
}

std::string RemoteConfigDetailModel::variantPlaceholder() const {
    if (entry_.remote && entry_.remote->variant) return *entry_.remote->variant;
    return "-";
}

std::string RemoteConfigDetailModel::remotePayloadText() const {
    return entry_.remote ? formattedPayload(entry_.remote->payload) : "";
}

bool RemoteConfigDetailModel::commitOverride() {
    RawConfigValue value{enabled_, std::nullopt, std::nullopt};
    if (!isBlank(payload_)) {
        if (nestingDepth(payload_) > maximumNesting) return false;
        // The coder trims, checks and normalises; it gives nothing for text that is not JSON.
        std::optional<remoteconfig::PayloadBytes> bytes = model_->coder().payload(payload_);
        if (!bytes) return false;
        value.payload = std::move(*bytes);
    }
    if (!variant_.empty()) value.variant = variant_;
    model_->deps().setOverride(entry_.key, value);
    close();
    return true;
}

void RemoteConfigDetailModel::resetOverride() {
    model_->deps().removeOverride(entry_.key);
    close();
}

void RemoteConfigDetailModel::close() {
    // Closing may destroy the screen that owns this model.
    std::function<void()> dismiss = dismiss_;
    if (dismiss) dismiss();
}

}  // namespace lumora::remoteconfigui
