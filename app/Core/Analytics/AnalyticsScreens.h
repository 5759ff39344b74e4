#pragma once

#include "Analytics/AnalyticsScreen.h"

namespace lumora::core {

// Screens reported by the views of the features catalogued here.
struct AnalyticsScreens {
    static inline const analytics::AnalyticsScreen conversation{"conversation"};
    static inline const analytics::AnalyticsScreen noCharacters{"no_characters"};
    static inline const analytics::AnalyticsScreen telegramConnection{"telegram_connect"};
    // The onboarding sign-in step.
    static inline const analytics::AnalyticsScreen signIn{"onboarding_sign_in"};
    // The settings window and its panes.
    static inline const analytics::AnalyticsScreen settings{"settings"};
    static inline const analytics::AnalyticsScreen settingsPreferences{"settings:preferences"};
    static inline const analytics::AnalyticsScreen settingsCompanion{"settings:companion"};
    static inline const analytics::AnalyticsScreen settingsDevPanel{"settings:dev_panel"};
};

}  // namespace lumora::core
