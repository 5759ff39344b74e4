/*
 * Builds the effects that run the diary client's calls and turn their outcomes into actions for
 * the reducer. A factory copies what its coroutine needs (a client function or the clock, and ids)
 * into the lambda, so the work holds no reference to the reducer's state or arguments. Load,
 * history, updates and the reveal delay go through cancellable(), keyed by the same effectID
 * strings that the reducer cancels by. Marking read and resetting have no such key, so no later
 * effect or cancel by id replaces them.
 */
#include "CharacterDiary/DiaryFeatureEffects.h"

#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/ExceptionText.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"

namespace lumora::characterdiary {

// Starting and cancelling meet only through this string, so each CancelID needs its own: two
// sharing one would make a history load end the update stream, for instance.
core::EffectID DiaryFeature::effectID(CancelID id) {
    switch (id) {
    case CancelID::load:
        return "diary.load";
    case CancelID::history:
        return "diary.history";
    case CancelID::updates:
        return "diary.updates";
    case CancelID::revealDelay:
        return "diary.revealDelay";
    }
    // Reached only by a value outside the enumerators. With no default label above, a compiler
    // that checks switches can report an added CancelID without a case.
    return "diary.unknown";
}

namespace diary_effects {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("DiaryEffects");
    return logger;
}

// Logs why a diary call failed; a cancelled effect's end is no failure.
void logFailure(const char* call) {
    // Call this from inside a catch block: describeCurrentException() reads the exception being
    // handled. `call` is kept as a bare pointer, which the callers' string literals satisfy.
    if (concurrencykit::isCancelled()) return;
    log().warning([call] {
        return std::string(call) + " failed: " + fernhollowlogger::untrusted(fernhollowlogger::describeCurrentException());
    });
}

using Action = DiaryFeature::Action;
using CancelID = DiaryFeature::CancelID;
using concurrencykit::Task;
using Send = core::Send<Action>;

namespace {

Effect cancellable(Effect effect, CancelID id) {
    return std::move(effect).cancellable(DiaryFeature::effectID(id), true);
}

// On the effect's own clock, or on `clock` in a child task that the effect's
// cancellation cancels.
Task<void> waitFor(std::shared_ptr<concurrencykit::Clock> clock, concurrencykit::Clock::Duration duration) {
    if (!clock) {
        co_await concurrencykit::sleepFor(duration);
        co_return;
    }
    auto executor = concurrencykit::currentExecutorShared();
    if (!executor) executor = concurrencykit::globalExecutor();
    // The clock travels in the spawn options, so the sleepFor inside the child runs on it and not
    // on the effect's own clock.
    auto handle = concurrencykit::spawn(
        std::move(executor), [duration]() -> Task<void> { co_await concurrencykit::sleepFor(duration); },
        concurrencykit::SpawnOptions{"diary reveal wait", std::nullopt, std::move(clock)});
    // The lambda holds its own copy of the handle, through which a cancelled effect reaches the
    // child while this coroutine is suspended on its value.
    co_await concurrencykit::withCancellationHandler(handle.value(), [handle] { handle.cancel(); });
}

}  // namespace

// A failing call becomes the failure action; a cancelled effect's sends are
// dropped by the store, so neither action of a replaced one arrives.
Effect loadEffect(const Dependencies& dependencies, std::string characterId) {
    return cancellable(Effect::run([load = dependencies.diaryClient.load, characterId](Send send) -> Task<void> {
                           // The result is kept outside the try block and sent after it, so only a
                           // failure of the client call is logged and reported as a failed load.
                           std::optional<DiarySnapshot> snapshot;
                           try {
                               snapshot = co_await load(characterId);
                           } catch (...) {
                               logFailure("diary load");
                           }
                           if (snapshot) {
                               send(DiaryFeature::LoadSucceeded{std::move(*snapshot)});
                           } else {
                               send(DiaryFeature::LoadFailed{});
                           }
                       }),
                       CancelID::load);
}

Effect updatesEffect(const Dependencies& dependencies, std::string characterId) {
    return cancellable(
        Effect::run([updates = dependencies.diaryClient.updates, characterId](Send send) -> Task<void> {
            // Nothing is caught here: an exception from opening or reading the stream leaves the
            // coroutine, and no action tells the reducer about it.
            auto stream = co_await updates(characterId);
            // Each snapshot reaches the reducer before the next is taken, so
            // while the main thread is busy the stream keeps only the newest.
            while (auto snapshot = co_await stream.next()) {
                // Cancellation can come while next() is suspended; this check drops a snapshot
                // taken after that.
                if (send.isCancelled()) co_return;
                co_await send.andWait(DiaryFeature::SnapshotUpdated{std::move(*snapshot)});
            }
        }),
        CancelID::updates);
}

Effect loadOlderEffect(const Dependencies& dependencies, std::string characterId, DiaryTime weekDate) {
    return cancellable(
        Effect::run([loadOlder = dependencies.diaryClient.loadOlder, characterId, weekDate](Send send) -> Task<void> {
            bool succeeded = false;
            try {
                co_await loadOlder(characterId, weekDate);
                succeeded = true;
            } catch (...) {
                logFailure("diary history load");
            }
            if (succeeded) {
                // The week date lets the reducer match the answer to its request. No entries come
                // with it: they reach the state only through a snapshot.
                send(DiaryFeature::HistoryLoadSucceeded{weekDate});
            } else {
                send(DiaryFeature::HistoryLoadFailed{weekDate});
            }
        }),
        CancelID::history);
}

Effect markReadEffect(const Dependencies& dependencies, std::string characterId, const DiaryEntry& entry) {
    // Without a cancel id, revealing two entries in quick succession marks both; a shared id would
    // let the second call end the first.
    return Effect::run(
        [markRead = dependencies.diaryClient.markRead, characterId, entryId = entry.id](Send) -> Task<void> {
            try {
                co_await markRead(characterId, entryId);
            } catch (...) {
                // The client keeps it to send again; the entry stays revealed here.
            }
        });
}

Effect resetEffect(const Dependencies& dependencies, std::string characterId) {
    // The reducer's isResetting flag, not a cancel id, keeps a second reset from starting while
    // this one runs.
    return Effect::run([resetMemory = dependencies.diaryClient.resetMemory, characterId](Send send) -> Task<void> {
        bool succeeded = false;
        try {
            co_await resetMemory(characterId);
            succeeded = true;
        } catch (...) {
            logFailure("diary memory reset");
        }
        if (succeeded) {
            send(DiaryFeature::ResetSucceeded{});
        } else {
            send(DiaryFeature::ResetFailed{});
        }
    });
}

Effect revealDelayEffect(const Dependencies& dependencies, const DiaryEntry& entry,
                         concurrencykit::Clock::Duration delay) {
    // Only the id is kept for the wait. The entry can change or vanish meanwhile, so the reducer
    // looks it up again when the action arrives.
    return cancellable(Effect::run([clock = dependencies.clock, entryId = entry.id, delay](Send send) -> Task<void> {
                           // A cancelled wait throws and ends the effect without a send.
                           co_await waitFor(clock, delay);
                           send(DiaryFeature::RevealDelayElapsed{entryId});
                       }),
                       CancelID::revealDelay);
}

}  // namespace diary_effects

}  // namespace lumora::characterdiary
