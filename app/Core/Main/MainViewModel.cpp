/*
 * Keeps the main view's engine and model-bundle status current and tells observers when either
 * changes. onAppear() starts up to two tasks on the main executor, one awaiting the engine and one
 * reading the bundle's states, which report through the setters. onUpdate() starts its refreshes
 * on every call, while an observation starts only if its handle isn't valid yet. The tasks hold
 * the view model weakly, so they don't keep it alive, and its destructor cancels them.
 */
#include "Core/Main/MainViewModel.h"

#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Characters/CharacterService.h"
#include "Core/Messages/MessageDraftStore.h"
#include "Core/Messenger/TelegramLinkServing.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::core {

using concurrencykit::Task;

namespace mainviewmodel {
namespace {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("MainView");
    return logger;
}

}  // namespace
}  // namespace mainviewmodel

std::shared_ptr<MainViewModel> MainViewModel::make(AnimationCharacter character, Dependencies dependencies) {
    // Shared ownership from the start is what lets onAppear() use weak_from_this(), which stays
    // empty for an object no shared_ptr owns.
    return std::make_shared<MainViewModel>(Private{}, std::move(character), std::move(dependencies));
}

MainViewModel::MainViewModel(Private, AnimationCharacter character, Dependencies dependencies)
    : character_(std::move(character)), dependencies_(std::move(dependencies)) {
    concurrencykit::assertMainThread();
    // Reads the members, since both parameters have been moved from by now.
    messageDraft_ = MessageDraft(character_.id, dependencies_.drafts);
}

MainViewModel::~MainViewModel() {
    mainviewmodel::log().info([&] { return "DEINIT MainViewModel " + character_.id; });
    renderingObservation_.cancel();
    inferenceModelsObservation_.cancel();
}

void MainViewModel::setRenderingEngineReady() {
    // Readiness goes one way, from false to true, so observers hear of it at most once.
    if (isRenderingEngineReady_) return;
    isRenderingEngineReady_ = true;
    observers_.notify();
}

void MainViewModel::setInferenceModelsState(std::optional<InferenceModelsState> state) {
    // Equal states are dropped: downloading at 0.4 reported twice notifies once, and a step to 0.5
    // notifies again.
    if (state == inferenceModelsState_) return;
    inferenceModelsState_ = std::move(state);
    observers_.notify();
}

void MainViewModel::onUpdate() {
    const auto main = concurrencykit::mainExecutor();
    // Joins a load under way; its result reaches the roster store, not here.
    if (const auto service = dependencies_.characterService) {
        main->enqueue([service] { (void)service->initialize(); });
    }
    if (const auto telegram = dependencies_.telegramService) {
        concurrencykit::spawn(main, [telegram]() -> Task<void> { co_await telegram->refresh(); },
                              {.name = "main-view.link-refresh"});
    }
}

void MainViewModel::onAppear() {
    onUpdate();
    const auto main = concurrencykit::mainExecutor();
    if (!renderingObservation_.valid()) {
        // Captures nothing on purpose: arguments are kept in the coroutine's frame, whereas
        // captures would belong to this local lambda, which is gone before the task finishes.
        auto observe = [](std::weak_ptr<MainViewModel> weak,
                          std::function<Task<void>()> wait) -> Task<void> {
            if (weak.expired() || !wait) co_return;
            co_await wait();
            // Locked only after the wait, so a slow engine load doesn't prolong the view model's
            // life.
            if (const auto self = weak.lock()) self->setRenderingEngineReady();
        };
        renderingObservation_ = concurrencykit::spawn(
            main, observe(weak_from_this(), dependencies_.waitForEngineToLoad), {.name = "main-view.engine"});
    }
    if (!inferenceModelsObservation_.valid() && dependencies_.inferenceModels) {
        auto observe = [](std::weak_ptr<MainViewModel> weak,
                          std::shared_ptr<InferenceModelsRepository> repository) -> Task<void> {
            auto states = repository->stateUpdates();
            // Ends when the stream does, as next() then gives an empty optional.
            while (std::optional<InferenceModelsState> state = co_await states.next()) {
                // A state for a view model that is gone is dropped; reading goes on.
                if (const auto self = weak.lock()) self->setInferenceModelsState(std::move(*state));
            }
        };
        inferenceModelsObservation_ = concurrencykit::spawn(
            main, observe(weak_from_this(), dependencies_.inferenceModels), {.name = "main-view.models"});
    }
}

void MainViewModel::retryInferenceModels() {
    const auto repository = dependencies_.inferenceModels;
    if (!repository) return;
    // The download shows at once, from where it stood.
    const double progress = inferenceModelsState_ && inferenceModelsState_->kind != InferenceModelsState::Kind::installed
                                ? inferenceModelsState_->fraction
                                : 0;
    // Set before the retry is spawned, so observers see it without waiting for the repository.
    // downloading() carries no wait or failure reason, which clears the old one; later states from
    // the stream replace this one.
    setInferenceModelsState(InferenceModelsState::downloading(progress));
    concurrencykit::spawn(concurrencykit::mainExecutor(),
                          [repository]() -> Task<void> { co_await repository->retry(); },
                          {.name = "main-view.models-retry"});
}

}  // namespace lumora::core
