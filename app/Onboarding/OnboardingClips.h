#pragma once

// The hotkey test's two recorded lines, compiled in from resources/ (24 kHz
// mono float WAV files; resources/speak-clips.py speaks them at configure time).

#include <cstdint>
#include <span>

namespace lumora::onboarding {

// What the character says when the test begins.
std::span<const std::uint8_t> stepIntroClip();
// Its answer once the user has spoken.
std::span<const std::uint8_t> introClip();

}  // namespace lumora::onboarding
