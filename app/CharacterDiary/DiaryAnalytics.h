#pragma once

// The diary's analytics events and the component that sends them.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Analytics/Analytics.h"
#include "Analytics/AnalyticsEvent.h"
#include "CharacterDiary/DiaryEntry.h"

namespace lumora::characterdiary {

struct DiaryEntryOpened {
    std::string entryId;
    std::optional<DiaryEmotion> mood;
    bool isRevealed = false;
    bool operator==(const DiaryEntryOpened&) const = default;
};

struct DiaryUpdated {
    std::int64_t daysTogether = 0;
    std::int64_t streakDays = 0;
    std::int64_t unreadCount = 0;
    std::int64_t entryCount = 0;
    bool operator==(const DiaryUpdated&) const = default;
};

using DiaryAnalytics = std::variant<DiaryEntryOpened, DiaryUpdated>;

// "diary_entry_opened" (the mood only when present) or "diary_opened".
analytics::AnalyticsEvent analyticsEvent(const DiaryAnalytics& event);

class DiaryAnalyticsProtocol {
public:
    virtual ~DiaryAnalyticsProtocol() = default;
    virtual void track(const DiaryAnalytics& event) = 0;
};

class DiaryAnalyticsProvider final : public DiaryAnalyticsProtocol {
public:
    explicit DiaryAnalyticsProvider(analytics::Analytics analytics) : analytics_(std::move(analytics)) {}

    // One per process, made from the process-wide provider at the first call.
    static DiaryAnalyticsProvider& shared();

    void track(const DiaryAnalytics& event) override;
    const analytics::Analytics& analytics() const noexcept { return analytics_; }

private:
    analytics::Analytics analytics_;
};

}  // namespace lumora::characterdiary
