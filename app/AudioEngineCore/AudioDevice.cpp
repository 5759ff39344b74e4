/*
 * Converts audio devices to and from JSON, derives a device's kind from its transport code, and
 * answers whether the microphone may be used. One name table serves both directions of the kind
 * conversion, so a written kind reads back as the same kind. Permission questions go to a
 * process-wide, replaceable source: a mutex guards it, and callers take a copy under the lock and
 * call it after the lock is released.
 */
#include "AudioEngineCore/AudioDevice.h"

#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "Audio/AudioTypes.h"
#include "ConcurrencyKit/Continuation.h"
#include "Foundation/JSONCoding.h"

namespace lumora::audioenginecore {

using platform::audio::fourCC;

namespace {
// These strings are the JSON form of a kind, so changing one makes data written earlier
// unreadable. Note that virtualDevice is written as "virtual".
constexpr std::pair<AudioDevice::Kind, const char*> kKindNames[] = {
    {AudioDevice::Kind::builtIn, "builtIn"},   {AudioDevice::Kind::headphones, "headphones"},
    {AudioDevice::Kind::headset, "headset"},   {AudioDevice::Kind::bluetooth, "bluetooth"},
    {AudioDevice::Kind::usb, "usb"},           {AudioDevice::Kind::airPlay, "airPlay"},
    {AudioDevice::Kind::display, "display"},   {AudioDevice::Kind::virtualDevice, "virtual"},
    {AudioDevice::Kind::unknown, "unknown"},
};
}  // namespace

const char* toString(AudioDevice::Kind kind) noexcept {
    for (const auto& [k, name] : kKindNames)
        if (k == kind) return name;
    return "unknown";
}

// The match is exact, including case. The text "unknown" is a valid kind, while text outside the
// table gives no value, so callers can tell the two apart.
std::optional<AudioDevice::Kind> deviceKindFromString(std::string_view text) noexcept {
    for (const auto& [k, name] : kKindNames)
        if (text == name) return k;
    return std::nullopt;
}

// A missing code and an unlisted one both give unknown. Headphones and headset never come from
// here, as no transport code maps to them.
AudioDevice::Kind AudioDevice::kindForTransport(std::optional<std::uint32_t> transport) noexcept {
    if (!transport) return Kind::unknown;
    switch (*transport) {
        case fourCC("bltn"): return Kind::builtIn;
        case fourCC("blue"):
        case fourCC("blea"): return Kind::bluetooth;
        // The trailing space belongs to the code, which needs four characters.
        case fourCC("usb "): return Kind::usb;
        case fourCC("airp"): return Kind::airPlay;
        case fourCC("hdmi"):
        case fourCC("dprt"): return Kind::display;
        case fourCC("grup"):
        case fourCC("virt"): return Kind::virtualDevice;
        default: return Kind::unknown;
    }
}

void to_json(nlohmann::json& json, const AudioDevice& device) {
    json = nlohmann::json::object();
    json["id"] = device.id;
    json["name"] = device.name;
    json["kind"] = toString(device.kind);
    json["isDefault"] = device.isDefault;
}

// Fields are assigned one by one, so a kind that is not in the table throws after id and name have
// already been overwritten.
void from_json(const nlohmann::json& json, AudioDevice& device) {
    if (!json.is_object()) platform::jsoncoding::throwTypeMismatch(json, "object");
    device.id = platform::decodeField<std::string>(json, "id");
    device.name = platform::decodeField<std::string>(json, "name");
    const auto kind = platform::decodeField<std::string>(json, "kind");
    const auto parsed = deviceKindFromString(kind);
    if (!parsed)
        throw platform::DecodingError(platform::DecodingError::Kind::dataCorrupted, "kind",
                                      "unknown device kind \"" + kind + "\"");
    device.kind = *parsed;
    device.isDefault = platform::decodeField<bool>(json, "isDefault");
}

namespace {
std::mutex sourceMutex;
// Built on first use, which avoids depending on the initialisation order of other globals. Callers
// must hold sourceMutex while they use the reference.
MicrophonePermissionSource& source() {
    static MicrophonePermissionSource current = defaultMicrophonePermissionSource();
    return current;
}
// Returns a copy so that the callbacks run without the lock. A callback that replaced the source
// would otherwise deadlock on this non-recursive mutex.
MicrophonePermissionSource currentSource() {
    std::lock_guard lock(sourceMutex);
    return source();
}
}  // namespace

// Reports access as authorized and answers a request with true at once, on the calling thread.
MicrophonePermissionSource defaultMicrophonePermissionSource() {
    return {[] { return CaptureAuthorization::authorized; }, [](std::function<void(bool)> done) { done(true); }};
}

void setMicrophonePermissionSource(MicrophonePermissionSource replacement) {
    std::lock_guard lock(sourceMutex);
    source() = std::move(replacement);
}

MicrophonePermission microphonepermission::current() {
    switch (currentSource().status()) {
        case CaptureAuthorization::notDetermined: return MicrophonePermission::undetermined;
        case CaptureAuthorization::authorized: return MicrophonePermission::granted;
        case CaptureAuthorization::restricted:
        case CaptureAuthorization::denied: return MicrophonePermission::denied;
    }
    // Reached just for a value outside the enumeration, which is treated as a refusal.
    return MicrophonePermission::denied;
}

// The caller passes in the permission it knows: granted gives true and denied gives false without
// asking, and undetermined alone leads to a request.
concurrencykit::Task<bool> microphonepermission::request(MicrophonePermission permission) {
    if (permission != MicrophonePermission::undetermined) co_return permission == MicrophonePermission::granted;
    auto ask = currentSource().requestAccess;
    co_return co_await concurrencykit::withContinuation<bool>([ask](concurrencykit::Continuation<bool> continuation) {
        // The platform may answer on any thread, once.
        auto shared = std::make_shared<concurrencykit::Continuation<bool>>(std::move(continuation));
        // std::function needs a copyable callable, so the continuation sits behind a shared
        // pointer, which also keeps it alive until the answer arrives.
        ask([shared](bool granted) { shared->resume(granted); });
    });
}

const char* toString(MicrophonePermission permission) noexcept {
    switch (permission) {
        case MicrophonePermission::undetermined: return "undetermined";
        case MicrophonePermission::granted: return "granted";
        case MicrophonePermission::denied: return "denied";
    }
    return "denied";
}

}  // namespace lumora::audioenginecore
