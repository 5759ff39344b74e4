#pragma once

// The application-wide roster and the user's choice of character. A newly
// chosen character becomes the committed choice only once the renderer
// reports its asset loaded; if the renderer fails, the selection rolls back to
// the character committed before. The roster and the committed identifier
// persist in user defaults, so the next launch starts with both before the
// backend answers. Main thread only; observers are told of real changes.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Analytics/AnalyticsInteractionSource.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "CoreBase/AnimationCharacter.h"

namespace lumora::platform {
class UserDefaults;
}

namespace lumora::core {

// The assets this build's renderer can load: only characters whose `assetId`
// is among them enter the roster.
struct Assets {
    std::set<std::string> characterAssetIds;

    // The built-in characters' assets, fixed for the life of the process.
    static const Assets& current();

    bool operator==(const Assets&) const = default;
};

enum class RosterLoadState { idle, loading, loaded, failed };

enum class CharacterLoadingPhase { downloading, processing };

struct SelectionOutcome {
    enum class Kind { confirmed, rejected, failed };
    Kind kind;
    std::string characterId;

    static SelectionOutcome confirmed(std::string id) { return {Kind::confirmed, std::move(id)}; }
    static SelectionOutcome rejected(std::string id) { return {Kind::rejected, std::move(id)}; }
    static SelectionOutcome failed(std::string id) { return {Kind::failed, std::move(id)}; }

    bool operator==(const SelectionOutcome&) const = default;
};

struct PendingSwitchAnalytics {
    std::optional<std::string> previousCharacterId;
    analytics::AnalyticsInteractionSource source;

    bool operator==(const PendingSwitchAnalytics&) const = default;
};

class CharacterStore {
public:
    // The user-defaults keys, spelt as earlier releases stored them.
    static constexpr const char* cacheKey = "fernhollow.chacarters.cache";
    static constexpr const char* selectedIdKey = "fernhollow.charcters.selected.id";

    // Reads the cached roster and restores the selection.
    CharacterStore(Assets assets, std::shared_ptr<platform::UserDefaults> defaults);
    CharacterStore(const CharacterStore&) = delete;
    CharacterStore& operator=(const CharacterStore&) = delete;

    const Assets& assets() const noexcept { return assets_; }

    // Roster.
    const std::vector<AnimationCharacter>& characters() const noexcept { return characters_; }
    // Always runs the selection restore, also for an equal roster.
    void setCharacters(std::vector<AnimationCharacter> characters);
    // Installs a fetched roster: filters it to loadable assets, writes the
    // cache, installs it and marks the load `loaded`.
    void update(std::vector<AnimationCharacter> characters);
    RosterLoadState loadState() const noexcept { return loadState_; }
    void setLoadState(RosterLoadState state);
    // Sign-out: no selection, both keys removed; the in-memory roster stays.
    void reset();

    // Selection.
    const std::optional<AnimationCharacter>& selectedCharacter() const noexcept { return selectedCharacter_; }
    // Always runs the persistence rule, also for an equal value.
    void setSelectedCharacter(std::optional<AnimationCharacter> character);
    // A direct selection without the render handshake; unknown ids are ignored.
    void setSelectedCharacter(const std::string& byId);
    void selectWithoutPersisting(const AnimationCharacter& character);
    // Ignored while a switch is rendering and for unknown ids.
    void selectPendingCharacter(const std::string& byId);
    bool isRenderingPendingCharacter() const noexcept { return characterLoadingPhase_.has_value(); }
    std::optional<AnimationCharacter> pendingRenderCharacter() const;

    // Render handshake.
    void beginPendingRender(const AnimationCharacter& character);
    void confirmRenderedSelection(const std::string& assetId);
    void rejectPendingSelection(const std::string& assetId);
    void markSelectedCharacterFailed(const std::string& assetId);
    const std::optional<CharacterLoadingPhase>& characterLoadingPhase() const noexcept { return characterLoadingPhase_; }
    void setCharacterLoadingPhase(std::optional<CharacterLoadingPhase> phase);
    const std::optional<SelectionOutcome>& selectionOutcome() const noexcept { return selectionOutcome_; }
    void setSelectionOutcome(std::optional<SelectionOutcome> outcome);
    void acknowledgeSelectionOutcome() { setSelectionOutcome(std::nullopt); }

    // Switch analytics.
    const std::optional<PendingSwitchAnalytics>& pendingSwitchAnalytics() const noexcept { return pendingSwitchAnalytics_; }
    void setPendingSwitchAnalytics(std::optional<PendingSwitchAnalytics> record) { pendingSwitchAnalytics_ = std::move(record); }
    // The record of the switch `confirmedCharacterId` confirmed, taken once.
    std::optional<PendingSwitchAnalytics> consumeSwitchAnalytics(const std::string& confirmedCharacterId);

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    std::vector<AnimationCharacter> loadCachedCharacters() const;
    std::vector<AnimationCharacter> loadable(std::vector<AnimationCharacter> characters) const;
    const AnimationCharacter* find(const std::string& id) const;
    void restoreSelection();
    void persistSelection();
    void assignSelected(std::optional<AnimationCharacter> character);
    void endPendingRender();

    const Assets assets_;
    const std::shared_ptr<platform::UserDefaults> defaults_;
    std::vector<AnimationCharacter> characters_;
    RosterLoadState loadState_ = RosterLoadState::idle;
    std::optional<CharacterLoadingPhase> characterLoadingPhase_;
    std::optional<AnimationCharacter> selectedCharacter_;
    bool suppressPersist_ = false;
    std::optional<std::string> pendingRenderAssetId_;
    std::optional<std::string> pendingRenderCharacterId_;
    std::optional<SelectionOutcome> selectionOutcome_;
    std::optional<std::string> previousCommittedCharacterId_;
    std::optional<PendingSwitchAnalytics> pendingSwitchAnalytics_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::core
