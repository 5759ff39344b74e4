#pragma once

// The seasonal banner's constant layout, one record per style (points).

#include <QFont>

#include "UI/Seasonal/HalloweenPumpkinToggle.h"
#include "UI/Seasonal/ThemeBanner.h"

namespace lumora::ui {

struct HalloweenBannerLayout {
    int height = 0;
    double cornerRadius = 0;
    int leadingPadding = 0;
    int trailingPadding = 0;
    int batsSize = 0;
    double titleSize = 0;
    QFont::Weight titleWeight = QFont::Normal;
    double titleTracking = 0;
    HalloweenPumpkinToggle::Size toggle = HalloweenPumpkinToggle::Size::regular;
    bool hasSubtitle = false;
};

}  // namespace lumora::ui
