#pragma once

// A small voice-agent client for the RTVI message protocol: it asks the
// service to start a bot (one HTTP POST), connects its transport with what
// came back, routes inbound messages to its delegate through the one table
// of inbound types, and sends text and client messages once the bot is ready.

#include <any>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConcurrencyKit/Task.h"
#include "FernhollowLogger/Logger.h"
#include "HTTP/Networking.h"
#include "VoiceAgentClient/RTVITransport.h"

namespace lumora::voiceagentclient {

// The start request was answered with a status outside 2xx.
class HTTPError : public std::runtime_error {
public:
    HTTPError(int statusCode, std::vector<std::uint8_t> body);
    int statusCode() const noexcept { return statusCode_; }
    const std::vector<std::uint8_t>& body() const noexcept { return body_; }

private:
    int statusCode_;
    std::vector<std::uint8_t> body_;
};

// The start request failed without an HTTP answer (the transport failed), or
// its answer did not read; `underlyingError` says why, when known.
class StartBotError : public std::runtime_error {
public:
    StartBotError(std::string message, std::exception_ptr underlying);
    const std::exception_ptr& underlyingError() const noexcept { return underlying_; }

private:
    std::exception_ptr underlying_;
};

struct StartBotParams {
    std::string endpoint;  // absolute URL
    std::map<std::string, std::string> headers;
    nlohmann::json requestData = nlohmann::json::object();
    std::optional<double> timeout;  // seconds; the networking default when absent
};

class RTVIClient : public std::enable_shared_from_this<RTVIClient> {
    struct Token {};

public:
    // Turns a 2xx answer into the transport's start result; throws on an
    // answer it cannot read (which becomes a StartBotError).
    using StartResultDecoder = std::function<std::any(const nlohmann::json&)>;

    static std::shared_ptr<RTVIClient> make(std::shared_ptr<RTVITransport> transport, RTVIClientOptions options,
                                            std::shared_ptr<http::Networking> networking = http::sharedNetworking());
    RTVIClient(Token, std::shared_ptr<RTVITransport> transport, RTVIClientOptions options,
               std::shared_ptr<http::Networking> networking);

    // Held weakly, by the client and its transport.
    void setDelegate(std::weak_ptr<RTVIClientDelegate> delegate);
    const std::shared_ptr<RTVITransport>& transport() const noexcept { return transport_; }

    // POSTs `requestData` as JSON ("Content-Type: application/json" plus
    // `headers`). Throws HTTPError or StartBotError.
    concurrencykit::Task<std::any> startBot(StartBotParams params, StartResultDecoder decode);
    // Connects the transport with a start result.
    concurrencykit::Task<void> connect(std::any startResult);
    concurrencykit::Task<void> disconnect();

    bool isReady() const { return transport_->state() == TransportState::ready; }
    // Both throw RTVIError (botNotReady) until the bot is ready.
    void sendText(const std::string& content, bool runImmediately = true, bool audioResponse = true);
    void sendClientMessage(const std::string& type, std::optional<nlohmann::json> payload);

private:
    void handleInbound(const RTVIMessageInbound& message);
    void requireReady() const;

    const std::shared_ptr<RTVITransport> transport_;
    const RTVIClientOptions options_;
    const std::shared_ptr<http::Networking> networking_;
    std::weak_ptr<RTVIClientDelegate> delegate_;
    const fernhollowlogger::Logger logger_{"rtvi-client"};
};

}  // namespace lumora::voiceagentclient
