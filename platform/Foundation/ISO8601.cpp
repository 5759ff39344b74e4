/*
 * Parses dates and date-times in a single forward pass. A small cursor hands out digits and
 * separators, `readDate` uses it for the part both public functions share, and each of them then
 * checks that the whole text was used up. Failure is a nullopt passed straight up, with no second
 * attempt at another form.
 */
#include "Foundation/ISO8601.h"

#include <cstddef>
#include <cstdint>

namespace lumora::platform {
namespace iso8601 {

// A cursor over text it does not own, so the text must outlive it. A refused `take` leaves the
// position alone, which lets callers try one character after another; a failed `number` may
// already have moved past some digits, so callers give up then.
class Reader {
public:
    explicit Reader(std::string_view text) noexcept : text_(text) {}

    bool atEnd() const noexcept { return at_ == text_.size(); }
    bool peek(char c) const noexcept { return at_ < text_.size() && text_[at_] == c; }
    bool take(char c) noexcept {
        if (!peek(c)) return false;
        ++at_;
        return true;
    }
    bool digitAhead() const noexcept { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }
    // Exactly `count` digits.
    std::optional<int> number(int count) noexcept {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (!digitAhead()) return std::nullopt;
            value = value * 10 + (text_[at_++] - '0');
        }
        return value;
    }
    // Has no bounds check: call it just after `digitAhead` or `peek` returned true.
    char next() noexcept { return text_[at_++]; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

std::optional<std::chrono::year_month_day> readDate(Reader& reader) noexcept {
    const auto year = reader.number(4);
    if (!year || !reader.take('-')) return std::nullopt;
    const auto month = reader.number(2);
    if (!month || !reader.take('-')) return std::nullopt;
    const auto day = reader.number(2);
    if (!day) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // The fields are two-digit numbers up to here; this is what refuses month 13 or 2023-02-29.
    if (!date.ok()) return std::nullopt;
    return date;
}

}  // namespace iso8601

std::optional<ISO8601Time> parseISO8601DateTime(std::string_view text, ISO8601Fraction fraction) noexcept {
    using namespace std::chrono;
    iso8601::Reader reader(text);
    const auto date = iso8601::readDate(reader);
    if (!date || !reader.take('T')) return std::nullopt;
    const auto hour = reader.number(2);
    if (!hour || *hour > 23 || !reader.take(':')) return std::nullopt;
    const auto minute = reader.number(2);
    if (!minute || *minute > 59 || !reader.take(':')) return std::nullopt;
    const auto second = reader.number(2);
    // A leap second written as 60 is refused too.
    if (!second || *second > 59) return std::nullopt;

    std::int64_t micros = 0;
    if (reader.take('.')) {
        // A "." must be followed by at least one digit, also where the fraction is optional.
        if (fraction == ISO8601Fraction::forbidden || !reader.digitAhead()) return std::nullopt;
        int digits = 0;
        while (reader.digitAhead()) {
            const int digit = reader.next() - '0';
            // Digits past the sixth are read but not used, so ".1234567" gives 123456 without
            // rounding.
            if (digits < 6) micros = micros * 10 + digit;
            ++digits;
        }
        // Scales short fractions up: ".5" leaves 5 after one digit, and five more rounds make it
        // 500000.
        for (; digits < 6; ++digits) micros *= 10;
    } else if (fraction == ISO8601Fraction::required) {
        return std::nullopt;
    }

    std::int64_t offsetMinutes = 0;
    if (!reader.take('Z')) {
        int sign = 0;
        if (reader.take('+')) {
            sign = 1;
        } else if (reader.take('-')) {
            sign = -1;
        } else {
            return std::nullopt;
        }
        const auto offsetHours = reader.number(2);
        if (!offsetHours || *offsetHours > 23) return std::nullopt;
        // The result is ignored on purpose, as "+0530" and "+05:30" are both accepted.
        reader.take(':');
        const auto offsetMinutesPart = reader.number(2);
        if (!offsetMinutesPart || *offsetMinutesPart > 59) return std::nullopt;
        // The sign covers hours and minutes together: "-05:30" is -330, not -270.
        offsetMinutes = sign * (*offsetHours * 60 + *offsetMinutesPart);
    }
    if (!reader.atEnd()) return std::nullopt;

    const sys_days day{*date};
    // The offset is subtracted to reach UTC, and the sum may cross midnight: 00:30+01:00 is 23:30
    // of the day before.
    return ISO8601Time(duration_cast<microseconds>(day.time_since_epoch()) + hours(*hour) + minutes(*minute) +
                       seconds(*second) + microseconds(micros) - minutes(offsetMinutes));
}

std::optional<std::chrono::year_month_day> parseISO8601Date(std::string_view text) noexcept {
    iso8601::Reader reader(text);
    const auto date = iso8601::readDate(reader);
    // A date followed by anything, even a valid time, is refused here.
    if (!date || !reader.atEnd()) return std::nullopt;
    return date;
}

}  // namespace lumora::platform
