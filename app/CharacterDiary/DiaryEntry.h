#pragma once

// One diary entry as the whole diary works with it, and its mood.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Analytics/RawText.h"
#include "ConcurrencyKit/Clock.h"
#include "MarkupParser/AttributedText.h"

namespace lumora::characterdiary {

// The diary's one timestamp: system-clock microseconds.
using DiaryTime = std::chrono::sys_time<std::chrono::microseconds>;

struct DiaryTimeHash {
    std::size_t operator()(DiaryTime time) const noexcept {
        return std::hash<std::int64_t>{}(time.time_since_epoch().count());
    }
};

enum class DiaryEmotion : std::uint8_t { love, shy, wow, cry, rage };

// The case whose raw text is exactly `text` (case and white space count).
std::optional<DiaryEmotion> diaryEmotion(std::string_view text) noexcept;
std::string_view rawText(DiaryEmotion emotion) noexcept;

struct DiaryEntry {
    enum class Access : std::uint8_t { locked, revealed };

    // How a locked entry is revealed.
    class RevealAction {
    public:
        static RevealAction reveal() noexcept { return RevealAction(false, {}); }
        static RevealAction openAndReveal(concurrencykit::Clock::Duration after) noexcept {
            return RevealAction(true, after);
        }
        bool opens() const noexcept { return opens_; }
        // The wait before the reveal; zero for `reveal`.
        concurrencykit::Clock::Duration after() const noexcept { return after_; }
        bool operator==(const RevealAction&) const = default;

    private:
        RevealAction(bool opens, concurrencykit::Clock::Duration after) noexcept : opens_(opens), after_(after) {}
        bool opens_;
        concurrencykit::Clock::Duration after_;
    };

    std::string id;
    DiaryTime date;
    markupparser::AttributedText title;
    markupparser::AttributedText body;
    std::optional<std::string> imageURL;
    std::optional<DiaryEmotion> emotion;
    Access access = Access::locked;

    bool operator==(const DiaryEntry&) const = default;
    std::size_t hashValue() const noexcept;
};

}  // namespace lumora::characterdiary

template <>
struct lumora::analytics::RawTextTable<lumora::characterdiary::DiaryEmotion> {
    using E = lumora::characterdiary::DiaryEmotion;
    static constexpr RawTextCase<E> cases[] = {
        {E::love, "love"}, {E::shy, "shy"}, {E::wow, "wow"}, {E::cry, "cry"}, {E::rage, "rage"}};
};

template <>
struct std::hash<lumora::characterdiary::DiaryEntry> {
    std::size_t operator()(const lumora::characterdiary::DiaryEntry& entry) const noexcept { return entry.hashValue(); }
};
