#pragma once

// The diary feature's asynchronous work: each effect calls one operation of
// the diary client (or waits on the clock) and answers with one action. The
// long-running ones are cancellable under their CancelID and replace one in
// flight; a cancelled effect sends nothing.

#include <string>

#include "CharacterDiary/DiaryFeature.h"

namespace lumora::characterdiary::diary_effects {

using Effect = core::Effect<DiaryFeature::Action>;
using Dependencies = DiaryFeature::Dependencies;

// loadSucceeded with the snapshot, or loadFailed.
Effect loadEffect(const Dependencies& dependencies, std::string characterId);
// snapshotUpdated for each published snapshot, until the stream ends.
Effect updatesEffect(const Dependencies& dependencies, std::string characterId);
// historyLoadSucceeded or historyLoadFailed with the week date.
Effect loadOlderEffect(const Dependencies& dependencies, std::string characterId, DiaryTime weekDate);
// Sends nothing: a failure is dropped and the entry stays revealed here.
Effect markReadEffect(const Dependencies& dependencies, std::string characterId, const DiaryEntry& entry);
// resetSucceeded or resetFailed.
Effect resetEffect(const Dependencies& dependencies, std::string characterId);
// revealDelayElapsed with the entry's id once `delay` has passed.
Effect revealDelayEffect(const Dependencies& dependencies, const DiaryEntry& entry,
                         concurrencykit::Clock::Duration delay);

}  // namespace lumora::characterdiary::diary_effects
