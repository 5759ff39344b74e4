// The push controller's session operations over the backend facade, against the local backend peer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "Core/Backend/APIClient.h"
#include "FernhollowLogger/SystemLogWriter.h"
#include "HTTPSession/HTTPSession.h"
#include "PushNotifications/PushNotificationController.h"
#include "tests/peers/backend/BackendPeer.h"

namespace lumora::pushnotifications {
namespace {

using concurrencykit::Task;

// Filters by path so that the anonymous login, which the peer records too, does not count. The
// order of arrival is kept.
std::vector<peers::RecordedRequest> pushRequests(const peers::BackendPeer& peer) {
    std::vector<peers::RecordedRequest> found;
    for (const auto& request : peer.requests()) {
        if (request.path == "api/push/devices") found.push_back(request);
    }
    return found;
}

// Follows one device through a session: starting it and asking for registration leads to a POST,
// ending it to a DELETE with the same body.
TEST(PushDeviceTests, ARegisteredDeviceIsRegisteredAndRevokedAtTheBackend) {
    auto main = concurrencykit::SerialExecutor::makeWithThread("main");
    concurrencykit::setMainExecutor(main);
    peers::BackendPeer peer;
    auto facade = std::make_shared<core::APIClient>(peer.baseURL(), platform::HTTPSession::make());
    const api::SessionCredentials credentials = concurrencykit::runBlocking(facade->loginAnonymously());
    std::shared_ptr<core::AuthorizedAPI> api = facade->authorize(credentials, [] {});

    PushProvider provider;
    provider.setUserId = [](const std::string&) {};
    // The id given here must come back in both request bodies, which ties the provider's answer to
    // the backend calls.
    provider.registerWithPushProvider = []() -> Task<std::string> { co_return "hw-42"; };
    provider.unregisterForPushNotifications = []() -> Task<void> { co_return; };
    provider.notificationOpens = concurrencykit::makeStream<PushNotificationOpen>().stream;
    provider.takeInitialNotificationOpen = [] { return std::optional<PushNotificationOpen>(); };
    auto controller = PushNotificationController::make(std::move(provider),
                                                       std::make_shared<fernhollowlogger::StreamLogWriter>(2), main);

    concurrencykit::runBlocking([&]() -> Task<void> {
        // The controller is used on the main executor, so each block hops there first. The
        // captured references stay valid because the test thread waits for the block to finish.
        co_await concurrencykit::on(main);
        // Both callbacks hold the API by shared pointer, so it lives as long as the controller may
        // call them.
        controller->startSession(
            credentials.userId, [api](const std::string& hwid) { return api->registerPushDevice(hwid); },
            [api](const std::string& hwid) { return api->revokePushDevice(hwid); });
        controller->registerDeviceIfNeeded();
    });
    // Registration goes on after the block above returns; waiting for its request makes sure the
    // session ends with a device registered.
    ASSERT_TRUE(concurrencykit::testing::eventually([&] { return pushRequests(peer).size() == 1; }));
    concurrencykit::runBlocking([&]() -> Task<void> {
        co_await concurrencykit::on(main);
        auto teardown = controller->endSession(true);
        // The handle may be null when there is nothing to wait for. Awaiting it lets the
        // revocation finish before the requests are read below.
        if (teardown) co_await teardown->value();
    });

    const auto requests = pushRequests(peer);
    // Exactly two, and checked fatally, since both are indexed below.
    ASSERT_EQ(requests.size(), 2u);
    const nlohmann::json body = {{"platform", "macos"}, {"hwid", "hw-42"}, {"provider", "pushwoosh"}};
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(nlohmann::json::parse(requests[0].body), body);
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(nlohmann::json::parse(requests[1].body), body);

    concurrencykit::runBlocking([&]() -> Task<void> {
        co_await concurrencykit::on(main);
        // Lets go of the test's reference on the main executor, which must still be installed and
        // running at that point.
        controller.reset();
    });
    concurrencykit::setMainExecutor(nullptr);
}

}  // namespace
}  // namespace lumora::pushnotifications
