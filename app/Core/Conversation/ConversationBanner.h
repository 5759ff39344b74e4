#pragma once

// The banners a conversation can show at the top of the call screen, one at a
// time, and the rule that picks the one to show when several apply.

#include <optional>
#include <span>

#include "CoreBase/CharacterTheme.h"

namespace lumora::core {

class ConversationBanner {
public:
    enum class Case { connectionFailed, microphoneDenied, theme };

    static ConversationBanner connectionFailed() { return ConversationBanner(Case::connectionFailed, std::nullopt); }
    static ConversationBanner microphoneDenied() { return ConversationBanner(Case::microphoneDenied, std::nullopt); }
    static ConversationBanner theme(CharacterTheme::Kind kind) { return ConversationBanner(Case::theme, kind); }

    Case kind() const noexcept { return case_; }
    // The theme's kind, for `theme` only.
    const std::optional<CharacterTheme::Kind>& themeKind() const noexcept { return themeKind_; }
    // Fixed by the case: connection failure over microphone over theme.
    int priority() const noexcept;

    bool operator==(const ConversationBanner&) const = default;

    // The banner to show: absent entries dropped, the highest priority wins, ties go to the first.
    static std::optional<ConversationBanner> highestPriority(std::span<const std::optional<ConversationBanner>> banners);

private:
    ConversationBanner(Case c, std::optional<CharacterTheme::Kind> kind) : case_(c), themeKind_(kind) {}
    Case case_;
    std::optional<CharacterTheme::Kind> themeKind_;
};

}  // namespace lumora::core
