/*
 * Turns each diary action into a state change and, where work is needed, an effect from
 * diary_effects. reduce() builds one Reduction per action; view actions come wrapped in ViewSent
 * and are passed to the other operator(). Task starts a load and the update stream, LoadSucceeded
 * installs the first snapshot, and streamed snapshots count only while the phase is loaded. A
 * reveal changes the content at once and then tells the client; where the policy opens the entry
 * first, the reveal waits for EntryAppeared and a delay.
 */
#include <algorithm>
#include <utility>

#include "CharacterDiary/DiaryFeature.h"
#include "CharacterDiary/DiaryFeatureEffects.h"

namespace lumora::characterdiary {

namespace {

using Action = DiaryFeature::Action;
using View = DiaryFeature::View;
using State = DiaryFeature::State;
using Dependencies = DiaryFeature::Dependencies;
using HistoryLoadPhase = DiaryFeature::HistoryLoadPhase;
using LoadPhase = DiaryFeature::LoadPhase;
using CancelID = DiaryFeature::CancelID;
using Effect = core::Effect<Action>;
namespace fx = diary_effects;

Effect cancel(CancelID id) { return Effect::cancel(DiaryFeature::effectID(id)); }

// One reduce call: the state, the dependencies and the time read once.
class Reduction {
public:
    // One reading of the time serves the whole action, so today() and the content built here agree
    // even if midnight passes during the call.
    Reduction(State& state, const Dependencies& dependencies)
        : state_(state), dependencies_(dependencies), now_(dependencies.date()) {}

    Effect operator()(const View::Action& action);
    Effect operator()(const Action& action);

private:
    const std::string& characterId() const { return state_.identity.id; }
    // Null for an unknown id. The pointer leads into the current content, so it must not be used
    // after state_.content is assigned; callers copy the entry before going on.
    const DiaryEntry* entry(const std::string& id) const { return state_.content->entries().find(id); }
    // When the calendar gives no start of day, the current time stands in, so callers have a date
    // to compare with.
    DiaryTime today() const { return dependencies_.calendar.startOfDay(now_).value_or(now_); }
    void track(const DiaryAnalytics& event) const {
        // Tracking is optional: calling an empty std::function would throw std::bad_function_call.
        if (dependencies_.diaryClient.track) dependencies_.diaryClient.track(event);
    }
    void trackOpened(const DiaryEntry& entry, bool isRevealed) const {
        track(DiaryEntryOpened{entry.id, entry.emotion, isRevealed});
    }

    Effect revealEntry(DiaryEntry entry);
    void applySnapshot(const DiarySnapshot& snapshot);
    DiaryTime resolveSelectedDate(std::optional<DiaryTime> current, bool hadEntries) const;
    bool shouldLoadOlder(DiaryTime weekDate) const;
    Effect startLoad(bool subscribe);

    State& state_;
    const Dependencies& dependencies_;
    const DiaryTime now_;
};

// Takes a copy, since callers may pass an entry from the very content that is replaced below. The
// entry shows as revealed before the client has answered, and no action takes that back.
Effect Reduction::revealEntry(DiaryEntry entry) {
    entry.access = DiaryEntry::Access::revealed;
    // This upsert returns the updated content instead of changing it in place, so the reveal is
    // lost unless the result is assigned.
    state_.content = state_.content->upsert(entry, now_);
    // The presented entry stays as it is: its views read its current form from the content.
    return fx::markReadEffect(dependencies_, characterId(), entry);
}

void Reduction::applySnapshot(const DiarySnapshot& snapshot) {
    // The selection and whether its day had entries must be read before the content is replaced;
    // afterwards the old entries can no longer be asked for.
    const std::optional<DiaryTime> current = *state_.selectedDate;
    const bool hadEntries = current && !state_.content->entries(*current).empty();
    state_.content = DiaryContent(snapshot, now_, dependencies_.calendar);
    state_.selectedDate = resolveSelectedDate(current, hadEntries);
}

// A selection survives new data while its day is shown and not in the future,
// unless that day had entries and lost them all.
DiaryTime Reduction::resolveSelectedDate(std::optional<DiaryTime> current, bool hadEntries) const {
    const DiaryTime todayStart = today();
    if (!current) return todayStart;
    const DiaryContent& content = *state_.content;
    std::optional<DiaryTime> latest;
    // The map is ordered by day, so its last key is the newest day that has entries.
    if (!content.entriesByDay().empty()) latest = content.entriesByDay().rbegin()->first;
    bool visible = false;
    for (const auto& week : content.weeks()) {
        for (const auto& day : week.days) visible = visible || (day.date == *current && !day.isFuture);
    }
    // If Tuesday was selected with entries and the new data has none for it, the selection moves
    // to the newest day with entries, or to today when there are none. A day that was already
    // empty, such as today, stays selected.
    if (visible && (!hadEntries || !content.entries(*current).empty())) return *current;
    return latest.value_or(todayStart);
}

// Entries are newest first, so the last one is the oldest loaded: older ones
// are wanted for the week holding it and every earlier week.
bool Reduction::shouldLoadOlder(DiaryTime weekDate) const {
    // With the oldest entry on Wednesday 6 March, the week of Monday 4 March asks for more (6 >=
    // 4), while the week of 11 March does not, as everything in it is already loaded.
    const auto& entries = state_.content->entries();
    return entries.empty() || entries.back().date >= weekDate;
}

Effect Reduction::startLoad(bool subscribe) {
    state_.loadPhase = LoadPhase::loading;
    // Going idle makes a late answer for an older week match no request, and the merged cancel
    // stops that request itself.
    state_.historyLoadPhase = HistoryLoadPhase::idle();
    Effect load = Effect::merge({cancel(CancelID::history), fx::loadEffect(dependencies_, characterId())});
    // Retry and reset pass false because the subscription begun by Task is separate from the load
    // and needs no restart.
    if (!subscribe) return load;
    return Effect::merge({std::move(load), fx::updatesEffect(dependencies_, characterId())});
}

Effect Reduction::operator()(const View::Action& action) {
    if (const auto* selected = std::get_if<View::CalendarDateSelected>(&action)) {
        // Any time within a day selects that day's start, the form in which selections are
        // compared with calendar days. Future days are refused, and so are empty ones other than
        // today.
        const auto day = dependencies_.calendar.startOfDay(selected->date);
        if (!day || *day > today()) return Effect::none();
        if (*day != today() && state_.content->entries(*day).empty()) return Effect::none();
        state_.selectedDate = *day;
        return Effect::none();
    }
    if (const auto* appeared = std::get_if<View::CalendarWeekAppeared>(&action)) {
        if (*state_.loadPhase != LoadPhase::loaded) return Effect::none();
        const auto& weeks = state_.content->weeks();
        // The view can report a week that newer content no longer has; such a week must not start
        // a request.
        const bool known = std::any_of(weeks.begin(), weeks.end(),
                                       [&](const CalendarWeek& week) { return week.id == appeared->weekDate; });
        if (!known || !shouldLoadOlder(appeared->weekDate)) return Effect::none();
        // A week that scrolls out and back keeps its running request. Another week passes this
        // check and replaces the request, since history loads share one cancel id.
        if (*state_.historyLoadPhase == HistoryLoadPhase::loading(appeared->weekDate)) return Effect::none();
        state_.historyLoadPhase = HistoryLoadPhase::loading(appeared->weekDate);
        return fx::loadOlderEffect(dependencies_, characterId(), appeared->weekDate);
    }
    if (const auto* tapped = std::get_if<View::EntryTapped>(&action)) {
        const DiaryEntry* found = entry(tapped->entryID);
        if (!found) return Effect::none();
        // The entry is copied before the state changes. A tap on a locked entry only opens it;
        // revealing takes a further action.
        const DiaryEntry opened = *found;
        state_.presentedEntry = opened;
        trackOpened(opened, opened.access == DiaryEntry::Access::revealed);
        return Effect::none();
    }
    if (const auto* paged = std::get_if<View::EntryPaged>(&action)) {
        const DiaryEntry* found = entry(paged->entryID);
        // Paging onto a locked entry is not tracked here but when it is revealed, so its opening
        // is not counted twice.
        if (found && found->access == DiaryEntry::Access::revealed) trackOpened(*found, true);
        return Effect::none();
    }
    if (const auto* reveal = std::get_if<View::RevealButtonTapped>(&action)) {
        const DiaryEntry* found = entry(reveal->entryID);
        if (!found || found->access == DiaryEntry::Access::revealed) return Effect::none();
        const DiaryEntry locked = *found;
        if (state_.presentedEntry->has_value()) {
            // presentedEntry remains the entry first opened, even after paging. A different id
            // therefore means the user paged to this locked entry, whose opening has not been
            // tracked yet.
            if ((*state_.presentedEntry)->id != locked.id) trackOpened(locked, false);
            return revealEntry(locked);
        }
        // Without a policy function the entry is revealed in place, as the standard policy does
        // for the regular layout.
        const auto how = dependencies_.revealPolicy.action ? dependencies_.revealPolicy.action(reveal->layout)
                                                          : DiaryEntry::RevealAction::reveal();
        if (!how.opens()) return revealEntry(locked);
        trackOpened(locked, false);
        state_.presentedEntry = locked;
        // Only the intention is stored here. The delay starts at EntryAppeared, so time spent
        // bringing the entry on screen does not count against it.
        state_.revealOnAppear = DiaryFeature::RevealOnAppear{locked.id, how.after()};
        return Effect::none();
    }
    if (std::holds_alternative<View::Task>(action)) {
        // When Task comes again after a finished load, only the stream is renewed, replacing the
        // earlier one under its id. In any other phase the load starts over too.
        if (*state_.loadPhase == LoadPhase::loaded) return fx::updatesEffect(dependencies_, characterId());
        return startLoad(true);
    }
    if (std::holds_alternative<View::RetryButtonTapped>(action)) return startLoad(false);
    if (std::holds_alternative<View::HistoryRetryButtonTapped>(action)) {
        // Copied, because the next assignment overwrites the phase while its week date is still
        // needed for the effect.
        const HistoryLoadPhase phase = *state_.historyLoadPhase;
        if (phase.kind != HistoryLoadPhase::Kind::failed) return Effect::none();
        state_.historyLoadPhase = HistoryLoadPhase::loading(phase.weekDate);
        return fx::loadOlderEffect(dependencies_, characterId(), phase.weekDate);
    }
    if (std::holds_alternative<View::EntryDismissed>(action)) {
        state_.presentedEntry = std::nullopt;
        state_.revealOnAppear = std::nullopt;
        // Dismissing before the delay has passed leaves the entry locked; without the cancel it
        // would be revealed after it was closed.
        return cancel(CancelID::revealDelay);
    }
    if (std::holds_alternative<View::EntryAppeared>(action)) {
        const auto& pending = *state_.revealOnAppear;
        if (!pending) return Effect::none();
        const DiaryEntry* found = entry(pending->entryID);
        // The pending reveal is not cleared here, so a second appearance starts the delay afresh
        // in place of the first. An entry revealed or removed meanwhile needs no delay.
        if (!found || found->access != DiaryEntry::Access::locked) return Effect::none();
        return fx::revealDelayEffect(dependencies_, *found, pending->delay);
    }
    // ResetMemoryButtonTapped
    state_.alert = DiaryFeature::resetConfirmation(state_.identity);
    return Effect::none();
}

Effect Reduction::operator()(const Action& action) {
    if (const auto* view = std::get_if<DiaryFeature::ViewSent>(&action)) return (*this)(view->action);
    if (const auto* loaded = std::get_if<DiaryFeature::LoadSucceeded>(&action)) {
        applySnapshot(loaded->snapshot);
        state_.loadPhase = LoadPhase::loaded;
        const auto& stats = loaded->snapshot.stats;
        // Missing stats, or stats without a streak, are reported as 0.
        track(DiaryUpdated{stats ? stats->daysTogether : 0, stats ? stats->streak.value_or(0) : 0,
                           loaded->snapshot.status().unreadCount,
                           static_cast<std::int64_t>(state_.content->entries().size())});
        return Effect::none();
    }
    if (std::holds_alternative<DiaryFeature::LoadFailed>(action)) {
        state_.loadPhase = LoadPhase::failed;
        return Effect::none();
    }
    if (const auto* updated = std::get_if<DiaryFeature::SnapshotUpdated>(&action)) {
        // Before the first load has finished its own result follows.
        if (*state_.loadPhase == LoadPhase::loaded) applySnapshot(updated->snapshot);
        return Effect::none();
    }
    if (const auto* done = std::get_if<DiaryFeature::HistoryLoadSucceeded>(&action)) {
        // An answer for a week other than the one now loading must not end the newer request's
        // loading phase.
        if (*state_.historyLoadPhase == HistoryLoadPhase::loading(done->weekDate)) {
            state_.historyLoadPhase = HistoryLoadPhase::idle();
        }
        return Effect::none();
    }
    if (const auto* failed = std::get_if<DiaryFeature::HistoryLoadFailed>(&action)) {
        if (*state_.historyLoadPhase != HistoryLoadPhase::loading(failed->weekDate)) return Effect::none();
        // With entries shown the week asks again the next time it comes into view.
        state_.historyLoadPhase = state_.content->entries().empty() ? HistoryLoadPhase::failed(failed->weekDate)
                                                                    : HistoryLoadPhase::idle();
        return Effect::none();
    }
    if (const auto* elapsed = std::get_if<DiaryFeature::RevealDelayElapsed>(&action)) {
        // Cleared before the lookup, so the pending reveal is over even if the entry has gone or
        // was revealed by the button during the wait.
        state_.revealOnAppear = std::nullopt;
        const DiaryEntry* found = entry(elapsed->entryID);
        if (!found || found->access != DiaryEntry::Access::locked) return Effect::none();
        return revealEntry(*found);
    }
    if (const auto* alert = std::get_if<DiaryFeature::AlertPresented>(&action)) {
        Effect effect;
        // While a reset runs, a second confirmation only closes the alert. Both reset outcomes
        // clear the flag, so another attempt is possible after a failure.
        if (alert->action.presented == DiaryFeature::AlertAction::confirmReset && !*state_.isResetting) {
            state_.isResetting = true;
            effect = fx::resetEffect(dependencies_, characterId());
        }
        // A press or a dismissal always ends the presentation.
        state_.alert = std::nullopt;
        return effect;
    }
    if (std::holds_alternative<DiaryFeature::ResetSucceeded>(action)) {
        state_.isResetting = false;
        // The old diary disappears at once, with selection and presentation cleared to match,
        // instead of staying visible until the load that follows has answered.
        state_.content = DiaryContent(DiarySnapshot(), now_, dependencies_.calendar);
        state_.selectedDate = today();
        state_.presentedEntry = std::nullopt;
        state_.revealOnAppear = std::nullopt;
        // The update subscription keeps running.
        return Effect::merge({cancel(CancelID::revealDelay), startLoad(false)});
    }
    // ResetFailed
    state_.isResetting = false;
    state_.alert = DiaryFeature::resetError();
    return Effect::none();
}

}  // namespace

Effect DiaryFeature::reduce(State& state, const Action& action, const Dependencies& dependencies) const {
    // The Reduction holds references to the arguments and lives only for this expression; the
    // effects it returns carry copies.
    return Reduction(state, dependencies)(action);
}

}  // namespace lumora::characterdiary
