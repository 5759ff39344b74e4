#pragma once

#include "Analytics/AnalyticsScreen.h"

namespace lumora::core {

// Screens reported by the views of the features catalogued here.
struct AnalyticsScreens {
    static inline const analytics::AnalyticsScreen conversation{"conversation"};
    static inline const analytics::AnalyticsScreen noCharacters{"no_characters"};
    static inline const analytics::AnalyticsScreen telegramConnection{"telegram_connect"};
    // The onboarding steps.
    static inline const analytics::AnalyticsScreen aiConsent{"onboarding_ai_consent"};
    static inline const analytics::AnalyticsScreen signIn{"onboarding_sign_in"};
    static inline const analytics::AnalyticsScreen onboardingVideo{"onboarding_video"};
    static inline const analytics::AnalyticsScreen onboardingHotkeys{"onboarding_hotkeys"};
    // The settings window and its panes.
    static inline const analytics::AnalyticsScreen settings{"settings"};
    static inline const analytics::AnalyticsScreen settingsPreferences{"settings:preferences"};
    static inline const analytics::AnalyticsScreen settingsCompanion{"settings:companion"};
    static inline const analytics::AnalyticsScreen settingsDevPanel{"settings:dev_panel"};
    // The diary window.
    static inline const analytics::AnalyticsScreen characterDiary{"character_diary"};
};

}  // namespace lumora::core
