#pragma once

#include "Analytics/AnalyticsScreen.h"

namespace lumora::core {

// Screens reported by the views of the features catalogued here.
struct AnalyticsScreens {
    static inline const analytics::AnalyticsScreen conversation{"conversation"};
    static inline const analytics::AnalyticsScreen noCharacters{"no_characters"};
    static inline const analytics::AnalyticsScreen telegramConnection{"telegram_connect"};
};

}  // namespace lumora::core
