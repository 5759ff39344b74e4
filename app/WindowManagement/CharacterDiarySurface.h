#pragma once

// Connects the diary window to the bound conversation: while a conversation
// is bound it keeps the character, its session's main coordinator and the
// character's messenger-link view model, keeps the session's diary status
// following that character, tells the side menu whether the diary can
// be opened, and hands the diary window a fresh store on each new binding
// (`bindingID`). It opens no window itself. Main thread only.
//
// What it asks of the session (a new diary store, whether a character is
// still the selected one, following its status) comes through `SessionDiary`, so
// the rule for each lives once, with the session.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "CoreBase/AnimationCharacter.h"
#include "Core/FeatureStore/Store.h"
#include "WindowManagement/AppSurface.h"

namespace lumora::characterdiary {
struct DiaryFeature;
}
namespace lumora::core {
class TelegramConnectionViewModel;
}
namespace lumora::windowmanagement {

using DiaryFeatureStore = core::Store<characterdiary::DiaryFeature>;

struct SessionDiary {
    // A new store of the diary feature for the character, over the session's client.
    std::function<std::shared_ptr<DiaryFeatureStore>(ui::MainCoordinator&, const core::AnimationCharacter&)> makeDiaryStore;
    // Whether the session's selected character is this one.
    std::function<bool(ui::MainCoordinator&, const core::AnimationCharacter&)> isSelectedCharacter;
    // Follows the character's unread status in the session's diary badge
    // while the task runs; none leaves the status unfollowed.
    std::function<concurrencykit::Task<void>(ui::MainCoordinator&, const std::string& characterId)> observeDiaryStatus;
};

class CharacterDiarySurface final : public ConversationBindingSurface,
                                    public std::enable_shared_from_this<CharacterDiarySurface> {
public:
    struct Presentation {
        // New for every presentation made.
        std::string id;
        std::shared_ptr<DiaryFeatureStore> store;
        core::AnimationCharacter character;
        std::shared_ptr<core::TelegramConnectionViewModel> telegramViewModel;
    };

    explicit CharacterDiarySurface(SessionDiary session);
    ~CharacterDiarySurface() override;

    void attach(const std::shared_ptr<WindowCoordinator>& coordinator) override;
    void stop() override;
    void phaseDidChange(const AppPhase& phase) override;
    void sessionWillEnd(const std::string& userID, SessionEndReason reason) override;
    void bind(const ui::ConversationComposition& composition, const std::shared_ptr<ui::MainCoordinator>& main) override;
    void unbind() override;

    // Observable: a new value for each newly bound character, none when unbound.
    const std::optional<std::string>& bindingID() const noexcept { return bindingID_; }
    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

    // Active session of the bound coordinator, a character still selected and its messenger view model.
    bool isDiaryAvailable() const;
    // A new store each call; none without a live binding.
    std::optional<Presentation> makePresentation() const;

    const std::optional<core::AnimationCharacter>& character() const noexcept { return character_; }
    bool isFollowingStatus() const { return statusTask_.has_value() && !statusTask_->isDone(); }

private:
    void reset(bool keepToken);
    void setBindingID(std::optional<std::string> id);
    void restartStatusTask(ui::MainCoordinator& main, const std::string& characterId);

    SessionDiary session_;
    std::weak_ptr<WindowCoordinator> heldCoordinator_;
    std::optional<std::string> bindingID_;
    std::weak_ptr<ui::MainCoordinator> main_;
    std::optional<core::AnimationCharacter> character_;
    std::shared_ptr<core::TelegramConnectionViewModel> telegramViewModel_;
    std::optional<concurrencykit::TaskHandle<void>> statusTask_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::windowmanagement
