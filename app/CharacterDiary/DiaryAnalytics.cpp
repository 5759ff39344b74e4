/*
 * Converts the diary's typed analytics events into named events with properties and forwards them
 * to the analytics component. The conversion is a free function that touches no shared state, so
 * its result can be checked without sending anything; tracking is that conversion followed by one
 * forward.
 */
#include "CharacterDiary/DiaryAnalytics.h"

#include <memory>
#include <mutex>

#include "Analytics/AnalyticsConfiguration.h"

namespace lumora::characterdiary {

analytics::AnalyticsEvent analyticsEvent(const DiaryAnalytics& event) {
    if (const auto* opened = std::get_if<DiaryEntryOpened>(&event)) {
        analytics::AnalyticsProperties params{{"entry_id", opened->entryId}, {"is_revealed", opened->isRevealed}};
        analytics::insertIfPresent(params, "mood", opened->mood);
        return analytics::AnalyticsEvent("diary_entry_opened", std::move(params));
    }
    // With two alternatives, whatever is not an opened entry must be DiaryUpdated. A third
    // alternative needs its own branch above, since std::get throws std::bad_variant_access on a
    // mismatch.
    const auto& updated = std::get<DiaryUpdated>(event);
    return analytics::AnalyticsEvent("diary_opened", analytics::AnalyticsProperties{
                                                         {"days_together", updated.daysTogether},
                                                         {"streak_days", updated.streakDays},
                                                         {"unread_count", updated.unreadCount},
                                                         {"entry_count", updated.entryCount},
                                                     });
}

DiaryAnalyticsProvider& DiaryAnalyticsProvider::shared() {
    static std::once_flag once;
    static std::unique_ptr<DiaryAnalyticsProvider> provider;
    // Concurrent first callers wait here until one has built the provider. If construction throws,
    // the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        provider = std::make_unique<DiaryAnalyticsProvider>(
            analytics::Analytics(analytics::AnalyticsConfiguration::provider()));
    });
    return *provider;
}

void DiaryAnalyticsProvider::track(const DiaryAnalytics& event) { analytics_.track(analyticsEvent(event)); }

}  // namespace lumora::characterdiary
