#pragma once

// The one ISO 8601 reader of the tree, hand-written and linear. Date-times
// take the extended form "YYYY-MM-DDThh:mm:ss", then an optional fraction of
// any length after "." (kept to the microsecond, further digits cut off), then
// the zone: "Z", "+hh:mm", "-hh:mm", "+hhmm" or "-hhmm". A zone is required;
// nothing may follow it. Date-only text is "YYYY-MM-DD". Fields are checked
// against the calendar (no 30 February, hours 0-23, minutes and seconds 0-59,
// offsets below 24 hours), and text that breaks any rule gives none.

#include <chrono>
#include <optional>
#include <string_view>

namespace lumora::platform {

using ISO8601Time = std::chrono::sys_time<std::chrono::microseconds>;

enum class ISO8601Fraction {
    forbidden,  // "…:ss" then the zone
    required,   // "…:ss.f…" with at least one digit
    optional,   // either
};

std::optional<ISO8601Time> parseISO8601DateTime(std::string_view text,
                                                ISO8601Fraction fraction = ISO8601Fraction::optional) noexcept;

std::optional<std::chrono::year_month_day> parseISO8601Date(std::string_view text) noexcept;

}  // namespace lumora::platform
