#pragma once

// The untyped half of a message channel: one connected stream socket, one
// reader thread that reassembles frames and hands each payload on as soon as
// it is complete, and a serial executor of its own on which frames are
// written whole, one at a time, when they cannot be written at once: a frame
// the socket takes whole without waiting, with no write queued before it, is
// written on the sender's thread (no hand-over to another thread, none
// back). The reader pauses while the consumer has
// `maxUndelivered` payloads or more waiting, so a stalled consumer cannot make
// the process grow without bound.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::renderingchannel {

class FrameSocket {
public:
    static constexpr std::size_t maxUndelivered = 1024;

    struct Handlers {
        // One complete payload; throws ChannelFailure::decoding to reject it.
        std::function<void(std::vector<std::uint8_t>)> deliver;
        // Payloads delivered and not yet taken by the consumer.
        std::function<std::size_t()> undelivered;
        // The channel closed: no payload follows.
        std::function<void()> finished;
    };

    // Owns `fileDescriptor` from now on. `label` names the executor
    // ("com.fernhollow.rendering-channel." + label) and the log category
    // ("channel." + label).
    FrameSocket(int fileDescriptor, std::string label);
    ~FrameSocket();
    FrameSocket(const FrameSocket&) = delete;
    FrameSocket& operator=(const FrameSocket&) = delete;

    // Starts the reader thread; call once.
    void start(Handlers handlers);

    // Writes one frame with `payload` on the calling thread if no frame is
    // queued and the socket takes all of it without waiting, and returns true.
    // Otherwise queues what is left of it and returns false: the caller then
    // runs `writeQueued` once on `executor()`. Throws ChannelFailure
    // (frameTooLarge before anything is written, io when the socket fails).
    bool writeFrameNow(std::span<const std::uint8_t> payload);

    // Writes the frame at the head of the queue, looping over partial writes;
    // run it on `executor()`, once per frame queued. Frames go out in the
    // order they were queued. Throws ChannelFailure::io when the socket fails.
    void writeQueued();

    // Wakes a paused reader once the consumer has taken payloads.
    void consumerProgressed();

    // Shuts the socket down (pending reads and writes end), stops the reader
    // and finishes the inbound side. Idempotent; safe from any thread. Called
    // from any thread but the reader's, it returns once `finished` has run,
    // whoever closed first.
    void close();

    const std::shared_ptr<concurrencykit::SerialExecutor>& executor() const noexcept { return executor_; }
    const fernhollowlogger::Logger& logger() const noexcept { return logger_; }

private:
    void readLoop();
    void ingest(std::span<const std::uint8_t> chunk);

    int fd_;
    fernhollowlogger::Logger logger_;
    std::shared_ptr<concurrencykit::SerialExecutor> executor_;
    Handlers handlers_;
    struct PendingFrame {
        std::vector<std::uint8_t> bytes;
        std::size_t written = 0;
    };
    std::mutex writeMutex_;
    std::deque<PendingFrame> queued_;  // under writeMutex_; its head written only by the executor
    std::mutex mutex_;
    std::condition_variable resume_;
    bool closed_ = false;
    std::thread reader_;
};

}  // namespace lumora::renderingchannel
