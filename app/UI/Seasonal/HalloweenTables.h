#pragma once

// The seasonal decorations' choreography: the records for waves, bats and
// rays and every constant table the seasonal layers read, each built once on
// first use. Points are top-left based with y downwards; angles in degrees.

#include <span>
#include <string_view>
#include <vector>

#include "UIComponents/Layers/Layer.h"

namespace lumora::ui {

// An image asset of the UI module, by name (UI/widgets/ImageAssets.h).
using ImageResource = std::string_view;

namespace ImageResources {
inline constexpr ImageResource halloweenBatLarge = "halloween-bat-large";
inline constexpr ImageResource halloweenBatSmall = "halloween-bat-small";
inline constexpr ImageResource halloweenGlowL = "halloween-glow-l";
inline constexpr ImageResource halloweenGlowXL = "halloween-glow-xl";
inline constexpr ImageResource halloweenPumpkinOff = "halloween-pumpkin-off";
inline constexpr ImageResource halloweenPumpkinOn = "halloween-pumpkin-on";
inline constexpr ImageResource halloweenRay1 = "halloween-ray-1";
inline constexpr ImageResource halloweenRay2 = "halloween-ray-2";
inline constexpr ImageResource halloweenRay3 = "halloween-ray-3";
inline constexpr ImageResource halloweenRay4 = "halloween-ray-4";
inline constexpr ImageResource halloweenRay6 = "halloween-ray-6";
inline constexpr ImageResource halloweenRay7 = "halloween-ray-7";
inline constexpr ImageResource halloweenRay8 = "halloween-ray-8";
}  // namespace ImageResources

// One endless sine oscillation of a property: peak deviation, radians per
// second, starting angle.
struct HalloweenWave {
    double amplitude = 0;
    double rate = 0;
    double phase = 0;
};

struct HalloweenBatMotion {
    ImageResource image;
    uicomponents::layers::Size size;
    uicomponents::layers::Point center;
    double rotation = 0;
    HalloweenWave bob;
    HalloweenWave sway;
    HalloweenWave tilt;
    HalloweenWave wing;
};

using Vector = uicomponents::layers::Point;

struct HalloweenRay {
    ImageResource image;
    uicomponents::layers::Size size;
    uicomponents::layers::Point center;  // from the burst origin
    double rotation = 0;
    bool flipped = false;  // mirrored top to bottom before the rotation
    double delay = 0;
    Vector from;
    Vector through;
    Vector to;
};

struct FrameRateRange {
    int minimum = 0;
    int maximum = 0;
    int preferred = 0;
};

struct EmitterSlot {
    double x = 0;
    double weight = 0;
    double width = 0;
};

// Key times in seconds of a 16-second loop, and their values.
struct OpacityTrack {
    std::vector<double> times;
    std::vector<float> values;
};

struct ColorTrack {
    std::vector<double> times;
    std::vector<uicomponents::layers::Color> values;
};

const HalloweenBatMotion& largeBat();
const HalloweenBatMotion& smallBat();
std::span<const HalloweenRay> burstRays();
const FrameRateRange& bannerFrameRateRange();
std::span<const EmitterSlot> emitterSlots();
double emitterWeightTotal();

const ColorTrack& glowBackgroundCycle();
const OpacityTrack& voiceOpacityTrack();
const OpacityTrack& blurXLOpacityTrack();
const OpacityTrack& blurLOpacityTrack();

// Every value divided by the largest (the first, replaced by any strictly
// greater later one); an empty list stays empty.
std::vector<float> normalisedOpacities(std::vector<float> values);

}  // namespace lumora::ui
