#include "RenderingChannel/FrameSocket.h"

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

#include "RenderingChannel/ChannelFailure.h"
#include "RenderingChannel/FrameAccumulator.h"

namespace lumora::renderingchannel {

namespace {
constexpr std::size_t readChunkSize = 64 * 1024;
}

FrameSocket::FrameSocket(int fileDescriptor, std::string label)
    : fd_(fileDescriptor),
      logger_("channel." + label),
      executor_(concurrencykit::SerialExecutor::makeWithThread("com.fernhollow.rendering-channel." + label)) {}

FrameSocket::~FrameSocket() {
    close();
    std::thread reader;
    {
        std::lock_guard lock(mutex_);
        reader = std::move(reader_);
    }
    if (reader.joinable()) {
        // Detached only when the reader itself let go of the last reference.
        if (reader.get_id() == std::this_thread::get_id()) reader.detach();
        else reader.join();
    }
    ::close(fd_);
}

void FrameSocket::start(Handlers handlers) {
    std::lock_guard lock(mutex_);  // the reader starts by taking it, so it sees `reader_` set
    handlers_ = std::move(handlers);
    reader_ = std::thread([this] {
        concurrencykit::setCurrentThreadName("rendering.read");
        readLoop();
    });
}

void FrameSocket::readLoop() {
    FrameAccumulator accumulator;
    std::vector<std::uint8_t> chunk(readChunkSize);
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            resume_.wait(lock, [&] { return closed_ || handlers_.undelivered() < maxUndelivered; });
            if (closed_) return;
        }
        const ssize_t count = ::recv(fd_, chunk.data(), chunk.size(), 0);
        if (count > 0) {
            try {
                for (auto& payload : accumulator.append(std::span(chunk.data(), static_cast<std::size_t>(count)))) {
                    handlers_.deliver(std::move(payload));
                }
            } catch (const ChannelFailure& failure) {
                logger_.error([&] { return "frame rejected: " + failure.description(); });
                close();
                return;
            }
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        const int error = count < 0 ? errno : 0;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;  // our own shutdown, not the peer's doing
        }
        if (error != 0) logger_.error([&] { return "read failed errno=" + std::to_string(error); });
        close();
        return;
    }
}

bool FrameSocket::writeFrameNow(std::span<const std::uint8_t> payload) {
    PendingFrame frame{makeFrame(payload), 0};
    std::lock_guard lock(writeMutex_);
    if (queued_.empty()) {
        while (frame.written < frame.bytes.size()) {
            const ssize_t count = ::send(fd_, frame.bytes.data() + frame.written, frame.bytes.size() - frame.written,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
            if (count < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                throw ChannelFailure::io(errno);
            }
            frame.written += static_cast<std::size_t>(count);
        }
        if (frame.written == frame.bytes.size()) return true;
    }
    queued_.push_back(std::move(frame));
    return false;
}

void FrameSocket::writeQueued() {
    PendingFrame* frame = nullptr;
    {
        std::lock_guard lock(writeMutex_);
        if (queued_.empty()) return;
        frame = &queued_.front();  // stays put while others queue behind it
    }
    struct Done {
        FrameSocket& socket;
        ~Done() {
            std::lock_guard lock(socket.writeMutex_);
            socket.queued_.pop_front();
        }
    } done{*this};
    while (frame->written < frame->bytes.size()) {
        const ssize_t count = ::send(fd_, frame->bytes.data() + frame->written, frame->bytes.size() - frame->written, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw ChannelFailure::io(errno);
        }
        frame->written += static_cast<std::size_t>(count);
    }
}

void FrameSocket::consumerProgressed() {
    { std::lock_guard lock(mutex_); }
    resume_.notify_all();
}

void FrameSocket::close() {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = !closed_;
        closed_ = true;
    }
    if (first) {
        // Ends a blocked recv or send at once; the descriptor itself is closed
        // only when nothing can use it any more.
        ::shutdown(fd_, SHUT_RDWR);
        resume_.notify_all();
        if (handlers_.finished) handlers_.finished();
    }
    // Even when the reader closed first (the peer hung up), a close from any
    // other thread returns only once the reader has ended, so `finished` has
    // been delivered by then: a caller that winds its consumers down next
    // would otherwise miss it.
    std::thread reader;
    {
        std::lock_guard lock(mutex_);
        if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader = std::move(reader_);
    }
    if (reader.joinable()) reader.join();
}

}  // namespace lumora::renderingchannel
