#include "DiaryViews/DiaryViewValues.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "Foundation/ISO8601.h"
#include "Foundation/Whitespace.h"
#include "Markup/TextStyling.h"
#include "UI/Strings.h"

namespace lumora::ui {
namespace diary_values {

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDate = 978307200;

UDate toUDate(DiaryTime time) {
    return static_cast<UDate>(time.time_since_epoch().count()) / 1000.0;
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::unique_ptr<icu::TimeZone> zoneOf(const DiaryCalendar& calendar) {
    return std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZone())));
}

std::unique_ptr<icu::Calendar> icuCalendar(const DiaryCalendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> made(icu::Calendar::createInstance(
        zoneOf(calendar).release(), icu::Locale::createCanonical(calendar.locale().c_str()), status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
}

// The date written with the locale's best pattern for `skeleton`.
std::string formatSkeleton(DiaryTime date, const DiaryCalendar& calendar, const char* skeleton) {
    const icu::Locale locale = icu::Locale::createCanonical(calendar.locale().c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return {};
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status)) return {};
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    format.adoptTimeZone(zoneOf(calendar).release());
    icu::UnicodeString written;
    format.format(toUDate(date), written);
    return toUTF8(written);
}

}  // namespace diary_values

std::string diaryNarrowWeekday(DiaryTime date, const DiaryCalendar& calendar) {
    return diary_values::formatSkeleton(date, calendar, "ccccc");
}

std::string diaryLongDate(DiaryTime date, const DiaryCalendar& calendar) {
    return diary_values::formatSkeleton(date, calendar, "EEEEMMMMdy");
}

std::string diaryDayNumber(std::int64_t dayOfMonth, const DiaryCalendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icu::Locale::createCanonical(calendar.locale().c_str()), status));
    if (U_FAILURE(status)) return std::to_string(dayOfMonth);
    icu::UnicodeString written;
    format->format(static_cast<int64_t>(dayOfMonth), written);
    return diary_values::toUTF8(written);
}

double diaryCardTilt(std::string_view entryId) noexcept {
    return static_cast<double>(markup::fnv1a64(entryId) % 401) / 100.0 - 2.0;
}

uicomponents::KeyframeTrack diaryCardNudgeTrack(double tilt) {
    using uicomponents::Curve;
    using Kind = uicomponents::Keyframe::Kind;
    return uicomponents::KeyframeTrack(tilt, {
                                                 {Kind::linear, tilt, 0.9, Curve::linear(0)},
                                                 {Kind::cubic, 0, 0.2, Curve::linear(0)},
                                                 {Kind::spring, tilt, 0.4, Curve::springWithBounce(0.3, 0.6)},
                                             });
}

const uicomponents::KeyframeTrack& diaryArrowBobTrack() {
    using uicomponents::Curve;
    using Kind = uicomponents::Keyframe::Kind;
    static const uicomponents::KeyframeTrack track = [] {
        const Curve spring = Curve::springWithBounce(0.3, 0.32);
        const Curve none = Curve::linear(0);
        return uicomponents::KeyframeTrack(0, {
                                                  {Kind::spring, -2, 0.96, spring},
                                                  {Kind::cubic, 0, 0.3, none},
                                                  {Kind::spring, -2, 0.96, spring},
                                                  {Kind::cubic, 0, 0.3, none},
                                                  {Kind::spring, -2, 0.96, spring},
                                                  {Kind::cubic, 0, 0.3, none},
                                                  {Kind::spring, -2, 0.24, spring},
                                                  {Kind::cubic, 0, 0.02, none},
                                              });
    }();
    return track;
}

const std::array<DiaryLightningPose, 6>& diaryLightningPoses() noexcept {
    static constexpr std::array<DiaryLightningPose, 6> poses{{
        {0, 0, 0},
        {0.5, -0.3, 0.25},
        {-0.3, 0.5, -0.2},
        {0.6, 0.2, -0.4},
        {-0.5, -0.5, 0.3},
        {0.2, 0.6, 0.2},
    }};
    return poses;
}

int diaryLightningPoseIndex(double secondsSinceReferenceDate, bool moving) noexcept {
    if (!moving || !std::isfinite(secondsSinceReferenceDate)) return 0;
    const double twelfths = std::trunc(secondsSinceReferenceDate * 12);
    // A remainder from 0 to 5, also before the reference date.
    const double index = std::fmod(std::fmod(twelfths, 6) + 6, 6);
    return static_cast<int>(index);
}

DiaryArtworkGeometry diaryArtworkGeometry(double offeredWidth) noexcept {
    constexpr double kMaxSquare = 250;
    constexpr double kFrame = 8;
    constexpr double kSide = 20;
    constexpr double kTopBottom = 10;
    if (std::isnan(offeredWidth)) offeredWidth = 0;
    const double square = std::clamp(offeredWidth - 2 * (kFrame + kSide), 0.0, kMaxSquare);
    const double box = square + 2 * kFrame;
    return DiaryArtworkGeometry{square, box, box + 2 * kSide, box + 2 * kTopBottom};
}

int diaryArtworkPixels(double scale) noexcept {
    return std::max(1, static_cast<int>(std::lround(250 * (std::isfinite(scale) && scale > 0 ? scale : 1))));
}

std::string diaryRelativeDate(DiaryTime date, DiaryTime now, const DiaryCalendar& calendar) {
    using namespace diary_values;
    std::unique_ptr<icu::Calendar> cal = icuCalendar(calendar);
    if (!cal) return {};
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::createCanonical(calendar.locale().c_str());
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    if (U_FAILURE(status)) return {};
    struct Step {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step steps[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},     {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR}, {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    // Walk from now towards the date, field by field: each difference is
    // taken from where the larger fields left the calendar.
    cal->setTime(toUDate(now), status);
    double offset = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : steps) {
        const std::int32_t difference = cal->fieldDifference(toUDate(date), step.field, status);
        if (U_FAILURE(status)) return {};
        if (difference != 0) {
            // fieldDifference counts from now to the date: negative in the past.
            offset = difference;
            unit = step.unit;
            break;
        }
    }
    icu::UnicodeString written;
    formatter.format(offset, unit, written, status);
    return U_SUCCESS(status) ? toUTF8(written) : std::string();
}

std::string diaryStandardDate(DiaryTime date, const DiaryCalendar& calendar) {
    return diary_values::formatSkeleton(date, calendar, "dMMMy");
}

DiaryBirthdayLine diaryBirthdayLine(const core::AnimationCharacter::Birthday& birthday,
                                    const DiaryCalendar& calendar, DiaryTime now) {
    using namespace diary_values;
    DiaryBirthdayLine line;
    if (birthday.dateString) {
        const std::string_view trimmed = platform::trimmedWhitespace(*birthday.dateString);
        if (!trimmed.empty()) line.note = std::string(trimmed);
    }
    const auto noteOnly = [&line] {
        line.text = line.note.value_or(std::string());
        return line;
    };
    if (!birthday.dateValue) return noteOnly();
    const std::optional<std::chrono::year_month_day> day = platform::parseISO8601Date(*birthday.dateValue);
    if (!day || !day->ok()) return noteOnly();

    // Midnight of that day in the calendar's zone.
    std::unique_ptr<icu::Calendar> cal = icuCalendar(calendar);
    if (!cal) return noteOnly();
    cal->clear();
    cal->set(static_cast<int>(day->year()), static_cast<int>(static_cast<unsigned>(day->month())) - 1,
             static_cast<int>(static_cast<unsigned>(day->day())), 0, 0, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate born = cal->getTime(status);
    if (U_FAILURE(status)) return noteOnly();
    const DiaryTime birth{std::chrono::microseconds(static_cast<std::int64_t>(born * 1000))};

    line.writtenDate = formatSkeleton(birth, calendar, "MMMd");
    if (line.note) {
        line.text = *line.writtenDate + ", " + *line.note;
        return line;
    }
    line.age = calendar.yearsBetween(birth, now).value_or(0);
    line.text = Strings::characterDiaryBirthday(*line.writtenDate, *line.age).resolved();
    return line;
}

std::string diaryInteger(std::int64_t value, std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(std::string(locale).c_str());
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(where, status));
    if (U_FAILURE(status) || !format) return std::to_string(value);
    format->setGroupingUsed(true);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(value), text);
    return diary_values::toUTF8(text);
}

}  // namespace lumora::ui
