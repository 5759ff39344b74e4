#pragma once

// The memory card the conversation shows for a server onboarding card: a
// plain text and where its facts sit in it, in user-perceived characters.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Socket/ServerMessage.h"

namespace lumora::ui {

struct MemoryCard {
    struct Marker {
        // Half-open, in extended grapheme clusters from the start of `text`; never empty.
        std::size_t start = 0;
        std::size_t end = 0;
        std::int64_t factIndex = 0;
        bool operator==(const Marker&) const = default;
    };

    struct Content {
        std::string text;
        std::vector<Marker> markers;
        bool operator==(const Content&) const = default;
    };

    // A server card is bounded before it is shown: hostile counts never reach the views.
    static constexpr std::size_t maximumFacts = 32;
    static constexpr std::size_t maximumTextLength = 4096;

    std::string stepId;
    std::string text;
    std::vector<Marker> markers;
    bool operator==(const MemoryCard&) const = default;

    // None when neither the summary nor the facts leave any text to show.
    static std::optional<MemoryCard> from(const socket::OnboardingCard& card);
    static Content compose(const std::vector<std::string>& facts);
    // The summary with its numbered fact tags taken out. The summary comes
    // back unchanged when the matcher cannot run or hits its limits.
    static Content parse(std::string_view summary);
};

}  // namespace lumora::ui
