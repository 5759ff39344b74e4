// The session's diary: its backend calls through the session's facade, the
// badge over its client, the diary window's stores over it.

#include "Lumora/SessionDiary.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CharacterDiary/DiaryFeature.h"
#include "CharacterDiaryLive/DiaryLiveStore.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Backend/APIClient.h"
#include "CoreBase/AnimationCharacter.h"
#include "Core/FeatureStore/Store.h"
#include "DiaryViews/DiaryStatusModel.h"

namespace lumora::app {

namespace ck = concurrencykit;
using characterdiary::DiaryFeature;

namespace session_diary {

// The session has no backend facade (window-layer tests): nothing to ask.
[[noreturn]] void noBackend() { throw std::logic_error("the session has no backend"); }

// The diary's four backend calls through the session's facade.
characterdiarylive::DiaryBackend diaryBackend(std::shared_ptr<core::AuthorizedAPI> api,
                                              std::weak_ptr<ui::MainCoordinator> weak) {
    return {
        [api](std::string characterId, std::int64_t limit,
              std::optional<std::string> before) -> ck::Task<lumoraapi::DiaryListResponse> {
            if (!api) noBackend();
            co_return co_await api->getDiary(std::move(characterId), limit, std::move(before));
        },
        [api](std::string characterId) -> ck::Task<lumoraapi::DiarySummaryResponse> {
            if (!api) noBackend();
            co_return co_await api->getDiarySummary(std::move(characterId));
        },
        [api](std::string characterId, std::vector<std::string> ids) -> ck::Task<lumoraapi::DiaryReadResponse> {
            if (!api) noBackend();
            co_return co_await api->markDiaryRead(std::move(characterId), std::move(ids));
        },
        // Through the coordinator, so a running call starts afresh too.
        [weak](std::string characterId) -> ck::Task<void> {
            // On the main thread first, so the coordinator is never last released elsewhere.
            co_await ck::on(ck::mainExecutor());
            auto self = weak.lock();
            if (!self) co_return;
            co_await self->resetMemory(std::move(characterId));
        },
    };
}

}  // namespace session_diary

std::shared_ptr<SessionDiary> SessionDiary::of(ui::MainCoordinator& main) {
    if (auto diary = main.part<SessionDiary>()) return diary;
    auto diary = std::make_shared<SessionDiary>(Private{}, main.weak_from_this(), main.api());
    main.addPart(diary);
    return diary;
}

SessionDiary::SessionDiary(Private, std::weak_ptr<ui::MainCoordinator> main, std::shared_ptr<core::AuthorizedAPI> api)
    : main_(std::move(main)), api_(std::move(api)) {
    concurrencykit::assertMainThread();
}

SessionDiary::~SessionDiary() = default;

const characterdiary::DiaryClient& SessionDiary::client() {
    if (!client_) {
        // Its store's work is bookkeeping between requests: it runs on the main
        // thread with the rest of the session, so a shutdown ends there too.
        client_ = std::make_shared<characterdiary::DiaryClient>(
            characterdiarylive::makeLiveDiaryClient(session_diary::diaryBackend(api_, main_), ck::mainExecutor()));
    }
    return *client_;
}

const std::shared_ptr<ui::DiaryStatusModel>& SessionDiary::statusModel() {
    if (!statusModel_) statusModel_ = ui::DiaryStatusModel::make(client());
    return statusModel_;
}

std::shared_ptr<core::Store<DiaryFeature>> SessionDiary::makeStore(const core::AnimationCharacter& character,
                                                                   std::optional<characterdiary::DiaryClient> client) {
    DiaryFeature::Dependencies dependencies;
    dependencies.diaryClient = client ? std::move(*client) : this->client();
    return std::make_shared<core::Store<DiaryFeature>>(
        DiaryFeature::State(characterdiary::CharacterIdentity{character.id, character.title}), DiaryFeature{},
        std::move(dependencies));
}

ck::Task<void> SessionDiary::shutdown() {
    // The next session, or the next character's load, fetches afresh.
    co_await client().clearCache();
}

}  // namespace lumora::app
