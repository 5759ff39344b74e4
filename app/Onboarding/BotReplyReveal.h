#pragma once

// The character's reply on the hotkey test, typed out: stage directions in
// square brackets removed, chunks joined, sentence starts upper-cased, one
// user-perceived character revealed per interval. Decides when the character
// counts as having answered, with a fallback so the user is never stuck.
// Main thread only; its timers are tasks on `executor` timed by `clock`.

#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::onboarding {

namespace botreplyreveal {
// The chunk without its stage directions ("[…]" and the white space after it).
std::string removeStageDirections(const std::string& chunk);
// Upper-cases the first letter of the text and of every sentence.
std::string capitalizeSentences(const std::string& text);
// Extended grapheme clusters.
std::size_t characterCount(const std::string& text);
// The first `count` characters.
std::string prefix(const std::string& text, std::size_t count);
}  // namespace botreplyreveal

class BotReplyReveal : public std::enable_shared_from_this<BotReplyReveal> {
public:
    using Duration = concurrencykit::Clock::Duration;

    static std::shared_ptr<BotReplyReveal> make(Duration noResponseFallback, Duration charInterval,
                                                std::shared_ptr<concurrencykit::Executor> executor = nullptr,
                                                std::shared_ptr<concurrencykit::Clock> clock = nullptr);
    ~BotReplyReveal();

    void reset();
    void cancelTasks();
    void markUserInputSubmitted();
    void ingest(const std::string& chunk, const std::string& responseId);

    bool characterSpoke() const noexcept { return characterSpoke_; }
    bool userInputSubmitted() const noexcept { return userInputSubmitted_; }
    const std::string& accumulated() const noexcept { return accumulated_; }
    std::size_t displayedCount() const noexcept { return displayedCount_; }
    const std::optional<std::string>& lastResponseId() const noexcept { return lastResponseId_; }
    const std::optional<std::string>& responseIdAtUserInput() const noexcept { return responseIdAtUserInput_; }
    // The revealed part of `accumulated`.
    std::string displayed() const { return botreplyreveal::prefix(accumulated_, displayedCount_); }

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    BotReplyReveal(Duration noResponseFallback, Duration charInterval, std::shared_ptr<concurrencykit::Executor> executor,
                   std::shared_ptr<concurrencykit::Clock> clock);
    void startTypewriterIfNeeded();
    void setCharacterSpoke(bool spoke);

    bool characterSpoke_ = false;
    bool userInputSubmitted_ = false;
    Duration noResponseFallback_;
    Duration charInterval_;
    std::string accumulated_;
    std::size_t accumulatedCount_ = 0;
    std::size_t displayedCount_ = 0;
    std::optional<std::string> lastResponseId_;
    std::optional<std::string> responseIdAtUserInput_;
    std::optional<concurrencykit::TaskHandle<void>> typewriterTask_;
    std::optional<concurrencykit::TaskHandle<void>> noResponseFallbackTask_;
    std::shared_ptr<concurrencykit::Executor> executor_;
    std::shared_ptr<concurrencykit::Clock> clock_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::onboarding
