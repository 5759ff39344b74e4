/*
 * Answers day, week and year questions about diary timestamps by driving one ICU Gregorian
 * calendar. Public operations pass a small computation to at(), which locks the shared calendar,
 * sets it to the given time, runs the computation and turns an ICU failure into an empty optional.
 * Times go in as milliseconds and come back as microseconds, so results carry millisecond
 * precision. Because at() sets the time first, a computation may leave the calendar at any moment
 * without affecting the next one.
 */
#include "CharacterDiary/DiaryCalendar.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "Foundation/TimeZone.h"

namespace lumora::characterdiary {

// The zone, locale and first weekday are written only in the constructor, so they are read without
// the lock. The ICU calendar changes even while answering a query and needs the mutex.
struct DiaryCalendar::Shared {
    std::string timeZone;
    std::string locale;
    Weekday firstWeekday = Weekday::sunday;
    mutable std::mutex mutex;
    std::unique_ptr<icu::Calendar> calendar;  // under mutex
};

namespace diary_calendar {

// Microseconds to ICU's milliseconds, rounding down; none outside the range ICU can hold.
std::optional<UDate> toUDate(DiaryTime time) {
    const std::int64_t micros = time.time_since_epoch().count();
    std::int64_t millis = micros / 1000;
    // Integer division truncates toward zero, so a negative time with a remainder must go one
    // lower: -1500 microseconds gives -1 remainder -500, then -2 milliseconds. Without this, times
    // before 1970 would round up.
    if (micros % 1000 < 0) --millis;
    return static_cast<UDate>(millis);
}

std::optional<DiaryTime> fromUDate(UDate date) {
    // Dividing the 64-bit maximum by 1000 bounds the milliseconds so that the multiplication back
    // to microseconds cannot overflow. NaN and infinity are refused first, because converting them
    // to an integer is undefined.
    constexpr double limit = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 1000);
    if (!std::isfinite(date) || std::fabs(date) >= limit) return std::nullopt;
    return DiaryTime(std::chrono::microseconds(static_cast<std::int64_t>(date) * 1000));
}

// ICU's fields are 32-bit.
bool fitsICU(std::int64_t amount) {
    return amount >= std::numeric_limits<std::int32_t>::min() && amount <= std::numeric_limits<std::int32_t>::max();
}

std::string liveLocale() {
    // Follows the POSIX precedence: the first variable that is set and not empty decides, and the
    // later ones are not consulted.
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string locale(value);
        // Drops the encoding and modifier before the comparison below, so "de_DE.UTF-8" becomes
        // "de_DE" and "C.UTF-8" is recognised as "C".
        if (const auto dot = locale.find_first_of(".@"); dot != std::string::npos) locale.resize(dot);
        if (locale == "C" || locale == "POSIX") return "en_US_POSIX";
        return locale;
    }
    return "en_US_POSIX";
}

// Moves by whole local days through the Julian day number, so a zone that
// jumps over a date does not shift the count (ICU's add does there).
void moveDays(icu::Calendar& calendar, std::int64_t days, UErrorCode& status) {
    // Both fields are read before either is set, since setting the day first would make the time
    // of day be read from the new date.
    const std::int64_t julianDay = calendar.get(UCAL_JULIAN_DAY, status);
    const std::int32_t timeOfDay = calendar.get(UCAL_MILLISECONDS_IN_DAY, status);
    if (U_FAILURE(status) || !fitsICU(julianDay + days)) {
        status = U_ILLEGAL_ARGUMENT_ERROR;
        return;
    }
    // The time of day is set again after the day, so the local clock time is kept across a
    // daylight saving change: 09:00 stays 09:00 even if the day between lasted 23 or 25 hours.
    calendar.set(UCAL_JULIAN_DAY, static_cast<std::int32_t>(julianDay + days));
    calendar.set(UCAL_MILLISECONDS_IN_DAY, timeOfDay);
}

}  // namespace diary_calendar

using diary_calendar::fitsICU;
using diary_calendar::fromUDate;
using diary_calendar::toUDate;

// Falls back instead of failing: if ICU rejects the requested calendar, one in UTC with the root
// locale is built, so the shared calendar is set up in either case.
DiaryCalendar::DiaryCalendar(std::string timeZone, std::string locale, std::optional<Weekday> firstWeekday)
    : shared_(std::make_shared<Shared>()) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.c_str());
    // The ICU calendar adopts the time zone object and deletes it, so the raw pointer is not freed
    // here.
    auto calendar = std::make_unique<icu::GregorianCalendar>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)), icuLocale, status);
    if (U_FAILURE(status)) {
        // ICU calls do nothing when handed a failed status, so it must be cleared before the
        // second attempt.
        status = U_ZERO_ERROR;
        calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone("UTC"), icu::Locale::getRoot(),
                                                            status);
    }
    // A start of day in a zone whose midnight is skipped is the first instant that exists.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    // When clocks go back from 01:00 to 00:00, midnight happens twice. Taking the first keeps the
    // whole repeated hour inside the day that it starts.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    if (firstWeekday) calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(*firstWeekday));
    // Read back from ICU so that the stored value is the one in effect, whether it came from the
    // caller or the locale. The casts work because Weekday uses ICU's numbering, Sunday 1 to
    // Saturday 7.
    shared_->firstWeekday = static_cast<Weekday>(calendar->getFirstDayOfWeek(status));
    // The identifiers are kept as given, even after the fallback, so the accessors and equality
    // see the requested names.
    shared_->timeZone = std::move(timeZone);
    shared_->locale = std::move(locale);
    shared_->calendar = std::move(calendar);
}

DiaryCalendar DiaryCalendar::live() {
    return DiaryCalendar(platform::currentTimeZoneIdentifier(), diary_calendar::liveLocale());
}

const std::string& DiaryCalendar::timeZone() const noexcept { return shared_->timeZone; }
const std::string& DiaryCalendar::locale() const noexcept { return shared_->locale; }
Weekday DiaryCalendar::firstWeekday() const noexcept { return shared_->firstWeekday; }

// The mutex is not recursive: a computation passed here must not call another operation of the
// same calendar that goes through at(), or it would deadlock. It must return an optional, as the
// failure paths return std::nullopt.
template <class F>
auto DiaryCalendar::at(DiaryTime time, F&& compute) const -> decltype(compute(std::declval<icu::Calendar&>(), std::declval<UErrorCode&>())) {
    const auto date = toUDate(time);
    if (!date) return std::nullopt;
    std::lock_guard lock(shared_->mutex);
    icu::Calendar& calendar = *shared_->calendar;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(*date, status);
    auto result = compute(calendar, status);
    // Checked after the computation, which is why callers such as dayOfMonth can return a field
    // directly: a value read under a failed status is discarded here.
    if (U_FAILURE(status)) return std::nullopt;
    return result;
}

namespace diary_calendar {

// Asking for the time makes ICU resolve the fields set before it, applying the skipped and
// repeated wall time options.
std::optional<DiaryTime> currentTime(icu::Calendar& calendar, UErrorCode& status) {
    const UDate time = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(time);
}

}  // namespace diary_calendar

using diary_calendar::currentTime;

std::optional<DiaryTime> DiaryCalendar::startOfDay(DiaryTime time) const {
    return at(time, [](icu::Calendar& calendar, UErrorCode& status) {
        calendar.set(UCAL_MILLISECONDS_IN_DAY, 0);
        return currentTime(calendar, status);
    });
}

std::optional<DiaryTime> DiaryCalendar::addingDays(DiaryTime time, std::int64_t days) const {
    return at(time, [days](icu::Calendar& calendar, UErrorCode& status) {
        diary_calendar::moveDays(calendar, days, status);
        return currentTime(calendar, status);
    });
}

std::optional<DiaryTime> DiaryCalendar::addingWeeks(DiaryTime time, std::int64_t weeks) const {
    // Bounding the weeks to 32 bits first means that multiplying by 7 cannot overflow 64 bits.
    if (!fitsICU(weeks)) return std::nullopt;
    return addingDays(time, weeks * 7);
}

// Moves, truncates to the start of day and reads the date under a single lock, so both results
// describe the same calendar state.
std::optional<DiaryDay> DiaryCalendar::day(DiaryTime time, std::int64_t days) const {
    return at(time, [days](icu::Calendar& calendar, UErrorCode& status) -> std::optional<DiaryDay> {
        diary_calendar::moveDays(calendar, days, status);
        calendar.set(UCAL_MILLISECONDS_IN_DAY, 0);
        const auto start = currentTime(calendar, status);
        const std::int32_t dayOfMonth = calendar.get(UCAL_DATE, status);
        if (!start || U_FAILURE(status)) return std::nullopt;
        return DiaryDay{*start, dayOfMonth};
    });
}

std::optional<DiaryTime> DiaryCalendar::startOfWeek(DiaryTime time) const {
    const auto first = static_cast<std::int32_t>(shared_->firstWeekday);
    return at(time, [first](icu::Calendar& calendar, UErrorCode& status) {
        const std::int32_t weekday = calendar.get(UCAL_DAY_OF_WEEK, status);
        // Adding 7 before the remainder keeps the step back within 0 to 6. With Monday (2) first,
        // a Sunday (1) gives (1 - 2 + 7) % 7 = 6 days back, and a Monday gives 0.
        diary_calendar::moveDays(calendar, -((weekday - first + 7) % 7), status);
        calendar.set(UCAL_MILLISECONDS_IN_DAY, 0);
        return currentTime(calendar, status);
    });
}

std::optional<std::int64_t> DiaryCalendar::dayOfMonth(DiaryTime time) const {
    return at(time, [](icu::Calendar& calendar, UErrorCode& status) -> std::optional<std::int64_t> {
        return calendar.get(UCAL_DATE, status);
    });
}

std::optional<std::int64_t> DiaryCalendar::yearsBetween(DiaryTime from, DiaryTime to) const {
    const auto end = toUDate(to);
    if (!end) return std::nullopt;
    return at(from, [end](icu::Calendar& calendar, UErrorCode& status) -> std::optional<std::int64_t> {
        // Counts completed years only: 10 March 2020 to 9 March 2023 is 2. ICU advances the
        // calendar while counting, which is harmless because the next at() sets the time again.
        return calendar.fieldDifference(*end, UCAL_YEAR, status);
    });
}

bool DiaryCalendar::operator==(const DiaryCalendar& other) const {
    // Copies share one state and match by pointer; separately built calendars match by their
    // settings, and the ICU object is not compared, so no lock is taken.
    return shared_ == other.shared_ || (shared_->timeZone == other.shared_->timeZone &&
                                        shared_->locale == other.shared_->locale &&
                                        shared_->firstWeekday == other.shared_->firstWeekday);
}

}  // namespace lumora::characterdiary
