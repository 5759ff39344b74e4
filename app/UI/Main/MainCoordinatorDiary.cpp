// The session's diary: its client, the stores of the diary window and the
// rule the window layer asks before it offers the diary.

#include "CharacterDiary/DiaryFeature.h"
#include "CharacterDiaryLive/DiaryLiveStore.h"
#include "Core/Backend/APIClient.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/FeatureStore/Store.h"
#include "UI/Main/MainCoordinator.h"

namespace lumora::ui {

using characterdiary::DiaryFeature;

// Builds a new store on each call, its state naming the character by id and title. A client passed
// in serves this store alone and does not replace the session's own.
std::shared_ptr<core::Store<DiaryFeature>> MainCoordinator::makeDiaryStore(
    const core::AnimationCharacter& character, std::optional<characterdiary::DiaryClient> client) {
    DiaryFeature::Dependencies dependencies;
    // The session's client is copied here, so later stores can still be made from it.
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

// Created on first use and then kept; the returned reference points into this coordinator and must
// not outlive it.
const characterdiary::DiaryClient& MainCoordinator::diaryClient() {
    if (diaryClient_) return *diaryClient_;
    // The closures below capture this shared pointer rather than the coordinator, so a client
    // copied into a store can go on calling the backend after the coordinator is gone.
    const auto api = dependencies_.api;
    if (!api) {
        // No backend: the unimplemented client, which reports each use.
        diaryClient_.emplace();
        return *diaryClient_;
    }
    // The four closures are matched to the backend's members by position, so their order matters.
    diaryClient_ = characterdiarylive::makeLiveDiaryClient(characterdiarylive::DiaryBackend{
        [api](std::string characterId, std::int64_t limit, std::optional<std::string> before) {
            return api->getDiary(std::move(characterId), limit, std::move(before));
        },
        [api](std::string characterId) { return api->getDiarySummary(std::move(characterId)); },
        [api](std::string characterId, std::vector<std::string> ids) {
            return api->markDiaryRead(std::move(characterId), std::move(ids));
        },
        [api](std::string characterId) { return api->resetMemory(std::move(characterId)); }});
    return *diaryClient_;
}

}  // namespace lumora::ui
