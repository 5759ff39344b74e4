/*
 * Drives the coordinator's session suspension and reads the result from a journal in which the
 * surfaces note what they are told. A suspension first unbinds the menu and then suspends the
 * surfaces in turn; a resume binds before it wakes them. The clock is moved by hand, so a missing
 * step or a wrong order shows in the journal.
 */
#include <gtest/gtest.h>

#include "WindowManagement/WindowCoordinator.h"
#include "WindowManagement/tests/CoordinatorFixture.h"

namespace {

using namespace lumora::windowmanagement;
using namespace lumora::windowmanagement::testing;
using Session = CoordinatorHarness::Session;
using SignOutReason = WindowCoordinator::SignOutReason;
using Lines = std::vector<std::string>;

// Scripted suspensions after the usual start, with the menu (bound) and two
// suspendable surfaces whose suspend and resume each take a second.
TEST(SessionSuspensionTests, suspendAndResumeRunInOrderAndOnlyWhenTheyMayRun) {
    struct Case {
        const char* name;
        Session session;
        std::function<void(CoordinatorHarness&)> script;
        Lines expected;
        bool suspendedAfter;
    };
    // One second for each surface: the second one's suspend starts when the first has ended, so a
    // single advance would leave it halfway.
    auto suspend = [](CoordinatorHarness& h) {
        h.spawn(h.coordinator->suspendSession());
        h.advance(1s);
        h.advance(1s);
    };
    auto resume = [](CoordinatorHarness& h) {
        h.spawn(h.coordinator->resumeSession());
        // The binding has to be complete before the clock moves, since the surfaces' resume waits
        // for it.
        h.fetched();
        h.advance(1s);
        h.advance(1s);
    };
    const Lines suspended{"menu unbind", "lock1 suspend", "lock1 suspended", "lock2 suspend", "lock2 suspended"};
    const Case cases[] = {
        {"a suspension unbinds, then suspends one surface after the other", Session::active, suspend, suspended, true},
        {"a resume binds again, awaits the binding, then resumes one after the other", Session::active,
         [&](CoordinatorHarness& h) {
             suspend(h);
             resume(h);
         },
         suspended + Lines{"menu bind ivy", "lock1 resume", "lock1 resumed", "lock2 resume", "lock2 resumed"}, false},
        {"a second suspension while suspended does nothing", Session::active,
         [&](CoordinatorHarness& h) {
             suspend(h);
             suspend(h);
         },
         suspended, true},
        {"a resume while not suspended does nothing", Session::active, resume, {}, false},
        {"nothing is suspended while the session is pending", Session::pending, suspend, {}, false},
        {"nothing is suspended while logged out", Session::none, suspend, {}, false},
        {"a resume after the sign-out clears the flag and resumes nobody", Session::active,
         [&](CoordinatorHarness& h) {
             suspend(h);
             // The old session's shutdown may finish off the main executor.
             h.signOut(SignOutReason::settings);
             // Empties the journal of the suspension's and the sign-out's lines, so that the empty
             // expectation speaks of the resume alone.
             h.journal.take();
             resume(h);
         },
         {}, false},
        {"while suspended, the active phase applied again binds nothing", Session::active,
         [&](CoordinatorHarness& h) {
             suspend(h);
             // The surfaces still hear the phase, yet no bind line may follow: the suspension
             // outranks an active phase.
             h.coordinator->setPhase(h.coordinator->phase());
             h.fetched();
         },
         suspended + Lines{"lock1 phase sessionActive", "lock2 phase sessionActive", "menu phase sessionActive"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        // The menu comes last in this list but unbinds first, so the order expected above is the
        // coordinator's and not the list's.
        h.startWith(c.session, {std::make_shared<SuspendingSurface>("lock1", h.journal),
                                std::make_shared<SuspendingSurface>("lock2", h.journal),
                                std::make_shared<BindingSurface>("menu", h.journal)});
        c.script(h);
        Lines heard = h.journal.take();
        // The old session's shutdown can write these lines at a moment the script does not
        // control, so they are left out of the comparison.
        std::erase_if(heard, [](const std::string& line) { return line.find("sessionWillEnd") != std::string::npos; });
        EXPECT_EQ(heard, c.expected);
        EXPECT_EQ(h.coordinator->isSessionSuspended(), c.suspendedAfter);
    }
}

TEST(SessionSuspensionTests, leavingTheActivePhaseClearsTheSuspension) {
    CoordinatorHarness h;
    h.startWith(Session::active, {std::make_shared<BindingSurface>("menu", h.journal)});
    h.run(h.coordinator->suspendSession());
    ASSERT_TRUE(h.coordinator->isSessionSuspended());

    // The main part is carried over from the current phase, so what changes is the kind of phase.
    h.coordinator->setPhase(AppPhase::sessionPending(h.coordinator->phase().main()));
    EXPECT_FALSE(h.coordinator->isSessionSuspended());
}

}  // namespace
