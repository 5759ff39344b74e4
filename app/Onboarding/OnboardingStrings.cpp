/*
 * Turns string keys and their arguments into core::LocalizedText values that point at this
 * module's string table. The public functions go through format(), which attaches the table;
 * onboardingText() is the form without arguments. A missing table ends the process, since
 * requireStringTable() aborts.
 */
#include "Onboarding/OnboardingStrings.h"

#include <cstdio>
#include <cstdlib>

namespace lumora::onboarding {

namespace onboardingstrings {

// No bundle is installed: the compiled-in table is the one candidate.
const core::StringTable& moduleTable() {
    // Looked up once, on the first text asked for; the texts carry a pointer to this table, so it
    // has to outlive them.
    static const core::StringTable& table = requireStringTable(&stringTable());
    return table;
}

core::LocalizedText format(std::string_view key, std::vector<core::LocalizedArgument> arguments) {
    return core::LocalizedText{std::string(key), &moduleTable(), std::move(arguments)};
}

}  // namespace onboardingstrings

// Takes a pointer so that a failed lookup can be passed straight in; callers get a reference and
// need no null check.
const core::StringTable& requireStringTable(const core::StringTable* table) {
    if (!table) {
        std::fputs("unable to find bundle named ZuzerIdavuvad_Onboarding\n", stderr);
        std::abort();
    }
    return *table;
}

core::LocalizedText onboardingText(std::string_view key) { return onboardingstrings::format(key, {}); }

core::LocalizedText onboarding__hotkeys__press_enter(std::string keyName) {
    return onboardingstrings::format("onboarding__hotkeys__press_enter", {std::move(keyName)});
}

// The order of the arguments matters: number first, then count, so the second of three steps
// passes {2, 3}.
core::LocalizedText onboarding__hotkeys__step_label(std::int64_t number, std::int64_t count) {
    return onboardingstrings::format("onboarding__hotkeys__step_label", {number, count});
}

core::LocalizedText onboarding__hotkeys__hold_key_to_talk(std::string keyName) {
    return onboardingstrings::format("onboarding__hotkeys__hold_key_to_talk", {std::move(keyName)});
}

// Two separate keys: without a desktop key the plain caption is used, with one the `_key` variant
// takes its name as the argument.
core::LocalizedText onboarding__hotkeys__caption(std::optional<std::string> desktopKey) {
    if (!desktopKey) return onboardingText("onboarding__hotkeys__caption");
    return onboardingstrings::format("onboarding__hotkeys__caption_key", {std::move(*desktopKey)});
}

// Chooses between two keys in the same way as the caption, so both texts agree on whether a key is
// named when given the same value.
core::LocalizedText onboarding__hotkeys__scripted_reply(std::optional<std::string> desktopKey) {
    if (!desktopKey) return onboardingText("onboarding__hotkeys__scripted_reply");
    return onboardingstrings::format("onboarding__hotkeys__scripted_reply_key", {std::move(*desktopKey)});
}

core::LocalizedText onboarding__ai_consent__content(std::string privacyPolicy) {
    return onboardingstrings::format("onboarding__ai_consent__content", {std::move(privacyPolicy)});
}

core::LocalizedText onboarding__sign_in__legal(std::string terms, std::string privacyPolicy) {
    return onboardingstrings::format("onboarding__sign_in__legal", {std::move(terms), std::move(privacyPolicy)});
}

}  // namespace lumora::onboarding
