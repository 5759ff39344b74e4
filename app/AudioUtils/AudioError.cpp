/*
 * Builds error values whose text is fixed at construction and whose equality is decided by their
 * fields. The static factories pass a kind plus the payload that belongs to it to the one
 * constructor, which formats the message before storing the parts. Reading a description later
 * just returns that stored text, qualified by a prefix if asked for. The name and quoting helpers
 * at the end supply the pieces of the message.
 */
#include "AudioUtils/AudioError.h"

#include <fmt/format.h>

namespace lumora::audioutils {

namespace {
// Only the payload of the given kind reaches the text. A device named Mic "A" gives
// deviceUnavailable("Mic \"A\""), and a missing format prints as a dash.
std::string describe(AudioError::Kind kind, const std::string& device,
                     const std::optional<platform::audio::AudioFormat>& format, AudioError::Operation operation,
                     std::int32_t status) {
    switch (kind) {
        case AudioError::Kind::deviceUnavailable: return fmt::format("deviceUnavailable({})", quoted(device));
        case AudioError::Kind::formatRejected:
            return fmt::format("formatRejected({})", format ? format->debugDescription() : std::string("-"));
        case AudioError::Kind::system:
            return fmt::format("system(AudioUtils.AudioError.Operation.{}, {})", toString(operation), status);
        case AudioError::Kind::permissionDenied: return "permissionDenied";
        case AudioError::Kind::voiceProcessingUnavailable: return "voiceProcessingUnavailable";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "unknown";
}
}  // namespace

// The base class is initialised before any member, so describe still reads device and format
// intact; the moves into device_ and format_ come afterwards.
AudioError::AudioError(Kind kind, std::string device, std::optional<platform::audio::AudioFormat> format,
                       Operation operation, std::int32_t status)
    : std::runtime_error(describe(kind, device, format, operation, status)), kind_(kind), device_(std::move(device)),
      format_(std::move(format)), operation_(operation), status_(status) {}

// The fields a kind does not use get fillers: Operation::session and status 0 here mean nothing,
// so check kind() before reading operation() or status().
AudioError AudioError::deviceUnavailable(std::string what) {
    return {Kind::deviceUnavailable, std::move(what), std::nullopt, Operation::session, 0};
}
AudioError AudioError::formatRejected(platform::audio::AudioFormat format) {
    return {Kind::formatRejected, {}, std::move(format), Operation::session, 0};
}
AudioError AudioError::system(Operation operation, std::int32_t status) {
    return {Kind::system, {}, std::nullopt, operation, status};
}
AudioError AudioError::permissionDenied() { return {Kind::permissionDenied, {}, std::nullopt, Operation::session, 0}; }
AudioError AudioError::voiceProcessingUnavailable() {
    return {Kind::voiceProcessingUnavailable, {}, std::nullopt, Operation::session, 0};
}

std::string AudioError::description() const { return what(); }
std::string AudioError::qualifiedDescription() const { return "AudioUtils.AudioError." + description(); }

// Compares the kind and then just the payload that kind carries, leaving the fillers out. Two
// system errors with status -50 differ if one names unit and the other graph. A new kind with a
// payload needs its own case here.
bool AudioError::operator==(const AudioError& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::deviceUnavailable: return device_ == other.device_;
        case Kind::formatRejected: return format_ == other.format_;
        case Kind::system: return operation_ == other.operation_ && status_ == other.status_;
        case Kind::permissionDenied:
        case Kind::voiceProcessingUnavailable: return true;
    }
    return false;
}

// These names become part of the message built by describe, so renaming one changes the text that
// callers see.
const char* toString(AudioError::Operation operation) noexcept {
    switch (operation) {
        case AudioError::Operation::session: return "session";
        case AudioError::Operation::device: return "device";
        case AudioError::Operation::unit: return "unit";
        case AudioError::Operation::graph: return "graph";
        case AudioError::Operation::property: return "property";
        case AudioError::Operation::render: return "render";
        case AudioError::Operation::thread: return "thread";
    }
    return "unknown";
}

const char* toString(AudioError::Kind kind) noexcept {
    switch (kind) {
        case AudioError::Kind::deviceUnavailable: return "deviceUnavailable";
        case AudioError::Kind::formatRejected: return "formatRejected";
        case AudioError::Kind::system: return "system";
        case AudioError::Kind::permissionDenied: return "permissionDenied";
        case AudioError::Kind::voiceProcessingUnavailable: return "voiceProcessingUnavailable";
    }
    return "unknown";
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Plain char may be signed; going through unsigned char keeps bytes from 0x80 up out of
        // the control range, so UTF-8 text passes through unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out += ch;
        }
    }
    return out + "\"";
}

}  // namespace lumora::audioutils
