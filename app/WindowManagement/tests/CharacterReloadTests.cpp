/*
 * Drives WindowCoordinator::reloadCharacter in a harness whose surfaces write what they are told
 * into one shared journal. A test spawns the switch, may change something while the new
 * conversation is being built, lets that fetch finish, and then plays the renderer's answer
 * through the character store. The journal's order, the published targets, the analytics events
 * and the error log together show whether the switch was confirmed, undone or dropped.
 */
#include <gtest/gtest.h>

#include "Analytics/AnalyticsInteractionSource.h"
#include "Core/Characters/CharacterStore.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "WindowManagement/WindowCoordinator.h"
#include "WindowManagement/tests/CoordinatorFixture.h"

namespace {

using namespace lumora::windowmanagement;
using namespace lumora::windowmanagement::testing;
using lumora::analytics::AnalyticsInteractionSource;
using lumora::analytics::AnalyticsValue;
using lumora::core::AnimationCharacter;
using lumora::fernhollowlogger::LogLevel;
using Session = CoordinatorHarness::Session;
using SignOutReason = WindowCoordinator::SignOutReason;
using Lines = std::vector<std::string>;

// What the renderer does with the character it was asked to show.
enum class Renderer { confirms, rejects, stopsLoading, nothing };

// Plays the renderer after the new conversation is bound. The store is answered with the asset id,
// while the checks on selection compare the character's id. Stopping the load names no character
// at all: the phase simply ends without a confirmation.
void answer(CoordinatorHarness& h, Renderer renderer, const AnimationCharacter& target) {
    switch (renderer) {
    case Renderer::confirms: h.store().confirmRenderedSelection(target.assetId); break;
    case Renderer::rejects: h.store().rejectPendingSelection(target.assetId); break;
    case Renderer::stopsLoading: h.store().setCharacterLoadingPhase(std::nullopt); break;
    case Renderer::nothing: break;
    }
    // Lets the coordinator react to the answer before the caller checks anything.
    h.main->runUntilIdle();
}

// Switches after the usual start (ivy selected and bound) with the loading
// overlay (reloads), the menu (binds) and a lock (suspends): the journal,
// the published targets, the analytics event, the log and where it ends.
TEST(CharacterReloadTests, aSwitchConfirmsOrRestoresThePreviousCharacter) {
    // One switch from the starting selection to wren. The lists are compared whole and in order,
    // so an extra call or log line fails the case as much as a missing one.
    struct Case {
        const char* name;
        std::optional<std::string> selectedAtStart;
        std::function<void(CoordinatorHarness&)> beforeFetch;  // while the new conversation is built
        Renderer renderer;
        Lines expected;
        Lines published;  // reloadingCharacter, each time it changes
        std::optional<std::string> previousInEvent;  // "-" for no event
        Lines errors;
        std::optional<std::string> selectedAfter;
    };
    // These two come before the new conversation is there, so each case below begins with them,
    // even the one where no conversation can be had.
    const Lines willReload{"menu unbind", "loading willReload"};
    // A restore is a second full switch, back to ivy: it unbinds wren and announces a reload
    // again. That is why a rejected switch publishes wren, then ivy, then none.
    const Lines restored{"menu unbind", "loading willReload", "menu bind ivy", "loading didReload ivy"};
    const Case cases[] = {
        {"confirmed: one event naming the previous character", "ivy", {}, Renderer::confirms,
         willReload + Lines{"menu bind wren", "loading didReload wren"}, {"wren", "-"}, "ivy", {}, "wren"},
        {"confirmed without a previous character: the event names none", std::nullopt, {}, Renderer::confirms,
         willReload + Lines{"menu bind wren", "loading didReload wren"}, {"wren", "-"}, "", {}, "wren"},
        {"rejected: the previous character is restored, with no event", "ivy", {}, Renderer::rejects,
         willReload + Lines{"menu bind wren", "loading didReload wren"} + restored, {"wren", "ivy", "-"}, "-",
         {"reloadCharacter: switch to wren aborted; restoring ivy"}, "ivy"},
        {"a load that stops unconfirmed restores the previous character", "ivy", {}, Renderer::stopsLoading,
         willReload + Lines{"menu bind wren", "loading didReload wren"} + restored, {"wren", "ivy", "-"}, "-",
         {"reloadCharacter: switch to wren aborted; restoring ivy"}, "ivy"},
        {"no conversation for the target restores the previous character", "ivy",
         [](CoordinatorHarness& h) { h.noConversationFor.insert("wren"); }, Renderer::nothing,
         // Nothing was bound since the first unbind, so the restore unbinds nobody.
         willReload + Lines{"loading willReload", "menu bind ivy", "loading didReload ivy"},
         {"wren", "ivy", "-"}, "-",
         {"reloadCharacter: nil/stale composition for wren", "reloadCharacter: switch to wren aborted; restoring ivy"},
         "ivy"},
        {"rejected without a previous character: nothing to restore", std::nullopt, {}, Renderer::rejects,
         willReload + Lines{"menu bind wren", "loading didReload wren"}, {"wren", "-"}, "-", {}, std::nullopt},
        {"rejected after the previous character left the roster: no restore", "ivy",
         [](CoordinatorHarness& h) { h.store().setCharacters({wren, otto}); }, Renderer::rejects,
         willReload + Lines{"menu bind wren", "loading didReload wren"}, {"wren", "-"}, "-", {}, std::nullopt},
        {"a session that ends during the switch is not restored", "ivy",
         [](CoordinatorHarness& h) {
             // The menu was already unbound when the switch began, so the sign-out writes no
             // second unbind. The three surfaces hear that the session will end before the first
             // of them hears the new phase.
             h.signOut(SignOutReason::settings);
         },
         Renderer::nothing,
         willReload + Lines{"loading sessionWillEnd user-ada loggedOut", "menu sessionWillEnd user-ada loggedOut",
                            "lock sessionWillEnd user-ada loggedOut", "loading phase loggedOut", "menu phase loggedOut",
                            "lock phase loggedOut"},
         {"wren", "-"}, "-", {"reloadCharacter: nil/stale composition for wren"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the harness, so it is destroyed after it and still captures while the
        // harness is torn down. A new one for each case keeps the error lists apart.
        lumora::fernhollowlogger::testing::ScopedCapturingLog log;
        CoordinatorHarness h;
        h.selectedAtStart = c.selectedAtStart;
        // At sign-out the surfaces are told in this order. In a switch the kind of call comes
        // first: the menu's unbind precedes the loading surface's willReload although loading is
        // listed first.
        h.startWith(Session::active, {std::make_shared<ReloadingSurface>("loading", h.journal),
                                      std::make_shared<BindingSurface>("menu", h.journal),
                                      std::make_shared<SuspendingSurface>("lock", h.journal)});
        Lines published;
        // Notifications can repeat the same target, so only changes are kept. The list starts
        // empty, which means the first notification must already carry wren, or a leading "-"
        // would fail the comparison.
        h.observe([&] {
            const auto& target = h.coordinator->reloadingCharacter();
            const std::string now = target ? target->id : "-";
            if (published.empty() || published.back() != now) published.push_back(now);
        });

        // Taken from the expected journal, so the table needs no extra column: a case restores
        // exactly when it expects ivy to be reloaded.
        const bool restores = std::find(c.expected.begin(), c.expected.end(), "loading didReload ivy") != c.expected.end();
        // Counted before the switch, so that a restore's fetch of ivy can be told from any made
        // while the harness started.
        const long ivyFetches = h.fetchesOf("ivy");
        auto reload = h.spawn(h.coordinator->reloadCharacter(wren, AnalyticsInteractionSource::settings));
        // The target is set before the switch first waits; a request made right after this one
        // would already find it running.
        EXPECT_TRUE(h.coordinator->isReloadingCharacter());
        // Has to come before the fetch is let through: the lost roster entry, the missing
        // conversation and the sign-out must all take effect while the switch is still waiting.
        if (c.beforeFetch) c.beforeFetch(h);
        EXPECT_TRUE(h.fetchStarted("wren", 0));
        h.fetched();
        answer(h, c.renderer, wren);
        // A rejected switch reaches its second fetch only after the renderer's answer, so this
        // cannot be checked earlier.
        if (restores) EXPECT_TRUE(h.fetchStarted("ivy", ivyFetches));
        h.fetched();  // a restore's conversation

        EXPECT_TRUE(reload.isDone());
        EXPECT_FALSE(h.coordinator->isReloadingCharacter());
        // Read once the switch is done, so it holds the restore's lines as well.
        EXPECT_EQ(h.journal.take(), c.expected);
        EXPECT_EQ(published, c.published);
        const auto events = h.callsNamed("character_switch");
        // A switch that was undone or abandoned must not be counted, and neither must the restore
        // to ivy.
        if (c.previousInEvent == "-") {
            EXPECT_TRUE(events.empty());
        } else {
            // An assertion that ends the test, because the next line indexes the first event.
            ASSERT_EQ(events.size(), 1u);
            const auto& values = *events[0].values;
            EXPECT_EQ(values.at("character_id"), AnalyticsValue("wren"));
            EXPECT_EQ(values.at("source"), AnalyticsValue("settings"));
            // Without a previous character the key is left out of the event, not sent blank.
            if (c.previousInEvent->empty()) {
                EXPECT_FALSE(values.contains("previous_character_id"));
            } else {
                EXPECT_EQ(values.at("previous_character_id"), AnalyticsValue(*c.previousInEvent));
            }
        }
        EXPECT_EQ(log->take("WindowCoordinator", LogLevel::error), c.errors);
        const auto& selected = h.store().selectedCharacter();
        // Turned into an optional id so that no selection can be compared as well. It is the
        // expected end where there was nobody to go back to, or the session is over.
        EXPECT_EQ(selected ? std::optional(selected->id) : std::nullopt, c.selectedAfter);
    }
}

// A refused request must leave no trace: it ends without waiting, notifies no observer and calls
// no surface.
TEST(CharacterReloadTests, requestsThatMayNotRunDoNothing) {
    struct Case {
        const char* name;
        Session session;
        std::function<void(CoordinatorHarness&)> before;
        AnimationCharacter target;
    };
    const Case cases[] = {
        {"the character already selected", Session::active, {}, ivy},
        {"a pending session", Session::pending, {}, wren},
        {"logged out", Session::none, {}, wren},
        {"a suspended session", Session::active,
         [](CoordinatorHarness& h) { h.run(h.coordinator->suspendSession()); }, wren},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        h.startWith(c.session, {std::make_shared<ReloadingSurface>("loading", h.journal),
                                std::make_shared<BindingSurface>("menu", h.journal)});
        // Suspending may itself write to the journal and notify observers. It therefore runs
        // first, the journal is emptied after it, and the observer is added last, so what is
        // counted comes from the request alone.
        if (c.before) c.before(h);
        h.journal.take();
        int notifications = 0;
        h.observe([&] { ++notifications; });

        auto reload = h.spawn(h.coordinator->reloadCharacter(c.target, AnalyticsInteractionSource::settings));
        // Done straight after the spawn, with no fetch let through: the request was turned down
        // before it waited for anything.
        EXPECT_TRUE(reload.isDone());
        EXPECT_EQ(notifications, 0);
        EXPECT_EQ(h.journal.take(), Lines{});
    }
}

// The second request is neither queued nor put in place of the first. It ends at once, the
// published target stays wren, and the first switch carries on to its confirmation.
TEST(CharacterReloadTests, aSecondRequestDuringASwitchIsDropped) {
    CoordinatorHarness h;
    h.startWith(Session::active, {std::make_shared<BindingSurface>("menu", h.journal)});
    auto first = h.spawn(h.coordinator->reloadCharacter(wren, AnalyticsInteractionSource::settings));
    auto second = h.spawn(h.coordinator->reloadCharacter(otto, AnalyticsInteractionSource::settings));
    EXPECT_TRUE(second.isDone());
    EXPECT_FALSE(first.isDone());
    EXPECT_EQ(h.coordinator->reloadingCharacter()->id, "wren");

    EXPECT_TRUE(h.fetchStarted("wren"));
    h.fetched();
    answer(h, Renderer::confirms, wren);
    EXPECT_TRUE(first.isDone());
    EXPECT_EQ(h.store().selectedCharacter()->id, "wren");
    // Had the request for otto been kept for later, the selection or this count would show it once
    // the first switch ended.
    EXPECT_EQ(h.callsNamed("character_switch").size(), 1u);
}

// A resume that arrives while a switch is running is only noted. The switch must first fail on the
// suspended session and end; the noted resume then runs, once.
TEST(CharacterReloadTests, aResumeDuringASwitchRunsOnceTheSwitchHasEnded) {
    CoordinatorHarness h;
    // Long enough for the lock and the unlock to fall inside the fetch: one second passes before
    // the resume and four more after it, which makes up the five.
    h.fetchDelay = 5s;
    h.startWith(Session::active, {std::make_shared<BindingSurface>("menu", h.journal),
                                  std::make_shared<SuspendingSurface>("lock", h.journal)});
    auto reload = h.spawn(h.coordinator->reloadCharacter(wren, AnalyticsInteractionSource::settings));
    // The screen locks and unlocks while the new conversation is built: once
    // the old one's shutdown, which may end off the main executor, is over.
    ASSERT_TRUE(h.fetchStarted("wren"));
    h.spawn(h.coordinator->suspendSession());
    h.advance(1s);
    auto resume = h.spawn(h.coordinator->resumeSession());
    // The call returns at once, having set the request flag; the session is still suspended.
    EXPECT_TRUE(resume.isDone());
    EXPECT_TRUE(h.coordinator->resumeRequestedDuringReload());
    EXPECT_TRUE(h.coordinator->isSessionSuspended());
    // Drops what the switch's start and the suspension wrote, so the last comparison covers only
    // what follows.
    h.journal.take();

    // The suspended session fails the switch, which then resumes it once.
    bool resumedWhileReloading = false;
    // The states at the end cannot show the order in which they were reached, so each notification
    // is checked for a session already resumed while the switch still runs.
    h.observe([&] {
        if (!h.coordinator->isSessionSuspended() && h.coordinator->isReloadingCharacter()) resumedWhileReloading = true;
    });
    h.advance(4s);  // the switch's conversation: stale now
    EXPECT_TRUE(reload.isDone());
    EXPECT_FALSE(h.coordinator->resumeRequestedDuringReload());
    EXPECT_FALSE(h.coordinator->isSessionSuspended());
    h.fetched();    // the resume's binding
    h.advance(1s);  // the lock's resume
    EXPECT_FALSE(resumedWhileReloading);
    // One bind and one lock resume show that the noted request ran a single time. The binding is
    // to wren, not ivy: a switch that fails on a suspended session does not restore the previous
    // character.
    EXPECT_EQ(h.journal.take(), (Lines{"menu bind wren", "lock resume", "lock resumed"}));
}

}  // namespace
