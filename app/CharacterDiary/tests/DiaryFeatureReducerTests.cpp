/*
 * Drives DiaryFeature through a store whose client calls wait until the test answers them. A test
 * sends a view action, runs the effects until idle, resumes or fails the waiting call, and then
 * receives the action that the effect sends back; the closures write the state changes expected at
 * each step. Time comes from a fixed current date and from clocks that move only when advanced.
 * The last tests cover effects that replace each other and a store whose executors are stepped by
 * hand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CharacterDiary/DiaryFeature.h"
#include "Core/FeatureStore/testing/TestStore.h"
#include "DiaryTestSupport.h"
#include "ScriptedDiaryClient.h"

namespace lumora::characterdiary {
namespace diaryfeaturereducertests {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::entry;
using Feature = DiaryFeature;
using State = Feature::State;
using View = Feature::View;
using LoadPhase = Feature::LoadPhase;
using HistoryLoadPhase = Feature::HistoryLoadPhase;
using TestStore = core::testing::TestStore<Feature>;
using Access = DiaryEntry::Access;
using Presentation = core::PresentationAction<Feature::AlertAction>;

const CharacterIdentity ivy{"char-ivy", "Ivy"};
// Monday weeks in UTC; "now" is Thursday 2024-03-14, noon.
const DiaryCalendar utc("UTC", "en_US", Weekday::monday);
// The current time is in the middle of a day so that a test can pick a moment that is later and
// yet still today. The dates below are starts of days, the form in which the state keeps a
// selected date or a week.
const DiaryTime noon = at("2024-03-14T12:00:00Z");
const DiaryTime today = at("2024-03-14T00:00:00Z");
const DiaryTime thisWeek = at("2024-03-11T00:00:00Z");
const DiaryTime lastWeek = at("2024-03-04T00:00:00Z");
const DiaryTime twoWeeksAgo = at("2024-02-26T00:00:00Z");

// The default stats give 20 and 2 as the first two numbers of the tracked DiaryUpdated event,
// unless a test passes others.
DiarySnapshot diary(std::vector<DiaryEntry> entries, std::optional<DiaryStats> stats = DiaryStats{20, 2}) {
    return DiarySnapshot(std::move(entries), stats, "thinking of you");
}

// Locked on the 13th and the 6th, read on the 10th; the oldest loaded entry is in last week.
DiarySnapshot threeEntries() {
    return diary({entry("e13", "2024-03-13T09:00:00Z", Access::locked, DiaryEmotion::love),
                  entry("e10", "2024-03-10T09:00:00Z", Access::revealed, DiaryEmotion::shy),
                  entry("e06", "2024-03-06T09:00:00Z", Access::locked, DiaryEmotion::cry)});
}

// Wraps the event in the DiaryAnalytics type so that it can be compared with the recorded list.
DiaryAnalytics opened(std::string id, std::optional<DiaryEmotion> mood, bool isRevealed) {
    return DiaryEntryOpened{std::move(id), mood, isRevealed};
}

// Matches an action by its case alone and ignores its payload; the payload shows up only through
// the state change expected with it.
template <class Case>
auto is() {
    return [](const Feature::Action& action) { return std::holds_alternative<Case>(action); };
}

// Sets up one feature with its scripted client and its current time. The helpers below carry out
// the steps that many tests share, including their expectations, so a test can start from a loaded
// diary.
class Fixture {
public:
    explicit Fixture(DiaryRevealPolicy policy = DiaryRevealPolicy::standard(),
                     std::shared_ptr<concurrencykit::Clock> clock = nullptr)
        : store(State(ivy), Feature{}, dependencies(std::move(policy), std::move(clock))) {}
    // The subscriptions end with the window; every other call must have been answered.
    ~Fixture() {
        // This body runs before the members are destroyed, so the streams end while the store
        // still exists. An open stream would leave the subscription effect running.
        for (const auto& producer : *client.subscriptions) producer.finish();
    }

    Feature::Dependencies dependencies(DiaryRevealPolicy policy, std::shared_ptr<concurrencykit::Clock> clock) {
        Feature::Dependencies d;
        d.diaryClient = client.client();
        // The lambda holds its own reference to the shared time and reads it at each call, so it
        // does not depend on the fixture's address.
        d.date = [now = now] { return *now; };
        d.calendar = utc;
        // With a null clock the reveal wait follows store.advance; with a clock passed in, it
        // follows that clock instead.
        d.clock = std::move(clock);
        d.revealPolicy = std::move(policy);
        return d;
    }

    DiaryContent contentOf(const DiarySnapshot& snapshot) const { return DiaryContent(snapshot, *now, utc); }

    // The view starts and the first load delivers `snapshot`.
    void loadWith(const DiarySnapshot& snapshot) {
        // No state change is expected here, because a fresh state already counts as loading.
        store.send(Feature::view(View::Task{}));
        store.runUntilIdle();
        // A failed ASSERT leaves only this helper and not the calling test, which then goes on
        // with a diary that was not loaded.
        ASSERT_EQ(client.loads->waiting.size(), 1u);
        EXPECT_EQ(client.loads->waiting.front().argument, ivy.id);
        client.loads->take().reply.resume(snapshot);
        store.receive(is<Feature::LoadSucceeded>(), [&](State& s) {
            s.content = contentOf(snapshot);
            s.selectedDate = today;
            s.loadPhase = LoadPhase::loaded;
        });
        // Drops the event tracked by the load, so that a test sees just the events caused by its
        // own actions.
        client.tracked->clear();
    }
    // Goes to the newest subscription, since a renewed one replaces those before it.
    void publish(const DiarySnapshot& snapshot) { client.subscriptions->back().yield(snapshot); }

    // A reveal that opens the locked entry `id` and waits for its detail view.
    void openToReveal(const std::string& id, DiaryLayout layout, concurrencykit::Clock::Duration delay) {
        // Copies the entry before the action is sent. The id must belong to an entry in the loaded
        // content, as the result of find is dereferenced unchecked.
        const DiaryEntry locked = *store.state().content->entries().find(id);
        store.send(Feature::view(View::RevealButtonTapped{id, layout}), [&](State& s) {
            s.presentedEntry = locked;
            s.revealOnAppear = Feature::RevealOnAppear{id, delay};
        });
    }
    // The reset alert is asked for and confirmed; the reset call waits.
    void confirmReset() {
            store.send(Feature::view(View::ResetMemoryButtonTapped{}),
                   [](State& s) { s.alert = Feature::resetConfirmation(ivy); });
        // Closing the alert and marking the reset as running happen in the same action, before the
        // server has answered.
        store.send(Feature::AlertPresented{Presentation::pressed(Feature::AlertAction::confirmReset)}, [](State& s) {
            s.alert = std::nullopt;
            s.isResetting = true;
        });
    }

    // Computes the expected content through upsert, so that the derived days and weeks change
    // along with the entry. Call it while the store still holds the content from before the reveal
    // or an equal one.
    DiaryContent revealed(const std::string& id) const {
        DiaryEntry copy = *store.state().content->entries().find(id);
        copy.access = Access::revealed;
        return store.state().content->upsert(copy, *now);
    }
    // Lets the effect reach the client first; before that no call would be waiting. Resuming
    // without a value stands for success, and no action is expected in return.
    void answerMarkRead(const std::string& id) {
        store.runUntilIdle();
        ASSERT_EQ(client.markReads->waiting.size(), 1u);
        EXPECT_EQ(client.markReads->waiting.front().argument, id);
        client.markReads->take().reply.resume();
    }

    // The order of these three members matters: the store's initializer calls dependencies(),
    // which reads the client and the time, so both must be constructed first. In reverse order,
    // the store is destroyed before them.
    testing::ScriptedDiaryClient client;
    std::shared_ptr<DiaryTime> now = std::make_shared<DiaryTime>(noon);
    TestStore store;
};

TEST(DiaryFeatureReducerTests, TheFirstLoadSelectsTodayTracksTheDiaryAndThenFollowsPublishedSnapshots) {
    Fixture f;
    f.store.send(Feature::view(View::Task{}));
    f.store.runUntilIdle();
    // Published before the first load has finished: dropped, the load's own result follows.
    f.publish(diary({entry("early", "2024-03-12T09:00:00Z")}));
    // The action arrives but changes nothing: the content stays absent until the load itself has
    // answered.
    f.store.receive(is<Feature::SnapshotUpdated>());
    f.client.loads->take().reply.resume(threeEntries());
    f.store.receive(is<Feature::LoadSucceeded>(), [&](State& s) {
        s.content = f.contentOf(threeEntries());
        s.selectedDate = today;
        s.loadPhase = LoadPhase::loaded;
    });
    // 20 and 2 come from the stats, the next 2 counts the locked entries e13 and e06, and 3 is the
    // number of entries.
    EXPECT_EQ(*f.client.tracked, (std::vector<DiaryAnalytics>{DiaryUpdated{20, 2, 2, 3}}));

    auto grown = threeEntries();
    grown.entries.upsert(entry("e01", "2024-03-01T09:00:00Z"));
    f.publish(grown);
    f.store.receive(is<Feature::SnapshotUpdated>(), [&](State& s) { s.content = f.contentOf(grown); });
    // Still the single event from the first load: a published snapshot updates the content without
    // tracking the diary again.
    EXPECT_EQ(f.client.tracked->size(), 1u);
}

TEST(DiaryFeatureReducerTests, TheDiaryUpdatedEventCountsWhatTheContentShows) {
    DiarySnapshot withSummary = threeEntries();
    // The summary's count of 7 takes precedence over the 2 locked entries in the list.
    withSummary.summaryStatus = DiaryStatus{7, DiaryEmotion::wow};
    // The expected numbers are days, streak, unread and entries. Missing stats or a missing streak
    // count as 0. In the last row the shown entry is already revealed and the locked one is dated
    // tomorrow: it adds 1 to the unread count but is left out of the entry count.
    const struct {
        const char* name;
        DiarySnapshot snapshot;
        DiaryUpdated expected;
    } cases[] = {
        {"no stats", diary({entry("a", "2024-03-13T09:00:00Z")}, std::nullopt), {0, 0, 1, 1}},
        {"stats without a streak", diary({entry("a", "2024-03-13T09:00:00Z")}, DiaryStats{9, std::nullopt}), {9, 0, 1, 1}},
        {"the summary's unread count", withSummary, {20, 2, 7, 3}},
        {"a future entry is not shown",
         diary({entry("a", "2024-03-13T09:00:00Z", Access::revealed), entry("later", "2024-03-15T09:00:00Z")}),
         {20, 2, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.store.send(Feature::view(View::Task{}));
        f.store.runUntilIdle();
        f.client.loads->take().reply.resume(c.snapshot);
        f.store.receive(is<Feature::LoadSucceeded>(), [&](State& s) {
            s.content = f.contentOf(c.snapshot);
            s.selectedDate = today;
            s.loadPhase = LoadPhase::loaded;
        });
        EXPECT_EQ(*f.client.tracked, (std::vector<DiaryAnalytics>{c.expected}));
    }
}

TEST(DiaryFeatureReducerTests, ACalendarDaySelectsItsStartOnlyWhenItIsNotInTheFutureAndHasEntriesOrIsToday) {
    // The decision is made by day. 23:30 today lies after the current noon but is accepted, and
    // 15:00 on the 10th is stored as midnight of that day. The 12th is in the past but has no
    // entries, so the selection stays on today.
    const struct {
        const char* name;
        DiaryTime picked;
        std::optional<DiaryTime> selected;  // absent: unchanged (today)
    } cases[] = {
        {"later today", at("2024-03-14T23:30:00Z"), today},
        {"tomorrow", at("2024-03-15T08:00:00Z"), std::nullopt},
        {"a past day without entries", at("2024-03-12T15:00:00Z"), std::nullopt},
        {"a past day with entries", at("2024-03-10T15:00:00Z"), at("2024-03-10T00:00:00Z")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.loadWith(threeEntries());
        f.store.send(Feature::view(View::CalendarDateSelected{c.picked}), [&](State& s) {
            if (c.selected) s.selectedDate = *c.selected;
        });
    }
}

// What decides is whether the selected day lost its entries through the new snapshot. If it did,
// the selection moves to the newest day that still has some, or to today when there is none.
TEST(DiaryFeatureReducerTests, ANewSnapshotKeepsASelectionWhileItsDayIsShownAndKeepsItsEntries) {
    const DiaryTime tenth = at("2024-03-10T00:00:00Z");
    const struct {
        const char* name;
        DiaryTime picked;
        DiarySnapshot next;
        DiaryTime selected;
    } cases[] = {
        {"the day still has entries", tenth, threeEntries(), tenth},
        {"its entries are gone: the newest day with entries",
         tenth, diary({entry("e13", "2024-03-13T09:00:00Z"), entry("e06", "2024-03-06T09:00:00Z")}),
         at("2024-03-13T00:00:00Z")},
        {"its entries are gone and the diary is empty: today", tenth, diary({}), today},
        // Today had no entries, so losing none keeps it.
        {"today without entries stays", today, diary({entry("e12", "2024-03-12T09:00:00Z")}), today},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.loadWith(threeEntries());
        // The picked dates are already starts of days, so the expected selection equals the picked
        // value.
        f.store.send(Feature::view(View::CalendarDateSelected{c.picked}), [&](State& s) { s.selectedDate = c.picked; });
        f.publish(c.next);
        f.store.receive(is<Feature::SnapshotUpdated>(), [&](State& s) {
            s.content = f.contentOf(c.next);
            s.selectedDate = c.selected;
        });
    }
}

TEST(DiaryFeatureReducerTests, AWeekComingIntoViewAsksForOlderEntriesOnlyWhenItHoldsOrPrecedesTheOldest) {
    {
        SCOPED_TRACE("before the first load");
        Fixture f;
        f.store.send(Feature::view(View::Task{}));
        f.store.send(Feature::view(View::CalendarWeekAppeared{lastWeek}));
        f.store.runUntilIdle();
        // While nothing is loaded there is no oldest entry to compare with, so even a week that
        // would qualify later makes no request.
        EXPECT_TRUE(f.client.olderLoads->waiting.empty());
        // Answers the load that is still open, because the fixture expects no unanswered call at
        // its end.
        f.client.loads->take().reply.resumeThrowing(std::runtime_error("offline"));
        f.store.receive(is<Feature::LoadFailed>(), [](State& s) { s.loadPhase = LoadPhase::failed; });
    }
    // The oldest entry is from the 6th, in the week that starts on Monday the 4th. The 5th lies in
    // that same week but is a Tuesday, so it matches no week and fetches nothing.
    const struct {
        const char* name;
        DiaryTime week;
        bool fetches;
    } cases[] = {
        {"a date that is no week's", at("2024-03-05T00:00:00Z"), false},
        {"the week after the oldest entry's", thisWeek, false},
        {"the week of the oldest entry", lastWeek, true},
        {"an earlier week", twoWeeksAgo, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.loadWith(threeEntries());
        f.store.send(Feature::view(View::CalendarWeekAppeared{c.week}), [&](State& s) {
            // The phase remembers which week is being fetched; that is how the repeated action
            // below is recognised as the same request.
            if (c.fetches) s.historyLoadPhase = HistoryLoadPhase::loading(c.week);
        });
        // The same week again while it loads asks for nothing more.
        f.store.send(Feature::view(View::CalendarWeekAppeared{c.week}));
        f.store.runUntilIdle();
        ASSERT_EQ(f.client.olderLoads->waiting.size(), c.fetches ? 1u : 0u);
        if (!c.fetches) continue;
        EXPECT_EQ(f.client.olderLoads->waiting.front().argument, ivy.id);
        // The client is asked with the start of the week that appeared and not with the date of
        // the oldest entry.
        EXPECT_EQ(f.client.olderLoads->waiting.front().date, c.week);
        f.client.olderLoads->take().reply.resume();
        // The reply carries no entries, so only the phase changes here.
        f.store.receive(is<Feature::HistoryLoadSucceeded>(), [](State& s) { s.historyLoadPhase = HistoryLoadPhase::idle(); });
    }
}

TEST(DiaryFeatureReducerTests, AFailedOlderPageIsShownOnlyWhenNothingIsLoadedAndCanBeRetried) {
    Fixture f;
    // An empty diary has no oldest entry, and the current week may then ask for older ones.
    f.loadWith(diary({}));
    f.store.send(Feature::view(View::CalendarWeekAppeared{thisWeek}),
                 [](State& s) { s.historyLoadPhase = HistoryLoadPhase::loading(thisWeek); });
    f.store.runUntilIdle();
    f.client.olderLoads->take().reply.resumeThrowing(std::runtime_error("offline"));
    // The failed phase keeps the week, since the retry action carries none and has to take it from
    // the state.
    f.store.receive(is<Feature::HistoryLoadFailed>(),
                    [](State& s) { s.historyLoadPhase = HistoryLoadPhase::failed(thisWeek); });
    f.store.send(Feature::view(View::HistoryRetryButtonTapped{}),
                 [](State& s) { s.historyLoadPhase = HistoryLoadPhase::loading(thisWeek); });
    // A result for a week no longer awaited changes nothing.
    f.store.send(Feature::HistoryLoadSucceeded{lastWeek});
    // Both stale results name last week while this week is awaited, so the phase must remain
    // loading.
    f.store.send(Feature::HistoryLoadFailed{lastWeek});
    f.store.runUntilIdle();
    f.client.olderLoads->take().reply.resume();
    f.store.receive(is<Feature::HistoryLoadSucceeded>(), [](State& s) { s.historyLoadPhase = HistoryLoadPhase::idle(); });
    // Retrying in any other phase does nothing.
    f.store.send(Feature::view(View::HistoryRetryButtonTapped{}));

    Fixture g;
    g.loadWith(threeEntries());
    g.store.send(Feature::view(View::CalendarWeekAppeared{lastWeek}),
                 [](State& s) { s.historyLoadPhase = HistoryLoadPhase::loading(lastWeek); });
    g.store.runUntilIdle();
    g.client.olderLoads->take().reply.resumeThrowing(std::runtime_error("offline"));
    // With entries shown the failure stays quiet; the week asks again when it comes back.
    g.store.receive(is<Feature::HistoryLoadFailed>(), [](State& s) { s.historyLoadPhase = HistoryLoadPhase::idle(); });
}

TEST(DiaryFeatureReducerTests, RevealingInTheRegularLayoutRevealsAtOnceAndTellsTheServer) {
    Fixture f;
    f.loadWith(threeEntries());
    // The content changes with the tap itself; the call to the server is still to come and does
    // not hold up the reveal.
    f.store.send(Feature::view(View::RevealButtonTapped{"e13", DiaryLayout::regular}),
                 [&](State& s) { s.content = f.revealed("e13"); });
    f.answerMarkRead("e13");
    // The entry was revealed in place and not opened, so no opening is tracked.
    EXPECT_TRUE(f.client.tracked->empty());
    // Revealed now: another press does nothing, nor does an unknown id.
    f.store.send(Feature::view(View::RevealButtonTapped{"e13", DiaryLayout::regular}));
    f.store.send(Feature::view(View::RevealButtonTapped{"nope", DiaryLayout::compact}));
    f.store.runUntilIdle();
    EXPECT_TRUE(f.client.markReads->waiting.empty());
}

TEST(DiaryFeatureReducerTests, RevealingInTheCompactLayoutOpensTheEntryAndRevealsItAfterItsDetailAppeared) {
    Fixture f;
    f.loadWith(threeEntries());
    f.openToReveal("e06", DiaryLayout::compact, 1s);
    // The opening is tracked at the tap, with the entry still counted as not revealed.
    EXPECT_EQ(*f.client.tracked, (std::vector<DiaryAnalytics>{opened("e06", DiaryEmotion::cry, false)}));
    // Time that passes before the detail view appears does not count: the wait starts with
    // EntryAppeared below.
    f.store.advance(5s);
    EXPECT_TRUE(f.client.markReads->waiting.empty());

    f.store.send(Feature::view(View::EntryAppeared{}));
    // 999 ms leaves the one-second wait unfinished, and the single millisecond that follows
    // completes it. Together they pin the delay exactly.
    f.store.advance(999ms);
    EXPECT_EQ(f.store.waitingActions(), 0u);
    f.store.advance(1ms);
    f.store.receive(is<Feature::RevealDelayElapsed>(), [&](State& s) {
        s.revealOnAppear = std::nullopt;
        s.content = f.revealed("e06");
    });
    f.answerMarkRead("e06");
    // The presented entry is not rewritten: its views read the content.
    EXPECT_EQ((*f.store.state().presentedEntry)->access, Access::locked);
    // The pending reveal was already cleared when the delay elapsed, so dismissing only has to
    // remove the presented entry.
    f.store.send(Feature::view(View::EntryDismissed{}), [](State& s) { s.presentedEntry = std::nullopt; });
}

TEST(DiaryFeatureReducerTests, RevealingFromAnOpenEntryRevealsAtOnceAndTracksOnlyAnotherEntry) {
    Fixture f;
    f.loadWith(threeEntries());
    const DiaryEntry e13 = *f.store.state().content->entries().find("e13");
    f.store.send(Feature::view(View::EntryTapped{"e13"}), [&](State& s) { s.presentedEntry = e13; });
    // The compact layout would normally open the entry and wait, but an entry is already open, so
    // the reveal is immediate.
    f.store.send(Feature::view(View::RevealButtonTapped{"e13", DiaryLayout::compact}),
                 [&](State& s) { s.content = f.revealed("e13"); });
    f.answerMarkRead("e13");
    // A different entry from the one presented: it is revealed and tracked as an opening, while
    // the presented entry stays e13.
    f.store.send(Feature::view(View::RevealButtonTapped{"e06", DiaryLayout::compact}),
                 [&](State& s) { s.content = f.revealed("e06"); });
    f.answerMarkRead("e06");
    // e13 appears once, from the tap, and its reveal adds nothing. Both events say false because
    // they describe the entry as it was before its reveal.
    EXPECT_EQ(*f.client.tracked, (std::vector<DiaryAnalytics>{opened("e13", DiaryEmotion::love, false),
                                                               opened("e06", DiaryEmotion::cry, false)}));
}

TEST(DiaryFeatureReducerTests, TappingAndPagingTrackOpeningsButNeverReveal) {
    Fixture f;
    f.loadWith(threeEntries());
    const DiaryEntry e10 = *f.store.state().content->entries().find("e10");
    f.store.send(Feature::view(View::EntryTapped{"e10"}), [&](State& s) { s.presentedEntry = e10; });
    f.store.send(Feature::view(View::EntryPaged{"e13"}));
    f.store.send(Feature::view(View::EntryPaged{"e10"}));
    f.store.send(Feature::view(View::EntryTapped{"nope"}));
    f.store.send(Feature::view(View::EntryPaged{"nope"}));
    // The two events are the tap on e10 and the later paging back to it. Paging to the locked e13
    // tracks nothing, and neither do the unknown ids.
    EXPECT_EQ(*f.client.tracked, (std::vector<DiaryAnalytics>{opened("e10", DiaryEmotion::shy, true),
                                                               opened("e10", DiaryEmotion::shy, true)}));
    // Nothing pending: an appearing detail view starts no wait.
    f.store.send(Feature::view(View::EntryAppeared{}));
    EXPECT_EQ(f.store.runningEffects(), 1u);  // the update subscription
}

TEST(DiaryFeatureReducerTests, DismissingTheEntryDuringTheRevealWaitCancelsIt) {
    Fixture f;
    f.loadWith(threeEntries());
    f.openToReveal("e13", DiaryLayout::compact, 1s);
    f.client.tracked->clear();
    f.store.send(Feature::view(View::EntryAppeared{}));
    // Half of the one-second wait has passed, so the dismissal hits a timer that is really
    // running.
    f.store.advance(500ms);
    f.store.send(Feature::view(View::EntryDismissed{}), [](State& s) {
        s.presentedEntry = std::nullopt;
        s.revealOnAppear = std::nullopt;
    });
    f.store.advance(5s);
    EXPECT_EQ(f.store.waitingActions(), 0u);
    EXPECT_EQ(f.store.state().content->entries().find("e13")->access, Access::locked);
    EXPECT_TRUE(f.client.markReads->waiting.empty());
    // The timer itself is gone as well. Ignoring its action later would satisfy the checks above
    // but not this one.
    EXPECT_EQ(f.store.clock()->pendingTimers(), 0u);
}

TEST(DiaryFeatureReducerTests, TheRevealWaitRunsOnTheClockDependency) {
    auto clock = std::make_shared<concurrencykit::TestClock>();
    // This policy ignores the layout, so even the regular layout used below opens the entry and
    // waits. Its 300 ms differ from the standard second, which shows that the delay comes from the
    // policy.
    Fixture f(DiaryRevealPolicy{[](DiaryLayout) { return DiaryEntry::RevealAction::openAndReveal(300ms); }}, clock);
    f.loadWith(threeEntries());
    f.openToReveal("e13", DiaryLayout::regular, 300ms);
    f.store.send(Feature::view(View::EntryAppeared{}));
    // Ten seconds on the store's own clock do nothing, as the wait belongs to the clock that was
    // passed in.
    f.store.advance(10s);
    EXPECT_EQ(f.store.waitingActions(), 0u);
    clock->advance(300ms);
    f.store.receive(is<Feature::RevealDelayElapsed>(), [&](State& s) {
        s.revealOnAppear = std::nullopt;
        s.content = f.revealed("e13");
    });
    f.answerMarkRead("e13");
}

TEST(DiaryFeatureReducerTests, AFailingMarkReadSendsNothingAndTheEntryStaysRevealed) {
    Fixture f;
    f.loadWith(threeEntries());
    f.store.send(Feature::view(View::RevealButtonTapped{"e13", DiaryLayout::regular}),
                 [&](State& s) { s.content = f.revealed("e13"); });
    f.store.runUntilIdle();
    f.client.markReads->take().reply.resumeThrowing(std::runtime_error("offline"));
    // Gives the failure time to travel through the effect; checking at once could miss an action
    // that is still on its way.
    f.store.runUntilIdle();
    EXPECT_EQ(f.store.waitingActions(), 0u);
    EXPECT_FALSE(f.store.state().alert->has_value());
    // The reveal is not rolled back when the server call fails.
    EXPECT_EQ(f.store.state().content->entries().find("e13")->access, Access::revealed);
}

TEST(DiaryFeatureReducerTests, AConfirmedResetEmptiesTheDiaryDropsTheOpenEntryAndReloads) {
    Fixture f;
    f.loadWith(threeEntries());
    // Opens an entry and starts its reveal wait on purpose, so that the reset has something
    // pending to cancel.
    f.openToReveal("e13", DiaryLayout::compact, 1s);
    f.store.send(Feature::view(View::EntryAppeared{}));
    f.confirmReset();
    // A second confirmation while it runs starts nothing.
    f.store.send(Feature::AlertPresented{Presentation::pressed(Feature::AlertAction::confirmReset)});
    f.store.runUntilIdle();
    // One call for two confirmations: the second arrived while isResetting was set.
    ASSERT_EQ(f.client.resets->waiting.size(), 1u);
    EXPECT_EQ(f.client.resets->waiting.front().argument, ivy.id);
    f.client.resets->take().reply.resume();
    f.store.receive(is<Feature::ResetSucceeded>(), [&](State& s) {
        s.isResetting = false;
        // The content is built from an empty snapshot and is not simply removed, so today keeps
        // its page and its place in the calendar.
        s.content = f.contentOf(DiarySnapshot());
        s.selectedDate = today;
        s.presentedEntry = std::nullopt;
        s.revealOnAppear = std::nullopt;
        // The reducer goes straight back to loading, and the load answered further down was
        // started by this action.
        s.loadPhase = LoadPhase::loading;
    });
    // The reveal wait went with the entry; the subscription stays.
    f.store.advance(5s);
    EXPECT_EQ(f.store.waitingActions(), 0u);
    EXPECT_EQ(f.client.liveSubscriptions(), 1);
    f.client.loads->take().reply.resume(diary({}));
    // The answer has no entries either, but it brings stats and a thought, so the content still
    // changes. The selection is already today and needs no update.
    f.store.receive(is<Feature::LoadSucceeded>(), [&](State& s) {
        s.content = f.contentOf(diary({}));
        s.loadPhase = LoadPhase::loaded;
    });
}

TEST(DiaryFeatureReducerTests, AFailedResetShowsTheErrorAndLeavesTheDiary) {
    Fixture f;
    f.loadWith(threeEntries());
    f.store.send(Feature::view(View::ResetMemoryButtonTapped{}),
                 [](State& s) { s.alert = Feature::resetConfirmation(ivy); });
    // Dismissing asks nothing of the server.
    f.store.send(Feature::AlertPresented{Presentation::dismiss()}, [](State& s) { s.alert = std::nullopt; });
    f.confirmReset();
    f.store.runUntilIdle();
    // The alert was shown twice but only the confirmation led to a call; the dismissed one left
    // none behind.
    ASSERT_EQ(f.client.resets->waiting.size(), 1u);
    f.client.resets->take().reply.resumeThrowing(std::runtime_error("server error"));
    // Neither content nor selection is touched: the diary stays as it was and an error alert takes
    // the place of the confirmation.
    f.store.receive(is<Feature::ResetFailed>(), [](State& s) {
        s.isResetting = false;
        s.alert = Feature::resetError();
    });
    EXPECT_EQ(f.store.waitingActions(), 0u);
    f.store.send(Feature::AlertPresented{Presentation::dismiss()}, [](State& s) { s.alert = std::nullopt; });
}

// The effects' identifiers: a newer request replaces the running one, and
// the replaced one sends nothing.
TEST(DiaryFeatureReducerTests, TwoStartsLeaveOneLoadAndOneSubscription) {
    Fixture f;
    f.store.send(Feature::view(View::Task{}));
    f.store.send(Feature::view(View::Task{}));
    f.store.runUntilIdle();
    // The replaced load counts as cancelled although it is absent from the waiting calls below.
    EXPECT_EQ(f.client.loads->cancelled, 1);
    EXPECT_EQ(f.client.liveSubscriptions(), 1);
    // The first was replaced before it started: it never asked.
    ASSERT_EQ(f.client.loads->waiting.size(), 1u);
    f.client.loads->take().reply.resume(threeEntries());
    f.store.receive(is<Feature::LoadSucceeded>(), [&](State& s) {
        s.content = f.contentOf(threeEntries());
        s.selectedDate = today;
        s.loadPhase = LoadPhase::loaded;
    });
    // Loaded: a new start only renews the subscription.
    f.store.send(Feature::view(View::Task{}));
    f.store.runUntilIdle();
    EXPECT_EQ(f.client.liveSubscriptions(), 1);
    // No second load was started, since the phase was already loaded when the view started again.
    EXPECT_TRUE(f.client.loads->waiting.empty());
    auto grown = threeEntries();
    grown.entries.upsert(entry("e12", "2024-03-12T09:00:00Z"));
    f.publish(grown);
    f.store.receive(is<Feature::SnapshotUpdated>(), [&](State& s) { s.content = f.contentOf(grown); });
    EXPECT_EQ(f.store.waitingActions(), 0u);
}

// On a store whose main thread lags behind, the subscription takes the next
// snapshot only once the reducer has the last one: what was published
// meanwhile collapses into the newest.
TEST(DiaryFeatureReducerTests, ABusyMainThreadGetsOnlyTheNewestOfTheSnapshotsPublishedMeanwhile) {
    testing::ScriptedDiaryClient client;
    // Two hand-stepped executors separate the effects from the main thread, so the test decides
    // when each side makes progress.
    auto main = std::make_shared<concurrencykit::ManualExecutor>("main");
    auto effects = std::make_shared<concurrencykit::ManualExecutor>("effects");
    Feature::Dependencies d;
    d.diaryClient = client.client();
    d.date = [] { return noon; };
    d.calendar = utc;
    // Starting in the loaded phase keeps the load out of this test, and with it a call that would
    // need an answer.
    State loaded(ivy);
    loaded.loadPhase = LoadPhase::loaded;
    // Declared outside the block because the observer writes to it by reference and must not
    // outlive it.
    std::vector<std::size_t> shown;
    {
        core::Store<Feature> store(std::move(loaded), Feature{}, std::move(d), core::StoreOptions{main, effects, nullptr});
        // Records the number of entries at every content change, which tells the three snapshots
        // apart by their sizes 1, 2 and 3.
        store.state().content.observe([&] { shown.push_back(store.state().content->entries().size()); });
        store.send(Feature::view(View::Task{}));  // loaded: it only subscribes
        effects->runUntilIdle();
        ASSERT_EQ(client.subscriptions->size(), 1u);
        const auto producer = client.subscriptions->back();
        producer.yield(diary({entry("a", "2024-03-13T09:00:00Z")}));
        effects->runUntilIdle();  // taken, on its way to the main thread
        // The first snapshot has not reached the reducer yet, so the subscription is not asking
        // for another. This one is overtaken by the next before it is taken.
        producer.yield(diary({entry("a", "2024-03-13T09:00:00Z"), entry("b", "2024-03-12T09:00:00Z")}));
        producer.yield(diary({entry("a", "2024-03-13T09:00:00Z"), entry("b", "2024-03-12T09:00:00Z"),
                              entry("c", "2024-03-11T09:00:00Z")}));
        effects->runUntilIdle();
        // Just the first snapshot is queued for the main thread; the later two wait on the
        // stream's side.
        EXPECT_EQ(main->pendingJobs(), 1u);
        // The order of these three runs matters: main applies the first snapshot, effects then
        // resumes the subscription, which takes the newest one, and main applies that.
        main->runUntilIdle();
        effects->runUntilIdle();
        main->runUntilIdle();
        // The snapshot with two entries never shows up: the content goes from 1 entry directly to
        // 3.
        EXPECT_EQ(shown, (std::vector<std::size_t>{1, 3}));
        // Ending the stream lets the subscription effect finish, which the count of running
        // effects confirms after both executors have run.
        producer.finish();
        effects->runUntilIdle();
        main->runUntilIdle();
        EXPECT_EQ(store.runningEffects(), 0u);
    }
    // Runs whatever the store's destruction may have left on the executors while both still exist.
    effects->runUntilIdle();
    main->runUntilIdle();
}

TEST(DiaryFeatureReducerTests, ARetryReplacesTheRunningLoadAndOnlyItsResultArrives) {
    Fixture f;
    f.store.send(Feature::view(View::Task{}));
    f.store.runUntilIdle();
    // The phase is already loading, so the retry changes no state; its only effect is to replace
    // the running call.
    f.store.send(Feature::view(View::RetryButtonTapped{}));
    f.store.runUntilIdle();
    EXPECT_EQ(f.client.loads->cancelled, 1);
    // The first load had already reached the client, so its entry remains in the list after the
    // cancellation. The retry's call is therefore the last one.
    ASSERT_EQ(f.client.loads->waiting.size(), 2u);
    f.client.loads->waiting.back().reply.resumeThrowing(std::runtime_error("offline"));
    // Discards the cancelled call together with the answered one, which was resumed in place and
    // not taken from the list.
    f.client.loads->waiting.clear();
    f.store.receive(is<Feature::LoadFailed>(), [](State& s) { s.loadPhase = LoadPhase::failed; });
    EXPECT_EQ(f.store.waitingActions(), 0u);
    // Failed: a start loads again, the retry kept the subscription.
    EXPECT_EQ(f.client.liveSubscriptions(), 1);
    // From the failed phase a start does change the state, unlike the very first one, which found
    // it loading already.
    f.store.send(Feature::view(View::Task{}), [](State& s) { s.loadPhase = LoadPhase::loading; });
    f.store.runUntilIdle();
    f.client.loads->take().reply.resume(diary({}));
    f.store.receive(is<Feature::LoadSucceeded>(), [&](State& s) {
        s.content = f.contentOf(diary({}));
        s.selectedDate = today;
        s.loadPhase = LoadPhase::loaded;
    });
}

TEST(DiaryFeatureReducerTests, AnotherWeekReplacesTheRunningFetchAndARetryOrResetCancelsIt) {
    Fixture f;
    f.loadWith(threeEntries());
    f.store.send(Feature::view(View::CalendarWeekAppeared{lastWeek}),
                 [](State& s) { s.historyLoadPhase = HistoryLoadPhase::loading(lastWeek); });
    // A different week is not held back by the running fetch: the phase moves to the new week at
    // once and the earlier request is dropped.
    f.store.send(Feature::view(View::CalendarWeekAppeared{twoWeeksAgo}),
                 [](State& s) { s.historyLoadPhase = HistoryLoadPhase::loading(twoWeeksAgo); });
    f.store.runUntilIdle();
    EXPECT_EQ(f.client.olderLoads->cancelled, 1);
    f.client.olderLoads->waiting.back().reply.resume();
    f.client.olderLoads->waiting.clear();
    // A single result arrives, for the later week, and it matches the week in the phase, so the
    // phase returns to idle.
    f.store.receive(is<Feature::HistoryLoadSucceeded>(), [](State& s) { s.historyLoadPhase = HistoryLoadPhase::idle(); });

    f.store.send(Feature::view(View::CalendarWeekAppeared{lastWeek}),
                 [](State& s) { s.historyLoadPhase = HistoryLoadPhase::loading(lastWeek); });
    // Lets this fetch reach the client before the retry, so the cancellation below hits a call
    // that is under way.
    f.store.runUntilIdle();
    // Retrying loads the whole diary again and gives up the older page; the history phase goes to
    // idle here because the cancelled fetch will send no action to do it.
    f.store.send(Feature::view(View::RetryButtonTapped{}), [](State& s) {
        s.loadPhase = LoadPhase::loading;
        s.historyLoadPhase = HistoryLoadPhase::idle();
    });
    f.store.runUntilIdle();
    // The counter runs over the whole test: one from the replaced week and one from the retry.
    EXPECT_EQ(f.client.olderLoads->cancelled, 2);
    EXPECT_EQ(f.store.waitingActions(), 0u);
    f.client.loads->take().reply.resume(threeEntries());
    // The same snapshot gives equal content and today is still selected, so the phase is the only
    // visible change.
    f.store.receive(is<Feature::LoadSucceeded>(), [](State& s) { s.loadPhase = LoadPhase::loaded; });
    f.client.tracked->clear();
}

}  // namespace
}  // namespace diaryfeaturereducertests
}  // namespace lumora::characterdiary
