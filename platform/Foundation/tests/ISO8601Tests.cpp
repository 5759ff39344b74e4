/*
 * Drives the two ISO 8601 readers with tables of accepted and refused texts. Date-times are
 * compared as microseconds since 1970 after the offset has been applied, so rows written with
 * different offsets can share one expected instant. Each row also names a fraction mode, because
 * the same text can be valid in one mode and refused in another. Refusal is an empty optional,
 * never an exception or a partial value.
 */
#include "Foundation/ISO8601.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lumora::platform {
namespace {

using namespace std::chrono;

// 2024-03-05T06:07:08Z in microseconds since 1970.
constexpr std::int64_t kBase = 1709618828LL * 1000000;

struct DateTimeCase {
    // Owns its bytes with their length, so the row ending in a NUL really passes 21 characters to
    // the reader.
    std::string text;
    ISO8601Fraction fraction;
    // Negative before 1970: one second before the epoch is -1000000.
    std::optional<std::int64_t> micros;  // since 1970, none: refused
};

TEST(ISO8601Tests, DateTimeForms) {
    // Used by the row with offset -01:00: a clock one hour behind UTC showing 06:07:08.25 means
    // 07:07:08.25Z, so the hour is added to the base.
    const std::int64_t hour = 3600LL * 1000000;
    // Digits past the sixth are cut off, not rounded: .999999999 stays at 999999 microseconds and
    // does not carry into the next second. A shorter fraction is scaled by its place, so .5 is
    // 500000. An offset is subtracted from the written time: 08:07:08+02:00 and 01:37:08-04:30 are
    // both 06:07:08Z.
    const DateTimeCase cases[] = {
        {"2024-03-05T06:07:08Z", ISO8601Fraction::forbidden, kBase},
        {"2024-03-05T06:07:08Z", ISO8601Fraction::optional, kBase},
        {"2024-03-05T06:07:08Z", ISO8601Fraction::required, std::nullopt},
        {"2024-03-05T06:07:08.5Z", ISO8601Fraction::forbidden, std::nullopt},
        {"2024-03-05T06:07:08.5Z", ISO8601Fraction::required, kBase + 500000},
        {"2024-03-05T06:07:08.12Z", ISO8601Fraction::required, kBase + 120000},
        {"2024-03-05T06:07:08.123Z", ISO8601Fraction::required, kBase + 123000},
        {"2024-03-05T06:07:08.1234Z", ISO8601Fraction::required, kBase + 123400},
        {"2024-03-05T06:07:08.12345Z", ISO8601Fraction::required, kBase + 123450},
        {"2024-03-05T06:07:08.123456Z", ISO8601Fraction::required, kBase + 123456},
        {"2024-03-05T06:07:08.1234567Z", ISO8601Fraction::required, kBase + 123456},
        {"2024-03-05T06:07:08.12345678Z", ISO8601Fraction::required, kBase + 123456},
        {"2024-03-05T06:07:08.999999999Z", ISO8601Fraction::optional, kBase + 999999},
        {"2024-03-05T06:07:08.Z", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05T08:07:08+02:00", ISO8601Fraction::optional, kBase},
        {"2024-03-05T08:07:08+0200", ISO8601Fraction::optional, kBase},
        {"2024-03-05T01:37:08-04:30", ISO8601Fraction::optional, kBase},
        {"2024-03-05T01:37:08-0430", ISO8601Fraction::optional, kBase},
        {"2024-03-05T06:07:08+00:00", ISO8601Fraction::optional, kBase},
        {"2024-03-05T06:07:08.25-01:00", ISO8601Fraction::required, kBase + hour + 250000},
        {"1969-12-31T23:59:59Z", ISO8601Fraction::optional, -1000000},
        {"2024-02-29T00:00:00Z", ISO8601Fraction::optional, 1709164800LL * 1000000},
        // garbage and out-of-range fields
        {"", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05T06:07:08", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05 06:07:08Z", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05t06:07:08Z", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05T06:07:08z", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05T06:07:08ZZ", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05T06:07:08Z ", ISO8601Fraction::optional, std::nullopt},
        {" 2024-03-05T06:07:08Z", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05T06:07Z", ISO8601Fraction::optional, std::nullopt},
        {"24-03-05T06:07:08Z", ISO8601Fraction::optional, std::nullopt},
        {"2023-02-29T00:00:00Z", ISO8601Fraction::optional, std::nullopt},
        {"2024-13-01T00:00:00Z", ISO8601Fraction::optional, std::nullopt},
        {"2024-00-01T00:00:00Z", ISO8601Fraction::optional, std::nullopt},
        {"2024-04-31T00:00:00Z", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05T24:00:00Z", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05T06:60:00Z", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05T06:07:60Z", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05T06:07:08+24:00", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05T06:07:08+02:60", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05T06:07:08+2", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05T06:07:08+02", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05T06:07:08+02:0", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05T06:07:08+020", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05T06:07:08+02:000", ISO8601Fraction::optional, std::nullopt},
        {"2024-03-05T06:07:08.1a2Z", ISO8601Fraction::optional, std::nullopt},
        {std::string("2024-03-05T06:07:08Z\0", 21), ISO8601Fraction::optional, std::nullopt},
        {"２０２４-03-05T06:07:08Z", ISO8601Fraction::optional, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseISO8601DateTime(c.text, c.fraction);
        // An ASSERT, because the next line dereferences the expected value whenever the reader
        // gave one. It leaves the whole test, so rows after the first mismatch here are not run.
        ASSERT_EQ(parsed.has_value(), c.micros.has_value());
        // The bare count is comparable only because the reader's time point ticks in microseconds;
        // a change of its resolution would shift every expected number.
        if (parsed) EXPECT_EQ(parsed->time_since_epoch().count(), *c.micros);
    }
}

TEST(ISO8601Tests, DateOnly) {
    EXPECT_EQ(parseISO8601Date("2001-09-30"), year_month_day(year(2001), September, day(30)));
    EXPECT_EQ(parseISO8601Date("2024-02-29"), year_month_day(year(2024), February, day(29)));
    // The list mixes wrong shapes with days that do not exist: September has 30 days, and 2100 is
    // no leap year because it divides by 100 but not by 400. The date must be the entire text, so
    // a following time or space is refused.
    for (const char* text : {"", "2001-9-30", "2001-09-31", "2001-09-30T00:00:00Z", "2001/09/30", "2001-09-30 ",
                             "20010930", "2100-02-29"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseISO8601Date(text).has_value());
    }
}

}  // namespace
}  // namespace lumora::platform
