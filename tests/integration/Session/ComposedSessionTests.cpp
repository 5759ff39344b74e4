// The composed application signs in through its logged-out phase and shows
// its character window for the session.

#include <gtest/gtest.h>

#include "Core/Characters/CharacterStore.h"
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

}  // namespace
}  // namespace lumora::testing
