/*
 * Builds each kind of failure through a named factory that fills only the value its kind carries
 * and leaves the others zero or empty, so equality depends on the kind and that value.
 */
#include "RenderingChannel/ChannelFailure.h"

namespace lumora::renderingchannel {

ChannelFailure::ChannelFailure(Kind kind, std::int64_t bytes, std::string text, std::int32_t errorNumber,
                               const std::string& what)
    : std::runtime_error(what), kind_(kind), bytes_(bytes), text_(std::move(text)), errno_(errorNumber) {}

ChannelFailure ChannelFailure::frameTooLarge(std::int64_t bytes) {
    return ChannelFailure(Kind::frameTooLarge, bytes, {}, 0, "frameTooLarge(bytes: " + std::to_string(bytes) + ")");
}

ChannelFailure ChannelFailure::decoding(std::string description) {
    // Built first, because the next statement moves `description` away.
    const std::string what = "decoding(" + description + ")";
    return ChannelFailure(Kind::decoding, 0, std::move(description), 0, what);
}

ChannelFailure ChannelFailure::io(std::int32_t errorNumber) {
    return ChannelFailure(Kind::io, 0, {}, errorNumber, "io(errno: " + std::to_string(errorNumber) + ")");
}

}  // namespace lumora::renderingchannel
