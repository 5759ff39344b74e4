#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "RenderingChannel/ChannelFailure.h"
#include "RenderingChannel/FrameAccumulator.h"
#include "RenderingChannel/FrameSocket.h"
#include "RenderingChannel/MessageChannel.h"
#include "RenderingProtocol/RenderingCommand.h"
#include "RenderingProtocol/RenderingEvent.h"

namespace lumora::renderingchannel {
namespace {

namespace ck = concurrencykit;
namespace rp = renderingprotocol;
using Channel = MessageChannel<rp::RenderingCommand, rp::RenderingEvent>;
using fernhollowlogger::LogLevel;

// The renderer's end of the socket pair, read and written with plain calls.
class Peer {
public:
    explicit Peer(int fd) : fd_(fd) {}
    ~Peer() { closeEnd(); }

    void write(const std::vector<std::uint8_t>& bytes) const {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
            ASSERT_GT(n, 0) << errno;
            written += static_cast<std::size_t>(n);
        }
    }
    void writeFrame(const std::string& payload) const {
        write(makeFrame(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size())));
    }
    // The next frame's payload; empty at the end of the stream.
    std::optional<std::string> readFrame() {
        for (;;) {
            if (auto payload = accumulator_.nextFrame()) return std::string(payload->begin(), payload->end());
            // Only what was handed out goes: the frames after it stay for the next calls.
            accumulator_.buffer.erase(accumulator_.buffer.begin(), accumulator_.buffer.begin() + accumulator_.consumed);
            accumulator_.consumed = 0;
            std::uint8_t chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return std::nullopt;
            accumulator_.buffer.insert(accumulator_.buffer.end(), chunk, chunk + n);
        }
    }
    void closeEnd() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    FrameAccumulator accumulator_;
};

struct Pair {
    std::shared_ptr<Channel> channel;
    std::unique_ptr<Peer> peer;
};

Pair makePair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return {std::make_shared<Channel>(fds[0], "host"), std::make_unique<Peer>(fds[1])};
}

std::vector<rp::RenderingEvent> drain(ck::AsyncStream<rp::RenderingEvent>& inbound) {
    return ck::runBlocking([&]() -> ck::Task<std::vector<rp::RenderingEvent>> {
        std::vector<rp::RenderingEvent> events;
        while (auto event = co_await inbound.next()) events.push_back(std::move(*event));
        co_return events;
    });
}

const std::string hello = R"({"hello":{"protocolVersion":21}})";
const std::string ready = R"({"unityState":{"_0":"ready"}})";

class MessageChannelTest : public ::testing::Test {
protected:
    fernhollowlogger::testing::ScopedCapturingLog log;
};

TEST_F(MessageChannelTest, SendsOneFramePerCommandUpToTheLimit) {
    auto [channel, peer] = makePair();
    const std::size_t overhead = Channel::encode(rp::renderingcommand::PlayEffect{""}).size();
    const rp::RenderingCommand largest = rp::renderingcommand::PlayEffect{std::string(1'048'576 - overhead, 'x')};
    const rp::RenderingCommand tooLarge = rp::renderingcommand::PlayEffect{std::string(1'048'577 - overhead, 'x')};

    std::thread reader([&, &peer = peer] {
        EXPECT_EQ(peer->readFrame()->size(), 1'048'576u);
        EXPECT_EQ(peer->readFrame(), R"({"quit":{}})");
    });
    ck::runBlocking(channel->send(largest));
    try {
        ck::runBlocking(channel->send(tooLarge));
        ADD_FAILURE() << "sent an oversized frame";
    } catch (const ChannelFailure& failure) {
        EXPECT_EQ(failure, ChannelFailure::frameTooLarge(1'048'577));
    }
    ck::runBlocking(channel->post(rp::renderingcommand::SetCharacterWindowFrame{{0, 0, std::nan(""), 1}}));
    ck::runBlocking(channel->send(rp::renderingcommand::Quit{}));
    reader.join();
    EXPECT_EQ(log->take("channel.host", LogLevel::error).size(), 1u) << "the non-finite frame is logged, not sent";
}

TEST_F(MessageChannelTest, DeliversEveryFrameOfAChunkInOrder) {
    auto [channel, peer] = makePair();
    auto inbound = channel->takeInbound();
    std::vector<std::uint8_t> chunk;
    for (const auto& payload : {hello, ready, std::string(R"({"clickThrough":{"_0":true}})")}) {
        const auto one = makeFrame(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
        chunk.insert(chunk.end(), one.begin(), one.end());
    }
    peer->write(chunk);
    peer->closeEnd();
    const auto events = drain(inbound);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], rp::RenderingEvent(rp::renderingevent::Hello{21}));
    EXPECT_EQ(events[2], rp::RenderingEvent(rp::renderingevent::ClickThrough{true}));
    EXPECT_TRUE(log->entries().empty()) << "the end of the stream closes without a line";
}

TEST_F(MessageChannelTest, ABadFrameClosesTheChannelAfterWhatCameBefore) {
    struct Case {
        const char* name;
        std::vector<std::string> payloads;
        std::vector<std::uint8_t> raw;  // written after the payloads
        std::size_t delivered;
        const char* logged;
    };
    const Case cases[] = {
        {"undecodable second of three", {hello, R"({"hello":{}})", ready}, {}, 1, "frame rejected: decoding("},
        {"zero-length frame", {hello, ""}, {}, 1, "frame rejected: decoding("},
        {"not JSON", {"{"}, {}, 0, "frame rejected: decoding("},
        // The parser would stop at the NUL and read a "hello".
        {"a NUL before the tail", {hello + std::string(1, '\0') + "x"}, {}, 0, "frame rejected: decoding("},
        // A failing length fails the whole chunk: nothing of it is delivered.
        {"oversized length", {hello}, {0x00, 0x10, 0x00, 0x01, '{', '}'}, 0, "frame rejected: frameTooLarge(bytes: 1048577)"},
    };
    for (const auto& c : cases) {
        auto [channel, peer] = makePair();
        auto inbound = channel->takeInbound();
        std::vector<std::uint8_t> chunk;
        for (const auto& payload : c.payloads) {
            const auto one = makeFrame(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
            chunk.insert(chunk.end(), one.begin(), one.end());
        }
        chunk.insert(chunk.end(), c.raw.begin(), c.raw.end());
        peer->write(chunk);
        EXPECT_EQ(drain(inbound).size(), c.delivered) << c.name;
        const auto lines = log->take("channel.host", LogLevel::error);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].rfind(c.logged, 0), 0u) << c.name << ": " << lines[0];
        EXPECT_FALSE(peer->readFrame()) << c.name << ": the host end is shut down";
    }
}

TEST_F(MessageChannelTest, WritingToAGonePeerFailsWithoutASignal) {
    auto [channel, peer] = makePair();
    peer->closeEnd();
    try {
        ck::runBlocking(channel->send(rp::renderingcommand::Quit{}));
        ADD_FAILURE() << "wrote to a closed peer";
    } catch (const ChannelFailure& failure) {
        EXPECT_EQ(failure, ChannelFailure::io(EPIPE));
    }
    ck::runBlocking(channel->post(rp::renderingcommand::Quit{}));
    // A peer that closed its end is no error: its exit says whether it failed.
    EXPECT_EQ(log->take("channel.host", LogLevel::error), std::vector<std::string>{});
    EXPECT_EQ(log->take("channel.host", LogLevel::debug),
              std::vector<std::string>{"send failed: io(errno: " + std::to_string(EPIPE) + ")"});
}

// Senders on several threads while the socket is full: frames go out whole
// (some at once on the sender's thread, some queued behind a partly written
// one) and each sender's frames in the order it sent them.
TEST_F(MessageChannelTest, FramesFromSeveralSendersStayWholeAndInOrder) {
    constexpr int senders = 4;
    constexpr int frames = 40;
    auto [channel, peer] = makePair();
    const std::string padding(50'000, 'p');
    auto effect = [&](int sender, int index) {
        return rp::RenderingCommand(rp::renderingcommand::PlayEffect{std::to_string(sender) + ":" + std::to_string(index) + padding});
    };
    std::vector<std::thread> threads;
    for (int sender = 0; sender < senders; ++sender) {
        threads.emplace_back([&, sender] {
            for (int i = 0; i < frames; ++i) ck::runBlocking(channel->send(effect(sender, i)));
        });
    }
    std::vector<int> next(senders, 0);
    for (int received = 0; received < senders * frames; ++received) {
        const auto payload = peer->readFrame();
        ASSERT_TRUE(payload);
        const auto json = nlohmann::json::parse(*payload, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << payload->substr(0, 40);
        const std::string name = json.begin().value().begin().value().get<std::string>();
        const int sender = std::stoi(name.substr(0, name.find(':')));
        ASSERT_TRUE(sender >= 0 && sender < senders);
        ASSERT_EQ(name.substr(0, name.find('p')), std::to_string(sender) + ":" + std::to_string(next[sender]));
        ASSERT_TRUE(*payload == Channel::encode(effect(sender, next[sender]))) << name.substr(0, 12);
        ++next[sender];
    }
    for (auto& thread : threads) thread.join();
}

TEST_F(MessageChannelTest, CloseEndsInboundAndLaterSendsFail) {
    auto [channel, peer] = makePair();
    auto inbound = channel->takeInbound();
    channel->close();
    channel->close();
    EXPECT_TRUE(drain(inbound).empty());
    EXPECT_THROW(ck::runBlocking(channel->send(rp::renderingcommand::Quit{})), ChannelFailure);
    EXPECT_FALSE(peer->readFrame());
}

TEST_F(MessageChannelTest, ALaggingConsumerLosesNothing) {
    // Far more than the socket buffers and the undelivered limit hold, so the
    // reader must pause and resume for the writer to finish.
    constexpr int count = 6000;
    auto [channel, peer] = makePair();
    auto inbound = channel->takeInbound();
    const std::string padding(900, 'p');
    std::thread writer([&, &peer = peer] {
        for (int i = 0; i < count; ++i) {
            peer->writeFrame(R"({"sceneVisualState":{"_0":")" + std::to_string(i) + padding + R"("}})");
        }
        peer->closeEnd();
    });
    const auto events = drain(inbound);
    writer.join();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(events[i].as<rp::renderingevent::SceneVisualState>()->json, std::to_string(i) + padding);
    }
}

// The reader stops taking frames off the socket once 1,024 wait for the
// consumer, so a stalled consumer holds the renderer back instead of growing
// without bound; it goes on when the consumer catches up.
TEST_F(MessageChannelTest, TheReaderPausesAtOneThousandAndTwentyFourUndeliveredFrames) {
    constexpr std::size_t limit = 1024;
    constexpr int count = 3000;  // far past the limit and what the socket buffers hold
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Peer peer(fds[1]);
    auto socket = std::make_shared<FrameSocket>(fds[0], "host");
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t delivered = 0;
    std::size_t taken = 0;
    std::size_t pausedAt = 0;  // what was waiting when the reader last stopped to wait
    bool finished = false;
    socket->start(FrameSocket::Handlers{
        .deliver =
            [&](std::vector<std::uint8_t>) {
                std::lock_guard lock(mutex);
                ++delivered;
            },
        .undelivered =
            [&] {
                std::lock_guard lock(mutex);
                const std::size_t waiting = delivered - taken;
                // The reader asks before every read: an answer at the limit is a pause.
                if (waiting >= limit) {
                    pausedAt = waiting;
                    changed.notify_all();
                }
                return waiting;
            },
        .finished =
            [&] {
                std::lock_guard lock(mutex);
                finished = true;
                changed.notify_all();
            },
    });
    const std::string payload = R"({"sceneVisualState":{"_0":")" + std::string(1000, 'p') + R"("}})";
    std::thread writer([&] {
        for (int i = 0; i < count; ++i) peer.writeFrame(payload);
        peer.closeEnd();
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return pausedAt > 0 || finished; }));
        EXPECT_FALSE(finished) << "the reader took all " << delivered << " frames while nobody consumed";
        // A read takes at most 64 KiB, so at most one read's frames lie beyond the limit.
        EXPECT_GE(pausedAt, limit);
        EXPECT_LT(pausedAt, limit + 65536 / payload.size() + 1);
        // The consumer takes everything waiting: the reader goes on to the end.
        taken = delivered;
        pausedAt = 0;
    }
    socket->consumerProgressed();
    {
        std::unique_lock lock(mutex);
        while (!finished) {
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return pausedAt > 0 || finished; }));
            taken = delivered;
            pausedAt = 0;
            lock.unlock();
            socket->consumerProgressed();
            lock.lock();
        }
        EXPECT_EQ(delivered, static_cast<std::size_t>(count));
    }
    writer.join();
    socket->close();
}

// The peer hangs up, the reader closes the socket and is still handing on
// the end when another thread closes too: that close waits for the end to
// have been delivered, so whoever winds the consumers down next sees it.
TEST(FrameSocketTest, ACloseAfterThePeerHungUpReturnsOnceTheEndWasDelivered) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto socket = std::make_shared<FrameSocket>(fds[0], "host");
    std::mutex mutex;
    std::condition_variable changed;
    bool finishing = false;
    std::atomic<bool> finished = false;
    socket->start(FrameSocket::Handlers{
        .deliver = [](std::vector<std::uint8_t>) {},
        .undelivered = [] { return std::size_t{0}; },
        .finished =
            [&] {
                {
                    std::lock_guard lock(mutex);
                    finishing = true;
                }
                changed.notify_all();
                // Long enough that a close which does not wait returns first.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                finished = true;
            },
    });
    ::close(fds[1]);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return finishing; }));
    }
    socket->close();
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace lumora::renderingchannel
