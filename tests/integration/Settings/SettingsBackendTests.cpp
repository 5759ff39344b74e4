// The settings surface composed by hand with the window coordinator over
// the REST client and the local backend peer: the memory reset goes through
// the real character controller, the account deletion through the real
// coordinators; a backend failure reaches only the log and the flags.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "Core/Backend/APIClient.h"
#include "Core/Characters/CharacterService.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "HTTPSession/HTTPSession.h"
#include "LoginItems/LoginItems.h"
#include "Settings/MemoryConnectorViewModel.h"
#include "Settings/SettingsSurface.h"
#include "Settings/SettingsViewModel.h"
#include "WindowManagement/tests/CoordinatorFixture.h"
#include "tests/peers/backend/BackendPeer.h"

namespace {

using namespace lumora;
using namespace lumora::windowmanagement;
using namespace lumora::windowmanagement::testing;
using fernhollowlogger::LogLevel;
using fernhollowlogger::testing::ScopedCapturingLog;
using Kind = AppPhase::Kind;
using Lines = std::vector<std::string>;

// Counts exact matches of method and path in what the peer has recorded, so a repeated request
// would show up as 2. Paths are compared as the peer stores them, here without a leading slash
// ("api/user").
std::size_t requestsTo(const peers::BackendPeer& peer, const std::string& method, const std::string& path) {
    std::size_t found = 0;
    for (const auto& request : peer.requests()) {
        if (request.method == method && request.path == path) ++found;
    }
    return found;
}

// Drives the harness's main loop by hand until the task ends, since nothing else in this test runs
// it. Each wait is limited to 50 ms so that the 20 second deadline is looked at again even when no
// work arrives.
template <class T>
void finish(CoordinatorHarness& h, const concurrencykit::TaskHandle<T>& task) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!task.isDone() && std::chrono::steady_clock::now() < deadline) h.main->runOneWaiting(std::chrono::milliseconds(50));
    // A fatal assertion in a helper returns from the helper only; the calling test goes on to its
    // own expectations.
    ASSERT_TRUE(task.isDone());
    // Work the finished task left queued, such as observer notifications, runs here before the
    // caller looks at the results.
    h.main->runUntilIdle();
}

TEST(SettingsBackendTests, theResetAndTheDeletionReachTheBackendAndAFailureOnlyTheLogAndTheFlags) {
    // Each round builds its own log, peer and harness, so request counts and log lines start from
    // nothing.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the backend answers 500" : "the backend answers");
        ScopedCapturingLog log;
        peers::BackendPeer peer;
        if (fails) {
            peer.answerStatus(500, 1, "api/relay/ivy");
            peer.answerStatus(500, 1, "api/user");
        }
        CoordinatorHarness h;
        h.apiClient = std::make_shared<core::APIClient>(peer.baseURL(), platform::HTTPSession::make());
        const api::SessionCredentials session{peer.issueToken(), "user-ada", std::nullopt};
        h.storeSession(session, true);
        const auto authorized = h.apiClient->authorize(session, [] {});
        settings::SettingsSurface::SessionParts parts;
        // The closures hold `authorized` by copy, so a controller does not depend on this scope's
        // variable. With no character selected there is no controller to hand out.
        parts.makeCharacterController = [authorized](const ui::MainCoordinator& main) -> std::shared_ptr<const core::CharacterController> {
            const auto& selected = main.characterStore()->selectedCharacter();
            if (!selected) return nullptr;
            return std::make_shared<core::CharacterController>(
                *selected, core::CharacterController::Dependency{[authorized](std::string id) { return authorized->resetMemory(id); }});
        };
        settings::SettingsViewModel::Environment environment;
        environment.loginItems = std::make_shared<platform::InMemoryLoginItems>();
        environment.defaults = h.defaults;
        environment.clock = h.clock;
        auto surface = settings::SettingsSurface::make(nullptr, std::move(environment), parts);
        // The surface joins the coordinator before the start, and the session must be active
        // before the view model is asked for its dependencies.
        h.make({surface});
        h.start();
        h.fetched();
        ASSERT_EQ(h.coordinator->phase().kind(), Kind::sessionActive);
        auto& model = *surface->viewModel();
        ASSERT_TRUE(model.dependencies());

        const auto memory = model.dependencies()->memoryConnectorViewModel;
        using MemoryState = settings::MemoryConnectorViewModel::State;
        std::vector<MemoryState> memoryStates;
        memory->addObserver([&] { memoryStates.push_back(memory->state()); });
        auto reset = h.spawn(memory->resetMemory());
        finish(h, reset);
        // The sequence is the same in both rounds: a failed reset also returns to idle, and only
        // the log tells the two apart.
        EXPECT_EQ(memoryStates, (std::vector<MemoryState>{MemoryState::resetting, MemoryState::idle}));
        EXPECT_EQ(requestsTo(peer, "DELETE", "api/relay/ivy"), 1u);
        const Lines memoryLines = log->take("fernhollow-settings.memory", LogLevel::error);
        ASSERT_EQ(memoryLines.size(), fails ? 1u : 0u);
        if (fails) {
            // rfind with position 0 tests for a prefix: it yields 0 only when the line starts with
            // the text.
            EXPECT_EQ(memoryLines[0].rfind("resetMemory failed: ", 0), 0u) << memoryLines[0];
            EXPECT_EQ(memoryLines[0].find(session.sessionToken), std::string::npos);
        }

        std::vector<bool> deleting;
        // Repeated notifications with an unchanged flag are folded: true, true, false is recorded
        // as {true, false}. A notification before the deletion starts would put a false in front
        // and fail the comparison.
        const auto observer = model.addObserver([&] {
            if (deleting.empty() || deleting.back() != model.isDeletingAccount()) deleting.push_back(model.isDeletingAccount());
        });
        auto deletion = h.spawn(model.deleteAccount());
        finish(h, deletion);
        // The observer writes to `deleting` by reference, so it goes while the vector still
        // exists.
        model.removeObserver(observer);
        EXPECT_EQ(deleting, (std::vector<bool>{true, false}));
        EXPECT_FALSE(model.isDeletingAccount());
        EXPECT_EQ(requestsTo(peer, "DELETE", "api/user"), 1u);
        const Lines accountLines = log->take("fernhollow-settings.account", LogLevel::error);
        EXPECT_EQ(model.isDeleteFailureAlertPresented(), fails);
        // A refused deletion leaves the user signed in, with the alert raised and the session
        // token kept out of the log line.
        if (fails) {
            ASSERT_EQ(accountLines.size(), 1u);
            EXPECT_EQ(accountLines[0].rfind("deleteAccount failed: ", 0), 0u) << accountLines[0];
            EXPECT_EQ(accountLines[0].find(session.sessionToken), std::string::npos);
            EXPECT_EQ(h.coordinator->phase().kind(), Kind::sessionActive);
        } else {
            // A successful deletion ends the session. The surface still owns the view model, which
            // has dropped its dependencies and reports an empty user id.
            EXPECT_EQ(accountLines, Lines{});
            EXPECT_NE(h.coordinator->phase().kind(), Kind::sessionActive);
            EXPECT_FALSE(model.dependencies());
            EXPECT_EQ(model.userId(), "");
        }
    }
}

}  // namespace
