#pragma once

// The user's live transcript during a call. Partial transcriptions replace
// the utterance in progress, final ones grow the text; once the character
// has begun to answer, the next utterance starts a fresh text. Every change
// is published as the text to show; each reader skips repeats of its own.

#include <memory>
#include <string>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Multicast.h"
#include "ConcurrencyKit/RemoveDuplicates.h"
#include "ConcurrencyKit/Task.h"

namespace lumora::core {

class TranscriptionProcessor {
public:
    // Its work runs on `executor`, which must run one job at a time (a serial
    // executor of its own when none is given).
    explicit TranscriptionProcessor(std::shared_ptr<concurrencykit::Executor> executor = nullptr);
    ~TranscriptionProcessor();
    TranscriptionProcessor(const TranscriptionProcessor&) = delete;
    TranscriptionProcessor& operator=(const TranscriptionProcessor&) = delete;

    // A new reader of the texts published from now on. Safe from any thread.
    concurrencykit::RemoveDuplicates<std::string> updates() const;

    // The processor must outlive the returned tasks.
    concurrencykit::Task<void> updateInterim(std::string text);
    concurrencykit::Task<void> appendFinal(std::string text);
    concurrencykit::Task<void> commit();
    concurrencykit::Task<void> reset();

private:
    // Spelled as the transcript record has always been named.
    struct Transactription {
        std::string interim;
        std::string accumulated;
        bool isCommited = false;

        std::string displayText() const;
    };

    void publish();
    void startFreshAfterCommit();

    std::shared_ptr<concurrencykit::Multicast<std::string>> updates_;
    std::shared_ptr<concurrencykit::Executor> executor_;
    Transactription transcription_;
};

}  // namespace lumora::core
