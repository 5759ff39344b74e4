/*
 * Encodes and decodes voice socket frames by copying between plain structs and the classes
 * generated from the protobuf schema. On the way out, serializedBytes picks the generated class
 * through Generated, lets the matching fill overload copy the fields and has the runtime write the
 * bytes; decodeMessage parses first and then runs the matching read. The container's fill and read
 * call the members' overloads, so unknown bytes are handled at both levels. A field has to appear
 * in both fill and read, or a round trip loses it.
 */
#include "PipecatWebSocketProto/PipecatFrame.h"

#include <google/protobuf/stubs/logging.h>

#include "Foundation/Utf8.h"
#include "pipecat.pb.h"

namespace lumora::pipecatwebsocketproto {
namespace {

std::string toString(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Bytes toBytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// The lite runtime keeps unknown fields verbatim, as one string in each
// message's metadata, but offers no public accessor for it: the member is
// protected in MessageLite, so it is reached through a member pointer formed
// in a class derived from it (never instantiated).
struct UnknownFieldsAccess : google::protobuf::MessageLite {
    static google::protobuf::internal::InternalMetadata& of(google::protobuf::MessageLite& message) {
        return message.*(&UnknownFieldsAccess::_internal_metadata_);
    }
    static const google::protobuf::internal::InternalMetadata& of(const google::protobuf::MessageLite& message) {
        return message.*(&UnknownFieldsAccess::_internal_metadata_);
    }
};

template <class G>
void putUnknown(G& generated, const Bytes& unknownFields) {
    if (!unknownFields.empty()) {
        *UnknownFieldsAccess::of(generated).template mutable_unknown_fields<std::string>() = toString(unknownFields);
    }
}

template <class G>
Bytes takeUnknown(const G& generated, const DecodingOptions& options) {
    if (!options.keepUnknownFields) return {};
    // The argument is the runtime's fallback getter, used when the message has no metadata
    // container and hence no string to refer to.
    return toBytes(UnknownFieldsAccess::of(generated).template unknown_fields<std::string>(
        &google::protobuf::internal::GetEmptyStringAlreadyInited));
}

// Strings must be UTF-8 whatever the runtime's own checks are.
void requireUTF8(const std::string& text, const char* field) {
    if (!platform::isValidUTF8(text)) throw ProtoDecodingError(std::string("Invalid UTF-8 in string field ") + field);
}

void fill(pipecat::TextFrame& g, const PipecatTextFrame& m) {
    g.set_id(m.id);
    g.set_name(m.name);
    g.set_text(m.text);
    putUnknown(g, m.unknownFields);
}
PipecatTextFrame read(const pipecat::TextFrame& g, const DecodingOptions& o) {
    requireUTF8(g.name(), "name");
    requireUTF8(g.text(), "text");
    // Values are matched by position, so this order must follow the struct's declaration; swapping
    // name and text would still compile.
    return {g.id(), g.name(), g.text(), takeUnknown(g, o)};
}

void fill(pipecat::AudioRawFrame& g, const PipecatAudioRawFrame& m) {
    g.set_id(m.id);
    g.set_name(m.name);
    g.set_audio(toString(m.audio));
    g.set_sample_rate(m.sampleRate);
    g.set_num_channels(m.numChannels);
    // The generated field tracks presence, so set_pts(0) is written while a skipped call writes
    // nothing. Passing a default for an unset pts would make the two cases equal on the wire.
    if (m.pts) g.set_pts(*m.pts);
    putUnknown(g, m.unknownFields);
}
PipecatAudioRawFrame read(const pipecat::AudioRawFrame& g, const DecodingOptions& o) {
    requireUTF8(g.name(), "name");
    PipecatAudioRawFrame m;
    m.id = g.id();
    m.name = g.name();
    m.audio = toBytes(g.audio());
    m.sampleRate = g.sample_rate();
    m.numChannels = g.num_channels();
    if (g.has_pts()) m.pts = g.pts();
    m.unknownFields = takeUnknown(g, o);
    return m;
}

void fill(pipecat::TranscriptionFrame& g, const PipecatTranscriptionFrame& m) {
    g.set_id(m.id);
    g.set_name(m.name);
    g.set_text(m.text);
    g.set_user_id(m.userID);
    g.set_timestamp(m.timestamp);
    putUnknown(g, m.unknownFields);
}
PipecatTranscriptionFrame read(const pipecat::TranscriptionFrame& g, const DecodingOptions& o) {
    requireUTF8(g.name(), "name");
    requireUTF8(g.text(), "text");
    requireUTF8(g.user_id(), "user_id");
    requireUTF8(g.timestamp(), "timestamp");
    return {g.id(), g.name(), g.text(), g.user_id(), g.timestamp(), takeUnknown(g, o)};
}

void fill(pipecat::MessageFrame& g, const PipecatMessageFrame& m) {
    g.set_data(m.data);
    putUnknown(g, m.unknownFields);
}
PipecatMessageFrame read(const pipecat::MessageFrame& g, const DecodingOptions& o) {
    requireUTF8(g.data(), "data");
    return {g.data(), takeUnknown(g, o)};
}

// The two generated picture classes are unrelated types with the same setters, so one template
// serves both; Tag is deduced from the plain struct.
template <class G, int Tag>
void fillImage(G& g, const PipecatClientImageFrame<Tag>& m) {
    g.set_id(m.id);
    g.set_name(m.name);
    g.set_image_data(toString(m.imageData));
    g.set_mime_type(m.mimeType);
    g.set_width(m.width);
    g.set_height(m.height);
    g.set_caption(m.caption);
    g.set_client_ts(m.clientTs);
    g.set_attach_only(m.attachOnly);
    putUnknown(g, m.unknownFields);
}
// Tag comes first because the parameters do not reveal it: callers must name it, as in
// readImage<5>, while G is deduced.
template <int Tag, class G>
PipecatClientImageFrame<Tag> readImage(const G& g, const DecodingOptions& o) {
    requireUTF8(g.name(), "name");
    requireUTF8(g.mime_type(), "mime_type");
    requireUTF8(g.caption(), "caption");
    requireUTF8(g.client_ts(), "client_ts");
    PipecatClientImageFrame<Tag> m;
    m.id = g.id();
    m.name = g.name();
    m.imageData = toBytes(g.image_data());
    m.mimeType = g.mime_type();
    m.width = g.width();
    m.height = g.height();
    m.caption = g.caption();
    m.clientTs = g.client_ts();
    m.attachOnly = g.attach_only();
    m.unknownFields = takeUnknown(g, o);
    return m;
}
void fill(pipecat::ClientScreenshotFrame& g, const PipecatClientScreenshotFrame& m) { fillImage(g, m); }
void fill(pipecat::ClientCameraFrame& g, const PipecatClientCameraFrame& m) { fillImage(g, m); }
PipecatClientScreenshotFrame read(const pipecat::ClientScreenshotFrame& g, const DecodingOptions& o) {
    return readImage<5>(g, o);
}
PipecatClientCameraFrame read(const pipecat::ClientCameraFrame& g, const DecodingOptions& o) {
    return readImage<6>(g, o);
}

// Calling a mutable_ accessor selects the oneof case even if the member has only defaults, so a
// default audio member encodes as 12 00, while a frame with no member and no unknown fields
// encodes to no bytes.
void fill(pipecat::Frame& g, const PipecatFrame& m) {
    if (m.frame) {
        std::visit(
            [&](const auto& member) {
                using M = std::decay_t<decltype(member)>;
                // The last branch takes the camera type by elimination. A further variant
                // alternative would land there too and fail to compile for want of a fill
                // overload, unless it gets its own branch.
                if constexpr (std::is_same_v<M, PipecatTextFrame>) fill(*g.mutable_text(), member);
                else if constexpr (std::is_same_v<M, PipecatAudioRawFrame>) fill(*g.mutable_audio(), member);
                else if constexpr (std::is_same_v<M, PipecatTranscriptionFrame>) fill(*g.mutable_transcription(), member);
                else if constexpr (std::is_same_v<M, PipecatMessageFrame>) fill(*g.mutable_message(), member);
                else if constexpr (std::is_same_v<M, PipecatClientScreenshotFrame>) fill(*g.mutable_screenshot(), member);
                else fill(*g.mutable_camera(), member);
            },
            *m.frame);
    }
    putUnknown(g, m.unknownFields);
}
PipecatFrame read(const pipecat::Frame& g, const DecodingOptions& o) {
    PipecatFrame m;
    switch (g.frame_case()) {
        case pipecat::Frame::kText: m.frame = read(g.text(), o); break;
        case pipecat::Frame::kAudio: m.frame = read(g.audio(), o); break;
        case pipecat::Frame::kTranscription: m.frame = read(g.transcription(), o); break;
        case pipecat::Frame::kMessage: m.frame = read(g.message(), o); break;
        case pipecat::Frame::kScreenshot: m.frame = read(g.screenshot(), o); break;
        case pipecat::Frame::kCamera: m.frame = read(g.camera(), o); break;
        // A member number the schema lacks also ends here: 38 05 is field 7 as a varint, so alone
        // it leaves frame empty, and its two bytes go to unknownFields if those are kept.
        case pipecat::Frame::FRAME_NOT_SET: break;
    }
    m.unknownFields = takeUnknown(g, o);
    return m;
}

// Maps a plain struct to its generated class. The primary template has no definition, so a type
// without a specialisation fails at compile time.
template <class M>
struct Generated;
template <> struct Generated<PipecatTextFrame> { using type = pipecat::TextFrame; };
template <> struct Generated<PipecatAudioRawFrame> { using type = pipecat::AudioRawFrame; };
template <> struct Generated<PipecatTranscriptionFrame> { using type = pipecat::TranscriptionFrame; };
template <> struct Generated<PipecatMessageFrame> { using type = pipecat::MessageFrame; };
template <> struct Generated<PipecatClientScreenshotFrame> { using type = pipecat::ClientScreenshotFrame; };
template <> struct Generated<PipecatClientCameraFrame> { using type = pipecat::ClientCameraFrame; };
template <> struct Generated<PipecatFrame> { using type = pipecat::Frame; };

}  // namespace

template <class M>
Bytes serializedBytes(const M& message) {
    typename Generated<M>::type generated;
    fill(generated, message);
    // ByteSizeLong also caches the nested sizes that SerializeWithCachedSizesToArray relies on, so
    // generated must not change between the two calls.
    Bytes bytes(generated.ByteSizeLong());
    if (!bytes.empty()) generated.SerializeWithCachedSizesToArray(bytes.data());
    return bytes;
}

template <class M>
M decodeMessage(std::span<const std::uint8_t> bytes, DecodingOptions options) {
    // The runtime writes a line to stderr for every refused string; bad input
    // from the network is reported to the caller instead.
    static const bool quiet = [] {
        // The handler is process-wide, so this silences the runtime's logging for its other users
        // too. The static initialiser runs once per message type, on the first decode, even with
        // concurrent callers.
        google::protobuf::SetLogHandler(nullptr);
        return true;
    }();
    (void)quiet;
    // ParseFromArray takes an int, so a larger size would not survive the cast below. An empty
    // input passes and yields all defaults.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) throw ProtoDecodingError("Input too large to decode");
    typename Generated<M>::type generated;
    if (!generated.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        throw ProtoDecodingError(std::string("Malformed ") + M::protoMessageName);
    }
    return read(generated, options);
}

// The templates' bodies are visible only here, so each listed type needs this instantiation to
// match the header's extern declarations; a type left off the list would not link.
#define LUMORA_PIPECAT_DEFINE(M)                 \
    template Bytes serializedBytes<M>(const M&); \
    template M decodeMessage<M>(std::span<const std::uint8_t>, DecodingOptions);
LUMORA_PIPECAT_MESSAGES(LUMORA_PIPECAT_DEFINE)
#undef LUMORA_PIPECAT_DEFINE

}  // namespace lumora::pipecatwebsocketproto
