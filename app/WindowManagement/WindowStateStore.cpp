/*
 * Carries the window state between the user defaults and the JSON coder. Saving stores the encoded
 * text as bytes under one key; loading decodes those bytes and turns a DecodingError into no
 * state, so a damaged record does not reach the caller as an exception.
 */
#include "WindowManagement/WindowStateStore.h"

#include "ConcurrencyKit/MainThread.h"
#include "FernhollowLogger/Logger.h"
#include "Foundation/JSONCoding.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::windowmanagement {

namespace {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("WindowStateStore");
    return instance;
}

}  // namespace

using platform::DecodingError;

// The thread is checked at construction alone; load changes warned_ without a lock, so later calls
// must keep to the main thread too.
WindowStateStore::WindowStateStore(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {
    concurrencykit::assertMainThread();
}

std::optional<WindowState> WindowStateStore::load() {
    const auto data = defaults_->dataValue(kWindowStateDefaultsKey);
    if (!data) return std::nullopt;
    try {
        return decodeWindowState(*data);
    } catch (const DecodingError& error) {
        // The flag is not cleared by a later save or a successful load.
        if (!warned_) {
            warned_ = true;
            // The kind of fault only: the record is the user's.
            logger().warning([kind = error.kind()] {
                return std::string("The stored window state does not decode (") + platform::toString(kind) +
                       "); keeping the defaults";
            });
        }
        return std::nullopt;
    }
}

// Replaces the whole record, including one that load could not decode.
void WindowStateStore::save(const WindowState& state) {
    const auto text = encodeWindowState(state);
    defaults_->set(kWindowStateDefaultsKey, platform::DefaultsData(text.begin(), text.end()));
}

}  // namespace lumora::windowmanagement
