// The composed application signs in through its logged-out phase and shows
// its character window for the session, and a session ended with a window
// open lets go of its call.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "Composer/widgets/ComposerSurface.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/Conversation/CallControlling.h"
#include "RenderingHost/widgets/CharacterWindow.h"
#include "MainSession/MainCoordinator.h"
#include "WindowManagement/WindowCoordinator.h"
#include "tests/integration/Session/ComposedSession.h"

namespace lumora::testing {
namespace {

TEST(ComposedSession, ASignInThroughTheLoginViewModelActivatesTheSessionAndMapsTheCharacterWindow) {
    ComposedSession session;
    ASSERT_TRUE(session.launch());
    EXPECT_NE(session.coordinator()->phase().loginViewModel(), nullptr);
    ASSERT_TRUE(session.signIn());
    ASSERT_NE(session.mainCoordinator(), nullptr);
    EXPECT_EQ(session.mainCoordinator()->userId(), ComposedSession::userId);
    // The browser's one-time token was taken by the sign-in.
    EXPECT_EQ(session.backend().unusedOneTimeTokens(), 0u);
    EXPECT_TRUE(ComposedSession::runUntil([&] { return session.isCharacterWindowMapped(); }))
        << "visible " << session.characterWindow().isVisible();
    EXPECT_NE(session.characterWindowId(), 0u);
}

// Without the first-run flag the same sign-in waits in the pending session.
TEST(ComposedSession, WithoutTheFirstRunFlagTheSignInLandsInThePendingSession) {
    ComposedSession session({.onboardingComplete = false});
    ASSERT_TRUE(session.launch());
    ASSERT_TRUE(session.signIn());
    EXPECT_EQ(session.phase(), ComposedSession::Phase::sessionPending);
    ASSERT_NE(session.mainCoordinator(), nullptr);
    EXPECT_EQ(session.mainCoordinator()->userId(), ComposedSession::userId);
}

// Ended while the composer's panel shows: the quit hands the panel to
// deleteLater, and the panel holds the conversation's view models, so the
// call ends once the loop has deleted it.
TEST(ComposedSession, EndingWhileTheComposerShowsEndsItsCall) {
    std::optional<ComposedSession> session(ComposedSession::Options{.withWidgets = true});
    ASSERT_TRUE(session->launch());
    ASSERT_TRUE(session->signIn());
    std::weak_ptr<core::CallControlling> call;
    {
        const auto composition = session->composition();
        ASSERT_TRUE(composition.has_value());
        call = composition->call;
        const auto composer = session->coordinator()->surface<composer::ComposerSurface>();
        ASSERT_NE(composer, nullptr);
        composer->ask();
        ASSERT_TRUE(ComposedSession::runUntil([&] { return composer->isPanelShown(); })) << "the composer opens";
    }
    // The session's end waits for every call to end.
    session.reset();
    EXPECT_TRUE(call.expired());
}

}  // namespace
}  // namespace lumora::testing
