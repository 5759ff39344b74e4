// Deleting the account from the window coordinator, over the REST client
// against the local backend peer: the surfaces hear of it only once the
// backend has deleted the account.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "HTTPSession/HTTPSession.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/HotkeyBinding.h"
#include "WindowManagement/ShortcutRegistrySurface.h"
#include "WindowManagement/tests/CoordinatorFixture.h"
#include "tests/peers/backend/BackendPeer.h"

namespace {

using namespace lumora;
using namespace lumora::windowmanagement;
using namespace lumora::windowmanagement::testing;
using Kind = AppPhase::Kind;
using Lines = std::vector<std::string>;

// Counts requests the peer received, whether it carried them out or failed them. Method and path
// must both match exactly, so other calls to api/user are left out.
std::size_t deletions(const peers::BackendPeer& peer) {
    std::size_t found = 0;
    for (const auto& request : peer.requests()) {
        if (request.method == "DELETE" && request.path == "api/user") ++found;
    }
    return found;
}

TEST(AccountDeletionTests, surfacesHearOfTheDeletionOnlyOnceTheBackendHasDeletedTheAccount) {
    struct Case {
        const char* name;
        // Empty means the backend carries out the deletion.
        std::optional<peers::PeerFailure> failure;
    };
    const Case cases[] = {
        {"deleted", std::nullopt},
        {"the backend fails", peers::PeerFailure{peers::PeerFailure::Kind::status, 500, {}, {}}},
        {"the backend refuses the request", peers::PeerFailure{peers::PeerFailure::Kind::status, 400, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peers::BackendPeer peer;
        if (c.failure) peer.failNext(*c.failure, 1, "api/user");
        CoordinatorHarness h;
        // The client is replaced and the session stored before make and start, so the coordinator
        // comes up signed in as user-ada, with a token issued by this same peer.
        h.apiClient = std::make_shared<core::APIClient>(peer.baseURL(), platform::HTTPSession::make());
        h.storeSession({peer.issueToken(), "user-ada", std::nullopt}, true);
        // The user moved the talk hotkey; a deletion resets every override.
        auto bindings = hotkeys::HotkeyBindings::shared();
        const auto talk = hotkeys::HotkeyID::toggleComposer();
        const auto standard = bindings->binding(talk);
        const auto chosen = hotkeys::HotkeyBinding::modifierOnly(hotkeys::ModifierKey::leftShift);
        // If the standard binding were already left shift, the later checks could not tell a reset
        // from an untouched override.
        ASSERT_NE(standard, chosen);
        bindings->setBinding(chosen, talk);
        h.make({std::make_shared<ShortcutRegistrySurface>(), std::make_shared<RecordingSurface>("a", h.journal)});
        h.start();
        h.fetched();
        ASSERT_EQ(h.coordinator->phase().kind(), Kind::sessionActive);
        // Empties the journal of the start-up lines, so what is taken later comes from the
        // deletion alone.
        h.journal.take();

        auto deletion = h.spawn(h.coordinator->deleteAccount());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The reply comes over a real socket, so the main executor can be idle while the deletion
        // is still under way. Each turn waits up to 50 ms for a job, and the 20-second deadline
        // turns a hang into a failed assertion.
        while (!deletion.isDone() && std::chrono::steady_clock::now() < deadline) {
            h.main->runOneWaiting(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(deletion.isDone());
        h.main->runUntilIdle();

        // One DELETE is expected in each case, so a failed deletion must not be retried.
        EXPECT_EQ(deletions(peer), 1u);
        if (c.failure) {
            EXPECT_ANY_THROW(deletion.result());
            // A failure leaves all as it was: no surface is told, the session stays active and the
            // user's hotkey is kept.
            EXPECT_EQ(h.journal.take(), Lines{});
            EXPECT_EQ(h.coordinator->phase().kind(), Kind::sessionActive);
            EXPECT_EQ(bindings->binding(talk), chosen);
            EXPECT_EQ(h.coordinator->appCoordinator()->lastSignOutReason(), std::nullopt);
        } else {
            EXPECT_NO_THROW(deletion.result());
            // The order matters: surfaces hear that the session will end, with its user and
            // reason, before the phase becomes loggedOut.
            EXPECT_EQ(h.journal.take(), (Lines{"a sessionWillEnd user-ada accountDeleted", "a phase loggedOut"}));
            EXPECT_EQ(h.coordinator->phase().kind(), Kind::loggedOut);
            EXPECT_EQ(bindings->binding(talk), standard);
            EXPECT_EQ(h.coordinator->appCoordinator()->lastSignOutReason(),
                      ui::MainCoordinator::SignOutReason::accountDeleted);
        }
    }
}

}  // namespace
