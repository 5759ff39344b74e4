/*
 * Ranks a banner by its case and scans the list once, replacing the choice only on a strictly
 * greater rank; an empty list gives none.
 */
#include "Core/Conversation/ConversationBanner.h"

namespace lumora::core {

int ConversationBanner::priority() const noexcept {
    switch (case_) {
        case Case::connectionFailed: return 2;
        case Case::microphoneDenied: return 1;
        case Case::theme: return 0;
    }
    // Reached only if case_ holds a value outside the enum.
    return 0;
}

std::optional<ConversationBanner> ConversationBanner::highestPriority(std::span<const std::optional<ConversationBanner>> banners) {
    std::optional<ConversationBanner> choice;
    for (const auto& banner : banners)
        if (banner && (!choice || banner->priority() > choice->priority())) choice = banner;
    return choice;
}

}  // namespace lumora::core
