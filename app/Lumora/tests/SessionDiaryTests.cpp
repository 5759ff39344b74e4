// The session's diary as the diary window uses it: the store it makes for a
// character, over a passed client or the session's own, and the selection
// rule of the session's coordinator that the window asks.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "CharacterDiary/DiaryFeature.h"
#include "CharacterDiary/tests/ScriptedDiaryClient.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/FeatureStore/Store.h"
#include "Lumora/SessionDiary.h"
#include "MainSession/MainCoordinator.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::app {
namespace {

namespace ck = concurrencykit;
using characterdiary::DiaryFeature;

core::AnimationCharacter character(std::string id, std::string title) {
    core::AnimationCharacter made;
    made.id = std::move(id);
    made.assetId = "asset-" + made.id;
    made.title = std::move(title);
    return made;
}

struct DiaryCoordinatorTest : ::testing::Test {
    void SetUp() override {
        ck::setMainExecutor(main);
        store = std::make_shared<core::CharacterStore>(core::Assets{{"asset-ivy", "asset-kai"}},
                                                       platform::makeInMemoryUserDefaults());
        store->setCharacters({character("ivy", "Ivy"), character("kai", "Kai")});
        coordinator = ui::MainCoordinator::make({.credentials = {"token", "user-ada", std::nullopt}, .characterStore = store});
    }
    void TearDown() override {
        coordinator.reset();
        main->runUntilIdle();
        ck::setMainExecutor(nullptr);
    }

    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>();
    std::shared_ptr<core::CharacterStore> store;
    std::shared_ptr<ui::MainCoordinator> coordinator;
};

TEST_F(DiaryCoordinatorTest, IsSelectedCharacterComparesTheSelectedIdExactly) {
    store->setSelectedCharacter(std::nullopt);
    EXPECT_FALSE(coordinator->isSelectedCharacter("ivy"));
    store->setSelectedCharacter(std::string("ivy"));
    EXPECT_TRUE(coordinator->isSelectedCharacter("ivy"));
    EXPECT_FALSE(coordinator->isSelectedCharacter("Ivy"));
    EXPECT_FALSE(coordinator->isSelectedCharacter("kai"));
    EXPECT_FALSE(coordinator->isSelectedCharacter(""));
}

TEST_F(DiaryCoordinatorTest, MakeDiaryStoreTakesIdAndTitleAndThePassedClient) {
    characterdiary::testing::ScriptedDiaryClient client;
    auto diary = SessionDiary::of(*coordinator)->makeStore(character("kai", "Kai the Bold"), client.client());
    EXPECT_EQ(diary->state().identity, (characterdiary::CharacterIdentity{"kai", "Kai the Bold"}));
    EXPECT_EQ(*diary->state().loadPhase, DiaryFeature::LoadPhase::loading);
    EXPECT_EQ(*diary->state().presentedEntry, std::nullopt);
    // The store's client is the one passed: its load reaches the script.
    auto load = ck::spawn(main, diary->dependencies().diaryClient.load("kai"));
    main->runUntilIdle();
    ASSERT_EQ(client.loads->waiting.size(), 1u);
    EXPECT_EQ(client.loads->waiting.front().argument, "kai");
    load.cancel();
    main->runUntilIdle();
    // Each call makes a new store.
    EXPECT_NE(SessionDiary::of(*coordinator)->makeStore(character("kai", "Kai")), SessionDiary::of(*coordinator)->makeStore(character("kai", "Kai")));
}

TEST_F(DiaryCoordinatorTest, WithoutAClientTheStoreUsesTheSessionsOwn) {
    // A session without a backend: the session's own client refuses each use.
    auto diary = SessionDiary::of(*coordinator)->makeStore(character("ivy", "Ivy"));
    auto refresh = ck::spawn(main, diary->dependencies().diaryClient.refreshSummary("ivy"));
    main->runUntilIdle();
    ASSERT_TRUE(refresh.isDone());
    EXPECT_THROW(refresh.result(), std::logic_error);
}

}  // namespace
}  // namespace lumora::app
