#pragma once

// Turns every change of the published engine state into short key=value
// lines on the category loggers, keeps the newest lines, and streams them to
// followers: a new follower first gets what is kept, then live lines.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "AudioEngineCore/AudioWorker.h"
#include "AudioEngineCore/EngineState.h"
#include "ConcurrencyKit/AsyncStream.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::audioengine {

using audioenginecore::AudioWorker;
using audioenginecore::EngineState;

class EngineLog final : public std::enable_shared_from_this<EngineLog> {
public:
    struct Token;
    static std::shared_ptr<EngineLog> make(std::int64_t capacity, const fernhollowlogger::Logger& logger,
                                           AudioWorker& worker = AudioWorker::shared());
    EngineLog(Token, std::int64_t capacity, const fernhollowlogger::Logger& logger, AudioWorker& worker);

    // Worker only.
    void append(fernhollowlogger::LogLevel level, const fernhollowlogger::Logger& logger, std::string message);
    void record(const EngineState& current, const EngineState& previous);
    // Any thread.
    concurrencykit::AsyncStream<std::string> follow();

    std::int64_t capacity() const noexcept { return capacity_; }
    const std::deque<std::string>& lines() const noexcept { return lines_; }

private:
    std::int64_t capacity_;
    const fernhollowlogger::Logger& logger_;
    const fernhollowlogger::Logger& sessionLogger_;
    const fernhollowlogger::Logger& voiceProcessingLogger_;
    std::deque<std::string> lines_;
    std::map<std::uint64_t, concurrencykit::StreamContinuation<std::string>> followers_;
    std::atomic<std::uint64_t> nextFollower_{1};
    AudioWorker* worker_;
};

}  // namespace lumora::audioengine
