/*
 * Folds partial and final transcriptions into one record and publishes the text to show. Each
 * update first moves to the executor, which runs one job at a time, so the record needs no lock.
 * New words pass through startFreshAfterCommit() before they are stored, so a committed text is
 * cleared before them and not after.
 */
#include "Core/Conversation/TranscriptionProcessor.h"

#include "Foundation/Whitespace.h"

namespace lumora::core {

using namespace concurrencykit;

std::string TranscriptionProcessor::Transactription::displayText() const {
    if (interim.empty()) return accumulated;
    if (accumulated.empty()) return interim;
    return accumulated + " " + interim;
}

TranscriptionProcessor::TranscriptionProcessor(std::shared_ptr<Executor> executor)
    : updates_(Multicast<std::string>::make(BufferingPolicy::unbounded())),
      executor_(executor ? std::move(executor) : SerialExecutor::make("TranscriptionProcessor", globalExecutor())) {}

// Readers' streams end with the processor (the call).
TranscriptionProcessor::~TranscriptionProcessor() { updates_->finish(); }

RemoveDuplicates<std::string> TranscriptionProcessor::updates() const {
    return RemoveDuplicates<std::string>(updates_->subscribe());
}

void TranscriptionProcessor::publish() { updates_->yield(transcription_.displayText()); }

// After the character began to answer, the user's next words start a new
// text, unless the answer came in the middle of an utterance.
void TranscriptionProcessor::startFreshAfterCommit() {
    // If "wor" is still interim at commit, the old text and the flag both stay. The final "world"
    // joins the old text and empties the interim, and only the utterance after it starts fresh.
    if (!transcription_.isCommited || !transcription_.interim.empty()) return;
    transcription_ = {};
    publish();
}

Task<void> TranscriptionProcessor::updateInterim(std::string text) {
    co_await on(executor_);
    const std::string trimmed(platform::trimmedWhitespace(text));
    // Blank input returns before the fresh start, so silence does not wipe a committed text.
    if (trimmed.empty() || trimmed == transcription_.interim) co_return;
    startFreshAfterCommit();
    transcription_.interim = trimmed;
    publish();
}

Task<void> TranscriptionProcessor::appendFinal(std::string text) {
    co_await on(executor_);
    const std::string trimmed(platform::trimmedWhitespace(text));
    if (trimmed.empty()) co_return;
    startFreshAfterCommit();
    if (transcription_.accumulated.empty()) {
        transcription_.accumulated = trimmed;
    } else {
        transcription_.accumulated += " " + trimmed;
    }
    // The final text stands in for the interim one; keeping both would show the utterance twice.
    transcription_.interim.clear();
    publish();
}

Task<void> TranscriptionProcessor::commit() {
    co_await on(executor_);
    transcription_.isCommited = true;
    publish();
}

Task<void> TranscriptionProcessor::reset() {
    co_await on(executor_);
    transcription_ = {};
    publish();
}

}  // namespace lumora::core
