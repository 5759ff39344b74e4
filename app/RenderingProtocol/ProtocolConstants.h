#pragma once

// The constants both ends of the rendering channel agree on.

#include <cstdint>

namespace lumora::renderingprotocol {

namespace RenderingProtocolVersion {
// The renderer announces its own version in `hello`; the host accepts only this one.
inline constexpr std::int64_t current = 21;
}  // namespace RenderingProtocolVersion

namespace RenderingChannelHandoff {
// Announces the renderer's channel descriptor; the next argument is its number.
inline constexpr const char* argument = "-renderingChannelFD";
inline constexpr std::int32_t childDescriptor = 3;
// The spawning process's id, in decimal: the renderer ends with that process
// and checks it is still there once it has asked to.
inline constexpr const char* parentVariable = "LUMORA_RENDERER_PARENT_PID";
}  // namespace RenderingChannelHandoff

namespace SpeechAudio {
// Mono 32-bit little-endian float samples; the wire carries no rate.
inline constexpr double sampleRate = 24000;
}  // namespace SpeechAudio

}  // namespace lumora::renderingprotocol
