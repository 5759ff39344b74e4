#include "VoiceAgentClient/RTVIClient.h"

#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/UntrustedJSON.h"
#include "HTTP/LoggableURL.h"

namespace lumora::voiceagentclient {

namespace ck = concurrencykit;
using nlohmann::json;

HTTPError::HTTPError(int statusCode, std::vector<std::uint8_t> body)
    : std::runtime_error("The start request was answered with HTTP status " + std::to_string(statusCode)),
      statusCode_(statusCode),
      body_(std::move(body)) {}

StartBotError::StartBotError(std::string message, std::exception_ptr underlying)
    : std::runtime_error(std::move(message)), underlying_(std::move(underlying)) {}

std::shared_ptr<RTVIClient> RTVIClient::make(std::shared_ptr<RTVITransport> transport, RTVIClientOptions options,
                                             std::shared_ptr<http::Networking> networking) {
    auto client = std::make_shared<RTVIClient>(Token{}, std::move(transport), options, std::move(networking));
    std::weak_ptr<RTVIClient> weak = client;
    client->transport_->setOnMessage([weak](const RTVIMessageInbound& message) {
        if (auto self = weak.lock()) self->handleInbound(message);
    });
    client->transport_->initialize(options);
    return client;
}

RTVIClient::RTVIClient(Token, std::shared_ptr<RTVITransport> transport, RTVIClientOptions options,
                       std::shared_ptr<http::Networking> networking)
    : transport_(std::move(transport)), options_(options), networking_(std::move(networking)) {}

void RTVIClient::setDelegate(std::weak_ptr<RTVIClientDelegate> delegate) {
    delegate_ = delegate;
    transport_->setDelegate(std::move(delegate));
}

ck::Task<std::any> RTVIClient::startBot(StartBotParams params, StartResultDecoder decode) {
    auto self = shared_from_this();
    http::URLRequest request(params.endpoint);
    request.httpMethod = "POST";
    request.setValue("Content-Type", "application/json");
    for (const auto& [name, value] : params.headers) request.setValue(name, value);
    const auto body = params.requestData.dump(-1, ' ', false, json::error_handler_t::replace);
    request.body = std::vector<std::uint8_t>(body.begin(), body.end());
    if (params.timeout) request.timeoutInterval = *params.timeout;
    // The start answer carries credentials of its own: never a redirect elsewhere.
    request.redirectPolicy = http::URLRequest::RedirectPolicy::sameOrigin;

    http::NetworkResult result;
    try {
        result = co_await self->networking_->perform(std::move(request));
    } catch (const ck::CancellationError&) {
        throw;
    } catch (...) {
        throw StartBotError("The start request failed", std::current_exception());
    }
    const auto& [response, data] = result;
    if (response.statusCode < 200 || response.statusCode > 299) {
        self->logger_.error([&] {
            return "Start request to " + http::loggableURL(params.endpoint) + " answered " +
                   std::to_string(response.statusCode);
        });
        throw HTTPError(response.statusCode, data);
    }
    try {
        co_return decode(platform::parseUntrustedJSON(data));
    } catch (...) {
        throw StartBotError("The start answer could not be read", std::current_exception());
    }
}

ck::Task<void> RTVIClient::connect(std::any startResult) {
    auto self = shared_from_this();
    auto params = self->transport_->transformStartBotResultToConnectionParams(startResult);
    co_await self->transport_->initDevices();
    co_await self->transport_->connect(std::move(params));
}

ck::Task<void> RTVIClient::disconnect() { return transport_->disconnect(); }

void RTVIClient::requireReady() const {
    if (!isReady()) throw RTVIError(RTVIError::Kind::botNotReady, "The bot is not ready");
}

void RTVIClient::sendText(const std::string& content, bool runImmediately, bool audioResponse) {
    requireReady();
    transport_->sendMessage(RTVIMessageOutbound::sendText(content, runImmediately, audioResponse));
}

void RTVIClient::sendClientMessage(const std::string& type, std::optional<json> payload) {
    requireReady();
    transport_->sendMessage(RTVIMessageOutbound::clientMessage(type, std::move(payload)));
}

void RTVIClient::handleInbound(const RTVIMessageInbound& message) {
    auto delegate = delegate_.lock();
    if (!delegate) return;
    std::weak_ptr<RTVIClient> weak = weak_from_this();
    const bool handled = dispatchInbound(
        message, *delegate, [this] { transport_->setState(TransportState::ready); },
        [weak](const LLMFunctionCallData& call, json result) {
            auto self = weak.lock();
            if (!self) return;
            try {
                self->transport_->sendMessage(RTVIMessageOutbound::llmFunctionCallResult(
                    call.functionName, call.toolCallId, call.arguments, std::move(result)));
            } catch (const std::exception& error) {
                self->logger_.error([&] { return std::string("Function call result not sent: ") + error.what(); });
            }
        });
    if (!handled) logger_.debug([&] { return "Ignored inbound message of type " + fernhollowlogger::untrusted(message.type); });
}

}  // namespace lumora::voiceagentclient
