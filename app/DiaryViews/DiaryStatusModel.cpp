#include "DiaryViews/DiaryStatusModel.h"

#include "ConcurrencyKit/Executor.h"

namespace lumora::ui {

namespace ck = concurrencykit;
using characterdiary::DiaryStatus;

struct DiaryStatusModel::Token {};

DiaryStatusModel::DiaryStatusModel(Token, characterdiary::DiaryClient client)
    : client_(std::move(client)), status_(DiaryStatus::empty) {}

std::shared_ptr<DiaryStatusModel> DiaryStatusModel::make(characterdiary::DiaryClient client) {
    return std::make_shared<DiaryStatusModel>(Token{}, std::move(client));
}

ck::Task<void> DiaryStatusModel::observe(std::string characterId) {
    return observeIn(shared_from_this(), std::move(characterId));
}

ck::Task<void> DiaryStatusModel::refreshSummary(std::string characterId) {
    return refreshIn(shared_from_this(), std::move(characterId));
}

void DiaryStatusModel::setStatus(DiaryStatus status) {
    if (status == status_) return;
    status_ = std::move(status);
    observers_.notify();
}

ck::Task<void> DiaryStatusModel::observeIn(std::shared_ptr<DiaryStatusModel> self, std::string characterId) {
    co_await ck::on(ck::mainExecutor());
    if (self->currentCharacterId_ != characterId) {
        self->currentCharacterId_ = characterId;
        self->setStatus(DiaryStatus::empty);
    }
    // Awaited calls come back to the main executor.
    auto snapshots = co_await self->client_.updates(characterId);
    while (auto snapshot = co_await snapshots.next()) {
        const auto status = snapshot->status();
        // A later observation moved the model to another character.
        if (self->currentCharacterId_ != characterId) continue;
        self->setStatus(status);
    }
}

ck::Task<void> DiaryStatusModel::refreshIn(std::shared_ptr<DiaryStatusModel> self, std::string characterId) {
    co_await ck::on(ck::mainExecutor());
    try {
        co_await self->client_.refreshSummary(characterId);
    } catch (...) {
        // The badge keeps its value; the next refresh tries again.
    }
}

}  // namespace lumora::ui
