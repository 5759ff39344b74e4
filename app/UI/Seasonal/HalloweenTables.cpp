/*
 * Holds the fixed numbers behind the seasonal motion and hands them out by reference or span. The
 * tables are function-local statics, so what a caller receives stays valid until static data is
 * destroyed at exit. Derived values pull in their sources while being built: the weight total sums
 * the emitter slots, and the opacity tracks pass through the normaliser.
 */
#include "UI/Seasonal/HalloweenTables.h"

#include <numbers>

namespace lumora::ui {

namespace res = ImageResources;

// The sway runs at half the bob's rate, 0.875 against 1.75 radians per second, so one sway of
// about 7.2 seconds spans two bobs.
const HalloweenBatMotion& largeBat() {
    static const HalloweenBatMotion bat{res::halloweenBatLarge, {40.08, 19.46}, {22.23, 15.79}, 25.6,
                                        {0.70875, 1.75, 0.4}, {0.3675, 0.875, 0.8}, {1.512, 0.95, 0.4},
                                        {0.0315, 1.6 * std::numbers::pi, 0.4}};
    return bat;
}

const HalloweenBatMotion& smallBat() {
    static const HalloweenBatMotion bat{res::halloweenBatSmall, {17.38, 8.44}, {17.47, 36.57}, -20.79,
                                        {0.590625, 2.0, 2.9}, {0.315, 1.0, 5.8}, {1.932, 1.15, 2.9},
                                        {0.03675, 1.8 * std::numbers::pi, 2.9}};
    return bat;
}

std::span<const HalloweenRay> burstRays() {
    static const std::vector<HalloweenRay> rays{
        {res::halloweenRay1, {32.81, 39.55}, {45.4, 80.24}, 19.21, false, 0.225, {6.019, -3.573}, {-21.497, 12.762}, {-27.516, 16.336}},
        {res::halloweenRay2, {53.13, 55.37}, {153.25, 35.72}, 115.09, true, 0.125, {-6.633, 2.236}, {20.848, -7.027}, {27.481, -9.263}},
        {res::halloweenRay3, {29.02, 41.47}, {133.96, 105.13}, 0, false, 0.175, {-5.541, -4.277}, {22.165, 17.109}, {27.707, 21.386}},
        {res::halloweenRay4, {49.92, 59.43}, {162.78, 73.08}, -42.18, false, 0.15, {-6.935, -0.952}, {24.768, 3.4}, {31.703, 4.352}},
        {res::halloweenRay4, {49.92, 59.43}, {34.56, 36.3}, 149.95, false, 0.05, {6.037, 3.543}, {-18.973, -11.136}, {-25.01, -14.679}},
        {res::halloweenRay6, {20.46, 23.28}, {79.35, 26.31}, -170.85, false, 0.075, {-0.422, 6.987}, {1.507, -24.955}, {1.929, -31.942}},
        {res::halloweenRay7, {19.3, 22.31}, {89.4, 92.74}, 58.59, false, 0.2, {-2.529, -6.527}, {7.948, 20.514}, {10.476, 27.042}},
        {res::halloweenRay8, {9.36, 11.36}, {113.66, 16.49}, -19.54, true, 0.1, {-4.413, 5.433}, {17.653, -21.734}, {22.067, -27.167}},
    };
    return rays;
}

const FrameRateRange& bannerFrameRateRange() {
    static const FrameRateRange range{15, 30, 30};
    return range;
}

std::span<const EmitterSlot> emitterSlots() {
    static const std::vector<EmitterSlot> slots{
        {28, 1.0, 82.8}, {112, 0.72, 75.6}, {196, 0.86, 86.4}, {282, 0.6, 72}, {362, 0.74, 66.6},
    };
    return slots;
}

// Follows any edit to the slots; now 1.0 + 0.72 + 0.86 + 0.6 + 0.74 = 3.92.
double emitterWeightTotal() {
    static const double total = [] {
        double sum = 0;
        for (const EmitterSlot& slot : emitterSlots()) sum += slot.weight;
        return sum;
    }();
    return total;
}

std::vector<float> normalisedOpacities(std::vector<float> values) {
    if (values.empty()) return values;
    float largest = values.front();
    for (const float value : values) {
        if (value > largest) largest = value;
    }
    // Needs a largest value above zero, which the lists below have; the peak becomes 1 and ratios
    // are kept.
    for (float& value : values) value /= largest;
    return values;
}

// The first and last keys hold the same colour, so the loop wraps without a jump; the opacity
// tracks below close the same way. Times and values pair by index.
const ColorTrack& glowBackgroundCycle() {
    // The layers' colour, not the palette's (a neighbour in the unity batch).
    using uicomponents::layers::Color;
    static const ColorTrack track{{0, 3.2, 6.9, 10.3, 13.2, 16.0},
                                  {Color::rgb255(21, 18, 25), Color::rgb255(59, 34, 19), Color::rgb255(29, 20, 22),
                                   Color::rgb255(52, 28, 17), Color::rgb255(34, 23, 19), Color::rgb255(21, 18, 25)}};
    return track;
}

// The peak of 0.86 becomes 1 and the 0.6 at both ends about 0.70. Key times match the background
// cycle's.
const OpacityTrack& voiceOpacityTrack() {
    static const OpacityTrack track{{0, 3.2, 6.9, 10.3, 13.2, 16.0},
                                    normalisedOpacities({0.6F, 0.86F, 0.49F, 0.78F, 0.53F, 0.6F})};
    return track;
}

const OpacityTrack& blurXLOpacityTrack() {
    static const OpacityTrack track{{0, 3.8, 7.4, 10.9, 13.5, 16.0},
                                    normalisedOpacities({1.0F, 0.96F, 0.72F, 0.94F, 0.78F, 1.0F})};
    return track;
}

const OpacityTrack& blurLOpacityTrack() {
    static const OpacityTrack track{{0, 3.1, 6.7, 9.4, 12.8, 16.0},
                                    normalisedOpacities({0.4F, 0.61F, 0.32F, 0.56F, 0.34F, 0.4F})};
    return track;
}

}  // namespace lumora::ui
