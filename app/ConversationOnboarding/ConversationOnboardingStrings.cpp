/*
 * Builds the onboarding's texts as a key, the compiled-in table and the arguments, leaving the
 * lookup to resolved(). A missing table stops the process instead of giving a text without one.
 */
#include "ConversationOnboarding/ConversationOnboardingStrings.h"

#include <cstdio>
#include <cstdlib>

namespace lumora::conversationonboarding {

namespace conversationonboardingstrings {

// No bundle is installed: the compiled-in table is the one candidate.
const core::StringTable& moduleTable() {
    // The check runs once, on the first call; later calls return the same reference.
    static const core::StringTable& table = requireStringTable(&stringTable());
    return table;
}

// Plain ranges do not depend on the locale, and the bytes of multi-byte UTF-8 characters fall
// outside them, so escaping leaves those characters whole.
bool isASCIIPunctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

}  // namespace conversationonboardingstrings

namespace cos = conversationonboardingstrings;

const core::StringTable& requireStringTable(const core::StringTable* table) {
    if (!table) {
        std::fputs("unable to find bundle named ZuzerIdavuvad_ConversationOnboarding\n", stderr);
        std::abort();
    }
    return *table;
}

core::LocalizedText conversationOnboardingText(std::string_view key) {
    return core::LocalizedText{std::string(key), &cos::moduleTable(), {}};
}

core::LocalizedText holdToTalkText(std::string_view keyLabel) {
    // The label lands between Markdown bold marks, so a key such as * must be escaped or it would
    // be read as markup.
    return core::LocalizedText{"conversation_onboarding__hold_to_talk", &cos::moduleTable(), {escapedForMarkdown(keyLabel)}};
}

core::LocalizedText memoryTitle(std::string characterName) {
    return core::LocalizedText{"conversation_onboarding__memory_title", &cos::moduleTable(), {std::move(characterName)}};
}

std::string escapedForMarkdown(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (cos::isASCIIPunctuation(c)) escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

}  // namespace lumora::conversationonboarding
