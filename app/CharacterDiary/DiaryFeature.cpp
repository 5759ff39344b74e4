/*
 * Supplies the feature's starting state and its two reset alerts. The alerts carry string keys
 * with a pointer to the diary's string table rather than finished text, and a button either names
 * an action or holds none.
 */
#include "CharacterDiary/DiaryFeature.h"

#include "CharacterDiary/DiaryStrings.h"

namespace lumora::characterdiary {

namespace diary_feature {

core::LocalizedText text(std::string key, std::vector<core::LocalizedArgument> arguments = {}) {
    return core::LocalizedText{std::move(key), &stringTable(), std::move(arguments)};
}

}  // namespace diary_feature

using diary_feature::text;

// Only the identity comes from the caller; the content starts empty and the load phase starts as
// loading.
DiaryFeature::State::State(CharacterIdentity identity) : identity(std::move(identity)), content(DiaryContent::empty()) {}

// Only the destructive button carries confirmReset; cancelling carries no action, so the two
// answers stay distinguishable.
DiaryFeature::Alert DiaryFeature::resetConfirmation(const CharacterIdentity& identity) {
    return Alert{text("character_diary__reset_memory_dialog_title", {identity.name}),
                 text("character_diary__reset_memory_dialog_message"),
                 {{core::ButtonRole::destructive, text("character_diary__reset_memory_dialog_confirm"),
                   AlertAction::confirmReset},
                  {core::ButtonRole::cancel, text("character_diary__reset_memory_dialog_cancel"), std::nullopt}}};
}

DiaryFeature::Alert DiaryFeature::resetError() {
    return Alert{text("character_diary__reset_memory_error_title"), text("character_diary__reset_memory_error_message"),
                 {{core::ButtonRole::cancel, text("character_diary__dialog_ok"), std::nullopt}}};
}

}  // namespace lumora::characterdiary
