#pragma once

// The unread status of the character the conversation shows, for the side
// menu's diary row. Main-thread only. It fetches nothing: it follows the diary
// client's snapshots of one character and copies each one's status.

#include <memory>
#include <optional>
#include <string>

#include "CharacterDiary/DiaryClient.h"
#include "CharacterDiary/DiarySnapshot.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"

namespace lumora::ui {

class DiaryStatusModel : public std::enable_shared_from_this<DiaryStatusModel> {
public:
    static std::shared_ptr<DiaryStatusModel> make(characterdiary::DiaryClient client);

    const characterdiary::DiaryStatus& status() const noexcept { return status_; }
    // Told only when the status changes value.
    concurrencykit::ChangeObservers& observers() noexcept { return observers_; }

    // Follows the character's snapshots until the stream ends or the task is
    // cancelled. Moving to another character shows the empty status at once;
    // the same character keeps its badge until the first snapshot.
    concurrencykit::Task<void> observe(std::string characterId);
    // Asks the client for a new summary; it arrives through the snapshots. A
    // failure changes nothing and is not reported.
    concurrencykit::Task<void> refreshSummary(std::string characterId);

    struct Token;
    DiaryStatusModel(Token, characterdiary::DiaryClient client);

private:
    static concurrencykit::Task<void> observeIn(std::shared_ptr<DiaryStatusModel> self, std::string characterId);
    static concurrencykit::Task<void> refreshIn(std::shared_ptr<DiaryStatusModel> self, std::string characterId);
    void setStatus(characterdiary::DiaryStatus status);

    characterdiary::DiaryClient client_;
    characterdiary::DiaryStatus status_;
    std::optional<std::string> currentCharacterId_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::ui
