/*
 * Holds the decisions behind the diary's paged views as plain functions and two small state
 * keepers. The keepers stop an echo between scroller and selection: each records a position before
 * answering, so when the other side reports that same position back, there is nothing left to do.
 * Times and positions come in as arguments, and the answer is a page, a move or nothing.
 */
#include "DiaryViews/DiaryPaging.h"

#include <algorithm>
#include <cmath>

namespace lumora::ui {

std::ptrdiff_t diaryPagerSettlePage(double position, double velocity, std::size_t pageCount) {
    if (pageCount == 0) return -1;
    const auto last = static_cast<double>(pageCount - 1);
    double target = std::round(position);
    if (velocity > kDiaryPagerFlickSpeed) {
        // Floor plus one, not ceil, so that a flick from exactly page 1 reaches page 2; from 1.2
        // it also gives 2. The backward case mirrors this: 1.2 gives 1, and 1.0 gives 0.
        target = std::floor(position) + 1;
    } else if (velocity < -kDiaryPagerFlickSpeed) {
        target = std::ceil(position) - 1;
    }
    // Clamped last, because a flick on an end page aims one page outside the range.
    return static_cast<std::ptrdiff_t>(std::clamp(target, 0.0, last));
}

double diaryPagerElasticPosition(double wanted, std::size_t pageCount) {
    const double last = pageCount == 0 ? 0.0 : static_cast<double>(pageCount - 1);
    // A pull of 0.4 page shows as 0.2; from two thirds of a page on, the bound of one third holds.
    if (wanted < 0) return std::max(wanted / 2, -kDiaryPagerElasticBound);
    if (wanted > last) return std::min(last + (wanted - last) / 2, last + kDiaryPagerElasticBound);
    return wanted;
}

std::optional<DiaryTime> DiaryDaySelection::scrolledDayChanged(std::optional<DiaryTime> day) {
    if (day == scrolledDay_) return std::nullopt;
    // Recorded even when nothing is reported. The selected day is left alone here: once the owner
    // confirms the reported day through selectedDayChanged(), the scroller is already there and no
    // move follows.
    scrolledDay_ = day;
    if (!day || day == selectedDay_) return std::nullopt;
    return day;
}

std::optional<DiaryPageMove> DiaryDaySelection::selectedDayChanged(std::optional<DiaryTime> day, bool reduceMotion) {
    selectedDay_ = day;
    if (!day) return std::nullopt;
    std::optional<core::Animation> animation;
    // The first positioning jumps without animation, and later ones animate unless motion is
    // reduced. The flag is set even if the scroller already stands on the day and no move results.
    if (hasPositioned_ && !reduceMotion) animation = core::Animation{core::Animation::Curve::easeInOut, std::chrono::milliseconds(250)};
    hasPositioned_ = true;
    if (scrolledDay_ == day) return std::nullopt;
    scrolledDay_ = day;
    return DiaryPageMove{*day, animation};
}

bool diaryCalendarDayEnabled(const CalendarDay& day) noexcept {
    if (day.isFuture) return false;
    return day.isToday || day.hasEntry;
}

std::optional<DiaryTime> diarySelectedWeekID(const std::vector<CalendarWeek>& weeks,
                                             std::optional<DiaryTime> selectedDate) {
    if (weeks.empty()) return std::nullopt;
    if (selectedDate) {
        for (const CalendarWeek& week : weeks) {
            for (const CalendarDay& day : week.days) {
                if (day.date == *selectedDate) return week.id;
            }
        }
    }
    // Reached without a selected date or when no week contains it; back() relies on the empty
    // check above.
    return weeks.back().id;
}

std::optional<DiaryPageMove> DiaryWeekFollowing::selectedWeekChanged(std::optional<DiaryTime> week,
                                                                     bool reduceMotion) {
    if (!week || week == visibleWeek_) return std::nullopt;
    std::optional<core::Animation> animation;
    if (hasCentered_ && !reduceMotion) animation = core::Animation{core::Animation::Curve::easeInOut, std::chrono::milliseconds(250)};
    // Set to the target at once, so that visibleWeekChanged() ignores the landing of this move.
    visibleWeek_ = week;
    hasCentered_ = true;
    return DiaryPageMove{*week, animation};
}

std::optional<DiaryTime> DiaryWeekFollowing::visibleWeekChanged(std::optional<DiaryTime> week) {
    if (!week || week == visibleWeek_) return std::nullopt;
    // Remembering a swiped-to week means that selecting it afterwards causes no second move.
    visibleWeek_ = week;
    return week;
}

DiaryDayPageContent diaryDayPageContent(const characterdiary::DiaryFeature::State& state,
                                        std::optional<DiaryTime> day) {
    using Feature = characterdiary::DiaryFeature;
    if (state.historyLoadPhase->kind == Feature::HistoryLoadPhase::Kind::failed) return DiaryDayPageContent::historyFailure;
    if (*state.loadPhase == Feature::LoadPhase::failed) return DiaryDayPageContent::loadFailure;
    // Loading shows progress only while there are no entries at all; entries already present stay
    // on screen during a reload.
    if (*state.loadPhase == Feature::LoadPhase::loading && state.content->entries().empty()) {
        return DiaryDayPageContent::progress;
    }
    if (!day || state.content->entries(*day).empty()) return DiaryDayPageContent::placeholder;
    return DiaryDayPageContent::entryList;
}

bool diaryDayPageShowsSwipeHint(const characterdiary::DiaryContent& content) noexcept {
    return content.pagerDays().size() >= 2;
}

bool diaryDayPageShowsAttention(std::optional<DiaryTime> day, std::optional<DiaryTime> selectedDate,
                                std::size_t indexInDay) noexcept {
    // Without a day the answer is no, even if nothing is selected either; two empty optionals
    // would otherwise compare equal.
    return day && day == selectedDate && indexInDay == 0;
}

std::optional<core::Animation> diaryDaySelectionAnimation(bool reduceMotion) noexcept {
    if (reduceMotion) return std::nullopt;
    return core::Animation{core::Animation::Curve::easeInOut, std::chrono::milliseconds(200)};
}

}  // namespace lumora::ui
