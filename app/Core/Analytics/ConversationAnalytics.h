/*
 * Declares the conversation events, the input method enumeration with its text table, and the
 * interface and provider that send them. The core namespace is closed and reopened so that the
 * table is specialized right after the enumeration and before anything that could use it.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "Analytics/Analytics.h"
#include "Analytics/RawText.h"

namespace lumora::core {

enum class AnalyticsInputMethod { voiceHold, voiceTap, text };

}  // namespace lumora::core

namespace lumora::analytics {
template <>
struct RawTextTable<core::AnalyticsInputMethod> {
    using M = core::AnalyticsInputMethod;
    // The text is not the enumerator name: voiceHold pairs with "voice_hold".
    static constexpr RawTextCase<M> cases[] = {
        {M::voiceHold, "voice_hold"},
        {M::voiceTap, "voice_tap"},
        {M::text, "text"},
    };
};
}  // namespace lumora::analytics

namespace lumora::core {

// Declared in the enumeration's own namespace, where nlohmann::json finds it by argument-dependent
// lookup.
void to_json(nlohmann::json& json, AnalyticsInputMethod value);
void from_json(const nlohmann::json& json, AnalyticsInputMethod& value);

struct ConversationAnalytics {
    struct BargeIn {
        std::optional<std::string> conversationSessionId;
        bool operator==(const BargeIn&) const = default;
    };
    struct TurnSubmit {
        std::string sessionId;
        AnalyticsInputMethod inputMethod;
        // An empty value and 0 are different: two submits that differ only in this way compare
        // unequal.
        std::optional<std::int64_t> messageLength;
        bool operator==(const TurnSubmit&) const = default;
    };
    struct PttStart {
        bool operator==(const PttStart&) const = default;
    };
    struct PttStop {
        bool operator==(const PttStop&) const = default;
    };
    struct MicMute {
        bool operator==(const MicMute&) const = default;
    };
    struct MicUnmute {
        bool operator==(const MicUnmute&) const = default;
    };

    using Event = std::variant<BargeIn, TurnSubmit, PttStart, PttStop, MicMute, MicUnmute>;

    // Lets callers write track(PttStart{}) with a bare case; the conversion happens at the call.
    template <class Case>
        requires std::is_constructible_v<Event, Case>
    ConversationAnalytics(Case event) : event(std::move(event)) {}

    Event event;
    // Variants are equal only if they hold the same alternative, so PttStart and PttStop events
    // differ although neither has members.
    bool operator==(const ConversationAnalytics&) const = default;
};

class ConversationAnalyticsProtocol {
public:
    virtual ~ConversationAnalyticsProtocol() = default;
    virtual void track(const ConversationAnalytics& event) = 0;
};

class ConversationAnalyticsProvider final : public ConversationAnalyticsProtocol {
public:
    explicit ConversationAnalyticsProvider(analytics::Analytics analytics = analytics::Analytics())
        : analytics_(std::move(analytics)) {}

    // The reference points into the provider and must not outlive it.
    const analytics::Analytics& analytics() const noexcept { return analytics_; }
    void track(const ConversationAnalytics& event) override;

private:
    analytics::Analytics analytics_;
};

}  // namespace lumora::core
