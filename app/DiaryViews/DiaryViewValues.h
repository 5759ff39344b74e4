#pragma once

// The arithmetic of the diary views, apart from their widgets: the entry
// card's tilt, the lightning doodle's poses, the artwork's geometry and the
// texts of dates (relative, standard, the birthday line). Dates are written
// with ICU in the calendar's locale and zone.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CharacterDiary/DiaryCalendar.h"
#include "CharacterDiary/DiaryEntry.h"
#include "CoreBase/AnimationCharacter.h"
#include "UIComponents/Animation.h"

namespace lumora::ui {

using characterdiary::DiaryCalendar;
using characterdiary::DiaryTime;

// Degrees, −2.00…+2.00 in steps of 0.01, fixed for an id: the FNV-1a hash of
// its UTF-8 bytes modulo 401, over 100, minus 2.
double diaryCardTilt(std::string_view entryId) noexcept;

// A locked compact card's angle through one 1.5-s nudge: resting at the
// tilt, straightening to 0, springing back.
uicomponents::KeyframeTrack diaryCardNudgeTrack(double tilt);
// The arrow doodle's vertical offset through one 4.04-s bob (negative is up).
const uicomponents::KeyframeTrack& diaryArrowBobTrack();

struct DiaryLightningPose {
    double x = 0;         // points, right
    double y = 0;         // points, down
    double rotation = 0;  // degrees, clockwise
};
const std::array<DiaryLightningPose, 6>& diaryLightningPoses() noexcept;
// The pose at `secondsSinceReferenceDate` (since 2001-01-01 UTC): twelve a
// second in step with the clock, 0 while still.
int diaryLightningPoseIndex(double secondsSinceReferenceDate, bool moving) noexcept;

// The entry artwork laid out in an offered width: the photograph's square
// (at most 250), the framed box around it (8 each side) and the view (20
// more left and right, 10 above and below; the tilt takes no room).
struct DiaryArtworkGeometry {
    double square = 0;
    double box = 0;
    double width = 0;
    double height = 0;
};
DiaryArtworkGeometry diaryArtworkGeometry(double offeredWidth) noexcept;
// The side, in pixels, the pipeline resizes the artwork to.
int diaryArtworkPixels(double scale) noexcept;

// The date relative to `now`: the largest non-zero calendar difference
// (years, months, weeks, days, hours, minutes, seconds), named where the
// locale has a name ("yesterday"), else "N units ago", units written out.
std::string diaryRelativeDate(DiaryTime date, DiaryTime now, const DiaryCalendar& calendar);
// Day, abbreviated month and year as the locale writes them (no weekday, no time).
std::string diaryStandardDate(DiaryTime date, const DiaryCalendar& calendar);
// The calendar's weekday label: the narrow stand-alone weekday (one letter in
// most locales), and a day of the month as the locale writes numbers.
std::string diaryNarrowWeekday(DiaryTime date, const DiaryCalendar& calendar);
std::string diaryDayNumber(std::int64_t dayOfMonth, const DiaryCalendar& calendar);
// The whole date as the locale writes it out: weekday, day, month and year.
std::string diaryLongDate(DiaryTime date, const DiaryCalendar& calendar);

// The birthday line: the month and day with the age in whole years, or with
// the trimmed note instead; the note alone when the date is absent or no
// year-month-day date; empty when there is nothing to show.
struct DiaryBirthdayLine {
    std::optional<std::string> note;
    std::optional<std::string> writtenDate;
    std::optional<std::int64_t> age;  // only without a note
    std::string text;
};
DiaryBirthdayLine diaryBirthdayLine(const core::AnimationCharacter::Birthday& birthday,
                                    const DiaryCalendar& calendar, DiaryTime now);

// An integer as the locale writes it, with its digits and grouping; the
// process's default locale when `locale` is empty.
std::string diaryInteger(std::int64_t value, std::string_view locale = {});

}  // namespace lumora::ui
