#pragma once

// The rules of the diary's paged views, apart from their widgets: where the
// content pager comes to rest after a drag, how far it may be pulled past its
// ends, how the day pager and the week calendar keep in step with the store's
// selected date, which days of the calendar take taps, and what a day page
// shows. Main thread only, like the views that drive them.

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "CharacterDiary/CalendarWeek.h"
#include "CharacterDiary/DiaryFeature.h"
#include "Core/FeatureStore/ObservedField.h"

namespace lumora::ui {

using characterdiary::CalendarDay;
using characterdiary::CalendarWeek;
using characterdiary::DiaryTime;

// A release faster than this (points per second) towards a neighbour moves
// one page that way; a slower one settles on the nearest page.
inline constexpr double kDiaryPagerFlickSpeed = 300;
// How far past either end a drag may pull, as a share of a page.
inline constexpr double kDiaryPagerElasticBound = 1.0 / 3.0;
// The settle's ease-out.
inline constexpr double kDiaryPagerSettleSeconds = 0.25;

// The page to rest on after a release at `position` (offset ÷ width) with a
// horizontal speed of `velocity` points per second (positive: content moving
// towards the leading side, so towards later pages). -1 for no pages.
std::ptrdiff_t diaryPagerSettlePage(double position, double velocity, std::size_t pageCount);
// A wanted offset (in pages) as a drag may show it: unchanged inside the
// pages, pulled at half rate past an end and never further than the bound.
double diaryPagerElasticPosition(double wanted, std::size_t pageCount);

// How a scroller moves to a page: at once (no animation) or animated.
struct DiaryPageMove {
    DiaryTime page;
    std::optional<core::Animation> animation;
    bool operator==(const DiaryPageMove&) const = default;
};

// Keeps a scroller whose position is a day in step with the owner's
// selected day. The owner reports both changes; the answers say what to
// report or where to move. A move made here sets the scrolled day at once,
// so the scroll change it causes is ignored.
class DiaryDaySelection {
public:
    // Rule A: the scroller came to rest on `day`; the day to report as the
    // new selection, if any.
    std::optional<DiaryTime> scrolledDayChanged(std::optional<DiaryTime> day);
    // Rule B: the owner's selection changed (or the scroller is first shown);
    // where the scroller should go, if anywhere.
    std::optional<DiaryPageMove> selectedDayChanged(std::optional<DiaryTime> day, bool reduceMotion);

    void setSelectedDay(std::optional<DiaryTime> day) { selectedDay_ = day; }
    std::optional<DiaryTime> scrolledDay() const noexcept { return scrolledDay_; }
    std::optional<DiaryTime> selectedDay() const noexcept { return selectedDay_; }
    bool hasPositioned() const noexcept { return hasPositioned_; }

private:
    std::optional<DiaryTime> scrolledDay_;
    std::optional<DiaryTime> selectedDay_;
    bool hasPositioned_ = false;
};

// The week calendar: a day takes taps unless it lies ahead, or is a past day
// without entries.
bool diaryCalendarDayEnabled(const CalendarDay& day) noexcept;
// The week holding `selectedDate`, else the last week; none without weeks.
std::optional<DiaryTime> diarySelectedWeekID(const std::vector<CalendarWeek>& weeks,
                                             std::optional<DiaryTime> selectedDate);

// The calendar strip following the selected week and reporting the week in view.
class DiaryWeekFollowing {
public:
    // The selected week changed (or the strip is first shown): where to move.
    std::optional<DiaryPageMove> selectedWeekChanged(std::optional<DiaryTime> week, bool reduceMotion);
    // The strip rests on `week` (a swipe, or the move above landed): the week
    // to report, if any.
    std::optional<DiaryTime> visibleWeekChanged(std::optional<DiaryTime> week);

    std::optional<DiaryTime> visibleWeek() const noexcept { return visibleWeek_; }
    bool hasCentered() const noexcept { return hasCentered_; }

private:
    std::optional<DiaryTime> visibleWeek_;
    bool hasCentered_ = false;
};

// What a day page shows, first rule that holds.
enum class DiaryDayPageContent { historyFailure, loadFailure, progress, placeholder, entryList };
// `day` none: the single page that stands in for an empty pager.
DiaryDayPageContent diaryDayPageContent(const characterdiary::DiaryFeature::State& state,
                                        std::optional<DiaryTime> day);
// The empty-day placeholder's swipe hint: only with two or more pager days.
bool diaryDayPageShowsSwipeHint(const characterdiary::DiaryContent& content) noexcept;
// The attention marks go to the first entry of the selected day only.
bool diaryDayPageShowsAttention(std::optional<DiaryTime> day, std::optional<DiaryTime> selectedDate,
                                std::size_t indexInDay) noexcept;

// The animation a day selection from the calendar or the pager is sent
// with: 0.2 s ease-in-out, none under reduce motion.
std::optional<core::Animation> diaryDaySelectionAnimation(bool reduceMotion) noexcept;

}  // namespace lumora::ui
