#pragma once

// A framed JSON message channel over one end of a connected stream socket
// pair: `Outgoing` messages are encoded (compact, "/" escaped, non-finite
// floats refused) and written one frame each; incoming frames are decoded as
// `Incoming` and delivered on `inbound` in arrival order. An oversized or
// undecodable incoming frame closes the channel with a log line; so do a read
// error and the end of the stream (without a line).
//
// Owned through std::shared_ptr; `send` and `post` keep what they need alive.

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"
#include "Foundation/JSONCoding.h"
#include "RenderingChannel/ChannelFailure.h"
#include "RenderingChannel/FrameSocket.h"

namespace lumora::renderingchannel {

template <class Outgoing, class Incoming>
class MessageChannel {
public:
    // Takes ownership of `fileDescriptor` and starts reading at once.
    MessageChannel(int fileDescriptor, std::string label)
        : socket_(std::make_shared<FrameSocket>(fileDescriptor, std::move(label))) {
        auto [stream, continuation] = concurrencykit::makeStream<Incoming>();
        inbound_.emplace(std::move(stream));
        std::weak_ptr<FrameSocket> weakSocket = socket_;
        continuation.setOnConsumed([weakSocket](std::size_t remaining) {
            if (remaining + 1 >= FrameSocket::maxUndelivered) {
                if (auto socket = weakSocket.lock()) socket->consumerProgressed();
            }
        });
        socket_->start(FrameSocket::Handlers{
            .deliver =
                [continuation](std::vector<std::uint8_t> payload) {
                    std::optional<Incoming> message;
                    try {
                        message.emplace(platform::decodeJSON<Incoming>(payload));
                    } catch (const std::exception& error) {
                        throw ChannelFailure::decoding(error.what());
                    }
                    continuation.yield(std::move(*message));
                },
            .undelivered = [continuation] { return continuation.bufferedCount(); },
            .finished = [continuation] { continuation.finish(); },
        });
    }

    ~MessageChannel() { socket_->close(); }
    MessageChannel(const MessageChannel&) = delete;
    MessageChannel& operator=(const MessageChannel&) = delete;

    // The incoming messages, for their one consumer; empty after the first call.
    concurrencykit::AsyncStream<Incoming> takeInbound() {
        concurrencykit::AsyncStream<Incoming> stream;
        if (inbound_) {
            stream = std::move(*inbound_);
            inbound_.reset();
        }
        return stream;
    }

    // Encodes `message` into one frame and writes it, on the calling thread
    // when the socket takes it at once and on the channel's executor
    // otherwise; returns when written. Throws ChannelFailure (frameTooLarge,
    // io) or platform::JSONEncodingError; nothing is written on either of the
    // first two.
    concurrencykit::Task<void> send(Outgoing message) { return sendOn(socket_, std::move(message)); }

    // `send`, logging a failure as "send failed: " and its description.
    concurrencykit::Task<void> post(Outgoing message) { return postOn(socket_, std::move(message)); }

    void close() { socket_->close(); }

    // The encoded payload of `message`, as `send` writes it.
    // Members in the order the message types write them (never sorted).
    static std::string encode(const Outgoing& message) { return platform::encodeJSONText(nlohmann::ordered_json(message)); }

private:
    static concurrencykit::Task<void> sendOn(std::shared_ptr<FrameSocket> socket, Outgoing message) {
        const std::string payload = encode(message);
        if (socket->writeFrameNow(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()))) co_return;
        co_await concurrencykit::on(socket->executor());
        socket->writeQueued();
    }

    static concurrencykit::Task<void> postOn(std::shared_ptr<FrameSocket> socket, Outgoing message) {
        std::string failure;
        bool peerGone = false;
        try {
            co_await sendOn(socket, std::move(message));
        } catch (const ChannelFailure& error) {
            failure = error.what();
            // The other end closed its socket (it quit, or ended): its exit is
            // what tells whether something went wrong.
            peerGone = error.kind() == ChannelFailure::Kind::io &&
                       (error.errorNumber() == EPIPE || error.errorNumber() == ECONNRESET);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (failure.empty()) co_return;
        socket->logger().log(peerGone ? fernhollowlogger::LogLevel::debug : fernhollowlogger::LogLevel::error,
                             [&] { return "send failed: " + failure; });
    }

    std::shared_ptr<FrameSocket> socket_;
    std::optional<concurrencykit::AsyncStream<Incoming>> inbound_;
};

}  // namespace lumora::renderingchannel
