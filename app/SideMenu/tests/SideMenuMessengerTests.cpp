// The side menu's messenger link over the backend peer's messenger
// endpoints: the model the binding makes follows the character's link as
// the messenger row does, and a refused link shows the connect-error alert
// once per failure.

#include <gtest/gtest.h>

#include "Core/Backend/APIClient.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "HTTPSession/HTTPSession.h"
#include "SideMenu/tests/SideMenuHarness.h"
#include "tests/peers/backend/BackendPeer.h"

namespace lumora::sidemenu {
namespace {

using testing::SideMenuHarness;

struct MessengerWorld {
    peers::BackendPeer peer;
    SideMenuHarness h;
    MessengerWorld() {
        h.apiClient = std::make_shared<core::APIClient>(peer.baseURL(), platform::HTTPSession::make());
        h.storeSession({peer.issueToken(), "user-ada", std::nullopt}, true);
    }
};

TEST(SideMenuMessenger, TheBoundCharactersModelFollowsItsLink) {
    MessengerWorld world;
    world.peer.setFixture("telegram-status",
                          R"({"bots": [{"botId": "bot-1", "botUsername": "ivy_helper_bot", "characterId": "ivy", "status": "active"}]})");
    auto& h = world.h;
    h.openStored();
    const auto telegram = h.vm().telegram();
    ASSERT_TRUE(telegram);
    EXPECT_EQ(telegram->character().id, "ivy");
    // What the messenger row runs while it is shown.
    auto observation = concurrencykit::spawn(h.main, telegram->observe());
    ASSERT_TRUE(h.eventually([&] { return telegram->isConnected(); }));
    observation.cancel();
    h.main->runUntilIdle();
    EXPECT_EQ(std::get<core::TelegramConnectionState::Connected>(telegram->state().value).bot.botUsername, "ivy_helper_bot");
    EXPECT_TRUE(h.alerts->shown.empty());
}

TEST(SideMenuMessenger, ARefusedLinkShowsOneAlertPerFailure) {
    MessengerWorld world;
    world.peer.setFixture("telegram-status", R"({"bots": []})");
    auto& h = world.h;
    h.openStored();
    const auto telegram = h.vm().telegram();
    ASSERT_TRUE(telegram);
    ASSERT_TRUE(h.eventually([&] {
        return std::holds_alternative<core::TelegramConnectionState::NotConnected>(telegram->state().value);
    }));
    for (std::size_t failure = 1; failure <= 2; ++failure) {
        world.peer.answerStatus(500, 1, "api/agentic-chats/telegram/managed-bots/init");
        telegram->connectIfNeeded();
        ASSERT_TRUE(h.eventually([&] { return h.alerts->shown.size() == failure; })) << failure;
        h.main->runUntilIdle();
        EXPECT_FALSE(telegram->showConnectError());
        EXPECT_EQ(h.alerts->shown.back(), telegramConnectErrorAlert());
        EXPECT_EQ(h.alerts->lines, std::vector<std::string>(failure, "activate"));
    }
}

}  // namespace
}  // namespace lumora::sidemenu
