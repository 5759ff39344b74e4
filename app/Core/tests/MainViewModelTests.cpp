/*
 * Drives MainViewModel step by step on the manual main executor and checks what it starts, shows
 * and leaves behind. The slow parts, the roster fetch and the engine load, suspend on
 * continuations that the fixture stores, so a test decides when or whether they finish. Bundle
 * states are pushed through the scripted repository's multicast and reach the model when the
 * executor runs. Work is queued by a call on the model and carried out by runUntilIdle(), which is
 * why checks follow that call.
 */
#include "Core/Main/MainViewModel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Multicast.h"
#include "Core/Characters/CharacterService.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/Messages/MessageDraftStore.h"
#include "Core/Messenger/TelegramLinkServing.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "MainThreadTest.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::core {
namespace {

using concurrencykit::Task;
using S = InferenceModelsState;

// The messenger-link service and the model-bundle repository are other
// features' work; these stand-ins record what the view model asks of them.
class CountingLinkService final : public TelegramLinkServing {
public:
    Task<void> refresh() override {
        // Counted in the coroutine body, so the number tells how many refreshes really ran, not
        // how many tasks were created.
        ++refreshes;
        co_return;
    }
    int refreshes = 0;

    Task<void> start() override { co_return; }
    Task<void> stop() override { co_return; }
    Task<void> refreshIfNeeded() override { co_return; }
    Task<void> reset() override { co_return; }
    Task<concurrencykit::AsyncStream<TelegramConnectionState>> stateUpdates(std::string) override {
        co_return concurrencykit::AsyncStream<TelegramConnectionState>();
    }
    Task<TelegramConnectionState> state(std::string) override { co_return TelegramConnectionState::notConnected(); }
    Task<void> connect(std::string) override { co_return; }
    Task<void> disconnect(std::string) override { co_return; }
    Task<void> cancelLink(std::string) override { co_return; }
    Task<void> openChat(std::string) override { co_return; }
};

class ScriptedRepository final : public InferenceModelsRepository {
public:
    Task<void> waitUntilInstalled() override { co_return; }
    // Every call adds a subscriber to the shared multicast, so its subscriber count reveals both a
    // doubled observation and one that was never ended.
    concurrencykit::AsyncStream<S> stateUpdates() override { return states->subscribe(); }
    Task<void> retry() override {
        ++retries;
        co_return;
    }
    std::shared_ptr<concurrencykit::Multicast<S>> states = concurrencykit::Multicast<S>::make();
    int retries = 0;
};

// The id is also the key of this character's draft in the fixture's drafts file.
AnimationCharacter ivy() {
    AnimationCharacter c;
    c.id = "char-ivy";
    c.assetId = "asset-ivy";
    c.title = "Ivy";
    return c;
}

class MainViewModelTest : public testing::MainThreadTest {
protected:
    // The repository is a parameter because one test passes null to build a model without bundle
    // observation. The engine loader parks its continuation in engineLoaded, so the engine stays
    // unready until a test resumes it.
    std::shared_ptr<MainViewModel> makeModel(std::shared_ptr<InferenceModelsRepository> repository) {
        return MainViewModel::make(ivy(), {service, link, nullptr,
                                           [this]() -> Task<void> {
                                               co_await concurrencykit::withContinuation<void>(
                                                   [this](auto c) { engineLoaded.emplace(std::move(c)); });
                                           },
                                           std::move(repository),
                                           drafts,
                                           [] {}});
    }

    // The drafts of an earlier run, in their file.
    testsupport::TemporaryFolder folder{"lumora-main-view"};
    // Members are initialised in the order of declaration, so the folder must stand above this
    // one. The file is written before the store is built, as if an earlier run had left it. The
    // second character is there to show that edits do not spill over.
    std::shared_ptr<MessageDraftStore> drafts = [this] {
        std::ofstream(folder / "drafts.json") << R"({"char-ivy":"half a thought","char-rex":"other"})";
        return std::make_shared<MessageDraftStore>(folder.path(), MessageDraftStore::FileProtection::none);
    }();

    int fetches = 0;
    std::shared_ptr<CharacterStore> store =
        std::make_shared<CharacterStore>(Assets::current(), platform::makeInMemoryUserDefaults());
    // Empty until a fetch has started and suspended. Each test resumes it at its end, so that no
    // roster load is left hanging.
    std::optional<concurrencykit::Continuation<std::vector<AnimationCharacter>>> roster;
    std::shared_ptr<CharacterService> service = CharacterService::make(store, [this]() -> Task<std::vector<AnimationCharacter>> {
        // Counts the fetches that really begin; callers that join a running load do not add to it.
        ++fetches;
        co_return co_await concurrencykit::withContinuation<std::vector<AnimationCharacter>>(
            [this](auto c) { roster.emplace(std::move(c)); });
    });
    std::shared_ptr<CountingLinkService> link = std::make_shared<CountingLinkService>();
    std::optional<concurrencykit::Continuation<void>> engineLoaded;
};

TEST_F(MainViewModelTest, TwoAppearancesStartOneOfEachObservationAndJoinTheRunningRosterLoad) {
    auto repository = std::make_shared<ScriptedRepository>();
    auto model = makeModel(repository);
    EXPECT_EQ(model->messageDraft(), (MessageDraft{"char-ivy", "half a thought"}));
    // Edits reach the store, under this character only.
    model->messageDraft().setText("half a thought, finished");
    // The edit is visible in the store at once, without a save or a run of the executor.
    EXPECT_EQ(drafts->draft("char-ivy"), "half a thought, finished");
    EXPECT_EQ(drafts->draft("char-rex"), "other");
    model->onAppear();
    model->onAppear();
    main->runUntilIdle();
    // The two appearances are treated differently: the link refresh runs for both, while the
    // roster load and the state subscription are shared. The fetch is still suspended here, so the
    // second appearance had a running load to join.
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(link->refreshes, 2);
    EXPECT_EQ(repository->states->subscriberCount(), 1u);
    EXPECT_FALSE(model->isRenderingEngineReady());
    // The engine load has begun but not ended, which is why the model still reports not ready;
    // resuming the continuation is what completes it.
    ASSERT_TRUE(engineLoaded);
    engineLoaded->resume();
    main->runUntilIdle();
    EXPECT_TRUE(model->isRenderingEngineReady());
    roster->resume(std::vector<AnimationCharacter>{ivy()});
    main->runUntilIdle();
}

TEST_F(MainViewModelTest, RepeatedStatesNotifyOnceAndARetryShowsTheDownloadAtOnce) {
    auto repository = std::make_shared<ScriptedRepository>();
    auto model = makeModel(repository);
    int notifications = 0;
    // Added before onAppear(), so the single notification expected below also shows that appearing
    // does not notify by itself.
    model->addObserver([&] { ++notifications; });
    model->onAppear();
    main->runUntilIdle();
    // Two equal states in a row. The second changes nothing on screen and must not notify again.
    repository->states->yield(S::failed(S::FailReason::storage("disk full"), 0.4));
    repository->states->yield(S::failed(S::FailReason::storage("disk full"), 0.4));
    main->runUntilIdle();
    EXPECT_EQ(model->inferenceModelsState(), S::failed(S::FailReason::storage("disk full"), 0.4));
    EXPECT_EQ(notifications, 1);
    model->retryInferenceModels();
    // Checked before the executor runs: the model sets this state itself, without waiting for the
    // repository, and keeps the progress of 0.4 so that the bar does not jump back.
    EXPECT_EQ(model->inferenceModelsState(), S::downloading(0.4));
    main->runUntilIdle();
    EXPECT_EQ(repository->retries, 1);
    roster->resume(std::vector<AnimationCharacter>{});
    main->runUntilIdle();
}

TEST_F(MainViewModelTest, WithoutARepositoryThereIsNoBundleObservationAndNoRetry) {
    auto model = makeModel(nullptr);
    model->onAppear();
    // Without a repository a retry must be harmless: it neither fails nor invents a state.
    model->retryInferenceModels();
    main->runUntilIdle();
    EXPECT_FALSE(model->isObservingInferenceModels());
    EXPECT_EQ(model->inferenceModelsState(), std::nullopt);
    roster->resume(std::vector<AnimationCharacter>{});
    main->runUntilIdle();
}

TEST_F(MainViewModelTest, AModelReleasedWhileTheEngineLoadsLogsItsTeardownAndIsNeverTouched) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    auto repository = std::make_shared<ScriptedRepository>();
    auto model = makeModel(repository);
    model->onAppear();
    main->runUntilIdle();
    // Drops the test's reference while the engine load and the state observation are still
    // suspended. The teardown line appears just if neither of them owns the model.
    model.reset();
    main->runUntilIdle();
    EXPECT_EQ(log->take("MainView", fernhollowlogger::LogLevel::info),
              std::vector<std::string>{"DEINIT MainViewModel char-ivy"});
    // The engine loads and a state arrives after all: nobody is left to tell.
    engineLoaded->resume();
    // The repository outlives the model here, so a state can still be sent; the ended observation
    // must have given up its subscription.
    repository->states->yield(S::installed());
    main->runUntilIdle();
    EXPECT_EQ(repository->states->subscriberCount(), 0u);
    roster->resume(std::vector<AnimationCharacter>{});
    main->runUntilIdle();
}

}  // namespace
}  // namespace lumora::core
