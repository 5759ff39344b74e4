/*
 * Holds the character roster, the selection and the state of a switch that waits for the renderer,
 * and mirrors the roster and the chosen id in user defaults. A new roster passes through the asset
 * filter, is installed, and then has the selection matched against it. A switch records the
 * pending ids, then changes the selection, and ends in a confirmation that writes the id or a
 * rejection that restores the earlier character. Notifications go out between these steps, so the
 * order of assignments matters to observers.
 */
#include "Core/Characters/CharacterStore.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/MainThread.h"
#include "FernhollowLogger/Logger.h"
#include "Foundation/JSONCoding.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::core {
namespace characterstore {
namespace {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("CharacterStore");
    return logger;
}

}  // namespace
}  // namespace characterstore

const Assets& Assets::current() {
    // The character assets the renderer of this build ships with.
    static const Assets assets{{
        "asset-ivy",
        "asset-juniper",
        "asset-mabel",
        "asset-otto",
        "asset-rook",
        "asset-sable",
        "asset-tamsin",
        "asset-wren",
    }};
    return assets;
}

CharacterStore::CharacterStore(Assets assets, std::shared_ptr<platform::UserDefaults> defaults)
    : assets_(std::move(assets)), defaults_(std::move(defaults)) {
    concurrencykit::assertMainThread();
    setCharacters(loadCachedCharacters());
    restoreSelection();
}

std::vector<AnimationCharacter> CharacterStore::loadable(std::vector<AnimationCharacter> characters) const {
    std::erase_if(characters, [&](const AnimationCharacter& c) { return !assets_.characterAssetIds.contains(c.assetId); });
    return characters;
}

std::vector<AnimationCharacter> CharacterStore::loadCachedCharacters() const {
    const std::optional<platform::DefaultsData> data = defaults_->dataValue(cacheKey);
    if (!data) return {};
    try {
        // The cache is filtered again on reading, since it may have been written under a different
        // set of assets.
        return loadable(platform::decodeJSON<std::vector<AnimationCharacter>>(*data));
    } catch (const std::exception& error) {
        // The stored data stays until the next roster replaces it. Its
        // contents stay out of the log: only what kind of fault it has.
        const auto* decoding = dynamic_cast<const platform::DecodingError*>(&error);
        const std::string kind = decoding ? platform::toString(decoding->kind()) : "unreadable";
        characterstore::log().warning([&] { return "The cached roster could not be read (" + kind + "); starting with none"; });
        return {};
    }
}

// Returns the first match or null. The pointer leads into characters_ and dies when the roster is
// replaced, so callers copy the character before they change state.
const AnimationCharacter* CharacterStore::find(const std::string& id) const {
    const auto found = std::find_if(characters_.begin(), characters_.end(), [&](const auto& c) { return c.id == id; });
    return found == characters_.end() ? nullptr : &*found;
}

void CharacterStore::setCharacters(std::vector<AnimationCharacter> characters) {
    // The comparison has to come before the move empties the argument.
    const bool changed = characters != characters_;
    characters_ = std::move(characters);
    if (changed) observers_.notify();
    restoreSelection();
}

void CharacterStore::update(std::vector<AnimationCharacter> characters) {
    std::vector<AnimationCharacter> filtered = loadable(std::move(characters));
    try {
        // Serialising to a string first means a failure throws before the defaults are touched. It
        // also has to precede setCharacters, which takes `filtered` away.
        const std::string json = nlohmann::json(filtered).dump();
        defaults_->set(cacheKey, platform::DefaultsData(json.begin(), json.end()));
    } catch (const nlohmann::json::exception&) {
        // A text that is not UTF-8 cannot be written: the previous cache stays.
        characterstore::log().warning([] { return "The roster could not be cached; the previous cache stays"; });
    }
    setCharacters(std::move(filtered));
    setLoadState(RosterLoadState::loaded);
}

void CharacterStore::setLoadState(RosterLoadState state) {
    if (state == loadState_) return;
    loadState_ = state;
    observers_.notify();
}

void CharacterStore::reset() {
    // Clearing the selection runs persistSelection, which ends a pending switch, drops its
    // analytics record and removes the stored id.
    setSelectedCharacter(std::optional<AnimationCharacter>());
    defaults_->remove(cacheKey);
}

void CharacterStore::assignSelected(std::optional<AnimationCharacter> character) {
    const bool changed = character != selectedCharacter_;
    selectedCharacter_ = std::move(character);
    if (changed) observers_.notify();
}

// While a switch is pending, a character with the pending asset leaves the switch open and the
// stored id alone. A different one, or none, ends the switch and is stored at once.
void CharacterStore::setSelectedCharacter(std::optional<AnimationCharacter> character) {
    assignSelected(std::move(character));
    persistSelection();
}

void CharacterStore::setSelectedCharacter(const std::string& byId) {
    if (const AnimationCharacter* character = find(byId)) setSelectedCharacter(std::optional(*character));
}

void CharacterStore::restoreSelection() {
    if (pendingRenderAssetId_) {
        if (const AnimationCharacter* pending = find(*pendingRenderCharacterId_)) {
            if (selectedCharacter_ && selectedCharacter_->id == *pendingRenderCharacterId_) {
                setSelectedCharacter(std::optional(*pending));
            }
        } else {
            // The new roster lacks the character being rendered, so its switch can no longer
            // complete and rolls back.
            rejectPendingSelection(*pendingRenderAssetId_);
        }
        return;
    }
    const std::optional<AnimationCharacter> first =
        characters_.empty() ? std::nullopt : std::optional(characters_.front());
    const std::optional<std::string> stored = defaults_->stringValue(selectedIdKey);
    if (!stored) {
        setSelectedCharacter(first);
        return;
    }
    if (const AnimationCharacter* character = find(*stored)) {
        setSelectedCharacter(std::optional(*character));
        return;
    }
    // The stored choice returns as soon as a roster holds it again.
    suppressPersist_ = true;
    // Example: the stored id is "b" and the roster holds "a" and "c". "a" is selected while "b"
    // stays stored, and a later roster with "b" selects it, unless another choice was stored
    // meanwhile.
    setSelectedCharacter(first);
    suppressPersist_ = false;
}

// Clears both ids together, because code that finds a pending asset id dereferences the pending
// character id without a check. Clearing the phase lets selectPendingCharacter accept a new
// switch.
void CharacterStore::endPendingRender() {
    pendingRenderAssetId_.reset();
    pendingRenderCharacterId_.reset();
    setCharacterLoadingPhase(std::nullopt);
}

void CharacterStore::persistSelection() {
    // The flag skips the whole rule, not just the write: fallback and roll-back selections must
    // leave the stored id untouched.
    if (suppressPersist_) return;
    if (pendingRenderAssetId_ && selectedCharacter_ && selectedCharacter_->assetId == *pendingRenderAssetId_) return;
    endPendingRender();
    pendingSwitchAnalytics_.reset();
    if (selectedCharacter_) {
        defaults_->set(selectedIdKey, selectedCharacter_->id);
    } else {
        defaults_->remove(selectedIdKey);
    }
}

void CharacterStore::selectWithoutPersisting(const AnimationCharacter& character) {
    const std::optional<std::string> previousAssetId =
        selectedCharacter_ ? std::optional(selectedCharacter_->assetId) : std::nullopt;
    // Must come before the assignment: persistSelection recognises a pending switch by its asset
    // id, and would otherwise store the unconfirmed character.
    beginPendingRender(character);
    setSelectedCharacter(std::optional(character));
    // The renderer already shows this asset and reports no new load.
    if (previousAssetId == character.assetId) confirmRenderedSelection(character.assetId);
}

void CharacterStore::selectPendingCharacter(const std::string& byId) {
    if (isRenderingPendingCharacter()) return;
    // The character is copied because notifications go out during the switch, and a roster
    // replaced then would leave a reference into it dangling.
    if (const AnimationCharacter* character = find(byId)) selectWithoutPersisting(AnimationCharacter(*character));
}

std::optional<AnimationCharacter> CharacterStore::pendingRenderCharacter() const {
    if (!pendingRenderCharacterId_) return std::nullopt;
    const AnimationCharacter* character = find(*pendingRenderCharacterId_);
    return character ? std::optional(*character) : std::nullopt;
}

void CharacterStore::beginPendingRender(const AnimationCharacter& character) {
    // After a chain of switches the roll-back target stays the last committed character.
    if (!pendingRenderAssetId_) {
        // Example: with A committed, a switch to B and then to C before B is confirmed keeps A
        // here, so a failure of C returns to A.
        previousCommittedCharacterId_ = selectedCharacter_ ? std::optional(selectedCharacter_->id) : std::nullopt;
    }
    setSelectionOutcome(std::nullopt);
    pendingRenderAssetId_ = character.assetId;
    pendingRenderCharacterId_ = character.id;
    setCharacterLoadingPhase(CharacterLoadingPhase::processing);
}

void CharacterStore::confirmRenderedSelection(const std::string& assetId) {
    // A late report for an asset that is no longer pending is ignored and cannot commit the
    // current switch.
    if (!pendingRenderAssetId_ || *pendingRenderAssetId_ != assetId) return;
    if (!selectedCharacter_ || selectedCharacter_->assetId != assetId) return;
    endPendingRender();
    previousCommittedCharacterId_.reset();
    // Written directly, because persistSelection would also discard the analytics record that
    // consumeSwitchAnalytics still needs.
    defaults_->set(selectedIdKey, selectedCharacter_->id);
    setSelectionOutcome(SelectionOutcome::confirmed(selectedCharacter_->id));
}

void CharacterStore::rejectPendingSelection(const std::string& assetId) {
    if (!pendingRenderAssetId_ || *pendingRenderAssetId_ != assetId) return;
    // Copied first, because endPendingRender clears the id. The argument may itself refer to
    // pendingRenderAssetId_, as it does from restoreSelection, so it must not be read after that
    // call either.
    const std::string failedId = *pendingRenderCharacterId_;
    // Stays empty, and the selection becomes none, when there was no earlier character or the
    // roster no longer holds it.
    std::optional<AnimationCharacter> target;
    if (previousCommittedCharacterId_) {
        if (const AnimationCharacter* previous = find(*previousCommittedCharacterId_)) target = *previous;
    }
    endPendingRender();
    previousCommittedCharacterId_.reset();
    pendingSwitchAnalytics_.reset();
    suppressPersist_ = true;
    setSelectedCharacter(std::move(target));
    suppressPersist_ = false;
    setSelectionOutcome(SelectionOutcome::rejected(failedId));
}

void CharacterStore::markSelectedCharacterFailed(const std::string& assetId) {
    // A failure during a switch is for rejectPendingSelection to handle; this one reports on a
    // committed character and leaves it selected.
    if (pendingRenderAssetId_) return;
    if (selectedCharacter_ && selectedCharacter_->assetId == assetId) {
        setSelectionOutcome(SelectionOutcome::failed(selectedCharacter_->id));
    }
}

void CharacterStore::setCharacterLoadingPhase(std::optional<CharacterLoadingPhase> phase) {
    if (phase == characterLoadingPhase_) return;
    characterLoadingPhase_ = phase;
    observers_.notify();
}

void CharacterStore::setSelectionOutcome(std::optional<SelectionOutcome> outcome) {
    if (outcome == selectionOutcome_) return;
    selectionOutcome_ = std::move(outcome);
    observers_.notify();
}

std::optional<PendingSwitchAnalytics> CharacterStore::consumeSwitchAnalytics(const std::string& confirmedCharacterId) {
    // Unless the current outcome confirms this very character, the record stays where it is. It
    // therefore has to be taken before the outcome is acknowledged.
    if (!selectionOutcome_ || *selectionOutcome_ != SelectionOutcome::confirmed(confirmedCharacterId)) return std::nullopt;
    return std::exchange(pendingSwitchAnalytics_, std::nullopt);
}

}  // namespace lumora::core
