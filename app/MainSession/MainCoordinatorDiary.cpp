// The diary window's stores over the session's diary client, and the rule
// the window layer asks before it offers the diary.

#include "CharacterDiary/DiaryFeature.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/FeatureStore/Store.h"
#include "MainSession/MainCoordinator.h"

namespace lumora::ui {

using characterdiary::DiaryFeature;

std::shared_ptr<core::Store<DiaryFeature>> MainCoordinator::makeDiaryStore(
    const core::AnimationCharacter& character, std::optional<characterdiary::DiaryClient> client) {
    DiaryFeature::Dependencies dependencies;
    dependencies.diaryClient = client ? std::move(*client) : diaryClient();
    return std::make_shared<core::Store<DiaryFeature>>(
        DiaryFeature::State(characterdiary::CharacterIdentity{character.id, character.title}), DiaryFeature{},
        std::move(dependencies));
}

bool MainCoordinator::isSelectedCharacter(const std::string& characterId) const {
    if (!dependencies_.characterStore) return false;
    const auto& selected = dependencies_.characterStore->selectedCharacter();
    return selected && selected->id == characterId;
}

}  // namespace lumora::ui
