/*
 * Builds each direction's format on first use in a function-local static, which C++ initialises
 * once even when threads race, and returns a reference to that same shared pointer afterwards.
 */
#include "PipecatTransportWebsocket/AudioLink.h"

namespace lumora::pipecattransportwebsocket {

const std::shared_ptr<const AudioFormat>& uplinkFormat() {
    static const auto format =
        std::make_shared<const AudioFormat>(AudioFormat{AudioFormat::SampleType::int16, 16000, 1, true});
    return format;
}

const std::shared_ptr<const AudioFormat>& downlinkFormat() {
    static const auto format =
        std::make_shared<const AudioFormat>(AudioFormat{AudioFormat::SampleType::float32, 24000, 1, false});
    return format;
}

}  // namespace lumora::pipecattransportwebsocket
