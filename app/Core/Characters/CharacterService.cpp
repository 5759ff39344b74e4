/*
 * Runs the roster load as a single task on the main executor and records its outcome in the store.
 * The stored task handle doubles as the loading flag: valid means a load is under way. The task
 * refers to the service weakly but owns the store, so the service can be destroyed during a load
 * and the failure is still recorded.
 */
#include "Core/Characters/CharacterService.h"

#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Characters/CharacterStore.h"

namespace lumora::core {
namespace {

using concurrencykit::Task;

Task<void> load(std::weak_ptr<CharacterService> weak, std::shared_ptr<CharacterStore> store,
                CharacterService::FetchAction fetch) {
    try {
        // The service may be gone before the task first runs; then no fetch is started.
        if (weak.expired()) throw concurrencykit::CancellationError();
        std::vector<AnimationCharacter> characters = co_await fetch();
        // A fetch may complete although the load was cancelled meanwhile; its roster must not
        // reach the store.
        concurrencykit::checkCancellation();
        // Thrown before the update, so an empty reply never replaces the roster in the store.
        if (characters.empty()) throw CharacterService::Failure(CharacterService::Failure::Case::emptyConfig);
        store->update(std::move(characters));
    } catch (...) {
        store->setLoadState(RosterLoadState::failed);
        throw;
    }
}

}  // namespace

std::shared_ptr<CharacterService> CharacterService::make(std::shared_ptr<CharacterStore> store, FetchAction fetchAction) {
    return std::make_shared<CharacterService>(Private{}, std::move(store), std::move(fetchAction));
}

CharacterService::CharacterService(Private, std::shared_ptr<CharacterStore> store, FetchAction fetchAction)
    : store_(std::move(store)), fetchAction_(std::move(fetchAction)) {
    concurrencykit::assertMainThread();
}

CharacterService::~CharacterService() { loadingTask_.cancel(); }

concurrencykit::TaskHandle<void> CharacterService::initialize() {
    if (loadingTask_.valid()) return loadingTask_;
    store_->setLoadState(RosterLoadState::loading);
    auto body = [](std::weak_ptr<CharacterService> weak, std::shared_ptr<CharacterStore> store,
                   FetchAction fetch) -> Task<void> {
        std::exception_ptr failure;
        try {
            co_await load(weak, std::move(store), std::move(fetch));
        } catch (...) {
            // The error is held back so that the handle is cleared on both paths before the
            // awaiting caller sees the failure and perhaps calls initialize again.
            failure = std::current_exception();
        }
        // However the load ended, the next `initialize` starts a new one.
        if (auto service = weak.lock()) service->loadingTask_ = {};
        if (failure) std::rethrow_exception(failure);
    };
    loadingTask_ = concurrencykit::spawn(concurrencykit::mainExecutor(), body(weak_from_this(), store_, fetchAction_),
                                         {.name = "roster.load"});
    return loadingTask_;
}

Task<void> CharacterController::resetMemory() const {
    // The operation and the identifier live in the frame: the task may outlive the controller.
    auto run = [](std::function<Task<void>(std::string)> reset, std::string id) -> Task<void> { co_await reset(id); };
    return run(dependency_.resetMemory, character_.id);
}

}  // namespace lumora::core
