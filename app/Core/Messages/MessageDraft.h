#pragma once

// One character's unsent composer text, bound to the drafts store when it has
// one: every edit goes to the store, `flush()` has it written. Without a
// store it is a plain record of what the main view starts with.

#include <memory>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"

namespace lumora::core {

class MessageDraftStore;

class MessageDraft {
public:
    MessageDraft() = default;
    MessageDraft(std::string characterId, std::string text)
        : characterId_(std::move(characterId)), text_(std::move(text)) {}
    // Starts with the store's draft of the character. Main thread.
    MessageDraft(std::string characterId, std::shared_ptr<MessageDraftStore> store);

    const std::string& characterId() const noexcept { return characterId_; }
    const std::string& text() const noexcept { return text_; }
    // Observers hear of a real change only; the store gets every value.
    void setText(std::string text);
    // Has the store write its drafts; returns before the file is written.
    void flush();

    concurrencykit::ChangeObservers& observers() noexcept { return observers_; }

    // The same character and text.
    bool operator==(const MessageDraft& other) const {
        return characterId_ == other.characterId_ && text_ == other.text_;
    }

private:
    std::string characterId_;
    std::string text_;
    std::shared_ptr<MessageDraftStore> store_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::core
