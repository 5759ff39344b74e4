#pragma once

// The banner's two looks and the lengths each one uses (device-independent
// pixels).

namespace lumora::ui {

enum class BannerStyle { standard, compact };

struct BannerMetrics {
    double horizontalPadding;
    double verticalPadding;
    double minHeight;
    double maxHeight;
    double spacing;         // between the text block and the trailing view
    double leadingSpacing;  // between the leading view and the text block
    double textSpacing;     // between headline and message
    double fontSize;        // headline and message: system font, semibold
    double tracking;

    constexpr double cornerRadius() const { return minHeight / 2; }
};

constexpr BannerMetrics bannerMetrics(BannerStyle style) {
    if (style == BannerStyle::compact) return {12, 10, 60, 114, 8, 8, 0, 16, -0.43};
    return {24, 24, 68, 114, 5, 16, 2, 16, -0.43};
}

}  // namespace lumora::ui
