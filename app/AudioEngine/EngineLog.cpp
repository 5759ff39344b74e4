/*
 * Runs in two directions that meet on the audio worker. On the way in, record compares two engine
 * states and hands a line per difference to append, which logs it, keeps it and passes it to the
 * followers. On the way out, follow may be called from any thread, so it only builds the stream
 * there and leaves every access to the kept lines and the follower map to worker jobs. That
 * confinement is why neither container has a lock.
 */
#include "AudioEngine/EngineLog.h"

#include <atomic>

namespace lumora::audioengine {

using audioenginecore::BusState;
namespace LogValue = audioenginecore::LogValue;
using fernhollowlogger::LogLevel;

// Complete only in this source file, so code elsewhere cannot create one and has to go through
// make, although the constructor is public for std::make_shared.
struct EngineLog::Token {};

std::shared_ptr<EngineLog> EngineLog::make(std::int64_t capacity, const fernhollowlogger::Logger& logger,
                                           AudioWorker& worker) {
    // Shared ownership is required: follow relies on weak_from_this, which yields an empty pointer
    // for an object that no shared_ptr owns.
    return std::make_shared<EngineLog>(Token{}, capacity, logger, worker);
}

// A capacity of 0 or below becomes 1, so the newest line is always kept and the follower buffer
// size is never zero.
EngineLog::EngineLog(Token, std::int64_t capacity, const fernhollowlogger::Logger& logger, AudioWorker& worker)
    : capacity_(std::max<std::int64_t>(capacity, 1)), logger_(logger),
      sessionLogger_(audioenginecore::loggers::session()), voiceProcessingLogger_(audioenginecore::loggers::voiceProcessing()),
      worker_(&worker) {}

void EngineLog::append(LogLevel level, const fernhollowlogger::Logger& logger, std::string message) {
    logger.log(level, [&] { return message; });
    lines_.push_back(message);
    while (static_cast<std::int64_t>(lines_.size()) > capacity_) lines_.pop_front();
    for (const auto& [id, follower] : followers_) follower.yield(message);
}

namespace {
const char* flag(bool value) { return value ? "true" : "false"; }

// Lists only the compared fields that differ, with their new values: a bus that went inactive and
// muted gives "active=false muted=true". A change in another field, such as isRunning, gives an
// empty string, and record then writes no line for that bus.
std::string busChanges(const BusState& now, const BusState& before) {
    std::string items;
    auto add = [&](const std::string& item) { items += (items.empty() ? "" : " ") + item; };
    if (now.isEnabled != before.isEnabled) add(std::string("enabled=") + flag(now.isEnabled));
    if (now.isActive != before.isActive) add(std::string("active=") + flag(now.isActive));
    if (now.isAvailable != before.isAvailable) add(std::string("available=") + flag(now.isAvailable));
    if (now.isMuted != before.isMuted) add(std::string("muted=") + flag(now.isMuted));
    if (now.device != before.device) add("device=" + LogValue::device(now.device));
    if (now.format != before.format) add("format=" + LogValue::format(now.format));
    if (now.error != before.error) add("error=" + LogValue::error(now.error));
    return items;
}
}  // namespace

void EngineLog::record(const EngineState& current, const EngineState& previous) {
    if (!(current.phase == previous.phase)) append(LogLevel::info, logger_, "engine phase=" + current.phase.description());
    for (auto kind : audioenginecore::kAllBusKinds) {
        const auto& now = current[kind];
        const auto& before = previous[kind];
        const auto items = busChanges(now, before);
        if (items.empty()) continue;
        // A cleared error is logged at info level; only an error that appears or is replaced by a
        // different one raises the line to error level.
        const bool newError = now.error && now.error != before.error;
        append(newError ? LogLevel::error : LogLevel::info, logger_,
               std::string("bus=") + audioenginecore::toString(kind) + " " + items);
    }
    if (!(current.session == previous.session)) {
        const auto& s = current.session;
        append(LogLevel::info, sessionLogger_,
               "session aggregate=" + LogValue::device(s.aggregateDevice) + " otherAudio=" + flag(s.isOtherAudioPlaying) +
                   " input=" + LogValue::device(s.input) + " output=" + LogValue::device(s.output) +
                   " rate=" + std::to_string(static_cast<long long>(s.timing.sampleRate)) +
                   " buffer=" + LogValue::milliseconds(s.timing.bufferDuration) +
                   " frames=" + std::to_string(s.timing.bufferFrames));
    }
    if (!(current.voiceProcessing.phase == previous.voiceProcessing.phase))
        append(LogLevel::info, voiceProcessingLogger_, "voice processing phase=" + current.voiceProcessing.phase.description());
}

concurrencykit::AsyncStream<std::string> EngineLog::follow() {
    auto [stream, continuation] =
        concurrencykit::makeStream<std::string>(concurrencykit::BufferingPolicy::bufferingNewest(static_cast<std::size_t>(capacity_)));
    const std::uint64_t id = nextFollower_.fetch_add(1);
    std::weak_ptr<EngineLog> weak = weak_from_this();
    AudioWorker* worker = worker_;
    continuation.setOnTermination([weak, worker, id](concurrencykit::StreamTermination) {
        worker->submit([weak, id] {
            if (auto log = weak.lock()) log->followers_.erase(id);
        });
    });
    // Replaying and registering in one worker job means no append can fall between them, so a
    // follower neither misses a line nor gets one twice. The stream buffer holds capacity_ lines,
    // enough for the whole replay.
    worker_->submit([weak, id, continuation] {
        auto log = weak.lock();
        if (!log) return;
        for (const auto& line : log->lines_) continuation.yield(line);
        log->followers_.emplace(id, continuation);
    });
    return std::move(stream);
}

}  // namespace lumora::audioengine
