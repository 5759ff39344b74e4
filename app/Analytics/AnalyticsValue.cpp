/*
 * Renders an AnalyticsValue as text by recursing through its variant. The public method starts
 * describe with nested off, and lists and maps call it again with nested on, which is what puts
 * quotes round inner texts only. Every level appends to the same string, so no partial results
 * have to be joined.
 */
#include "Analytics/AnalyticsValue.h"

#include <charconv>
#include <cmath>

namespace lumora::analytics {

namespace {

std::string numberText(double number) {
    // NaN and the infinities are settled first so that their spelling is fixed here. For the rest,
    // to_chars without a precision gives the shortest text that reads back as the same double.
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    if (error != std::errc()) return "nan";
    return std::string(buffer, end);
}

void describe(const AnalyticsValue& value, bool nested, std::string& out) {
    std::visit(
        [&](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::string>) {
                // Texts are copied without escaping, so the result is meant for reading and not
                // for parsing back.
                if (nested) {
                    out += '"';
                    out += held;
                    out += '"';
                } else {
                    out += held;
                }
            } else if constexpr (std::is_same_v<Held, std::int64_t>) {
                out += std::to_string(held);
            } else if constexpr (std::is_same_v<Held, double>) {
                out += numberText(held);
            } else if constexpr (std::is_same_v<Held, bool>) {
                out += held ? "true" : "false";
            } else if constexpr (std::is_same_v<Held, AnalyticsList>) {
                out += '[';
                for (std::size_t i = 0; i < held.size(); ++i) {
                    if (i > 0) out += ", ";
                    describe(held[i], true, out);
                }
                out += ']';
            } else {
                // The colon tells an empty map from an empty list, which prints as "[]".
                if (held.empty()) {
                    out += "[:]";
                    return;
                }
                out += '[';
                bool first = true;
                // A map from a to the list of 1 and x comes out as ["a": [1, "x"]].
                for (const auto& [key, element] : held) {
                    if (!first) out += ", ";
                    first = false;
                    out += '"';
                    out += key;
                    out += "\": ";
                    describe(element, true, out);
                }
                out += ']';
            }
        },
        value.storage());
}

}  // namespace

std::string AnalyticsValue::description() const {
    std::string out;
    describe(*this, false, out);
    return out;
}

}  // namespace lumora::analytics
