/*
 * Tears a subscription down and maps each failure or close code to retry, refresh the query, or
 * stop. The two rule functions are static and touch no subscription, so `AgentService` hands them
 * to the connection as plain function pointers. `stop` empties the members before it tells anyone,
 * and leaves the ending of the old connection to a task of its own.
 */
#include "Core/Agent/AgentSubscription.h"

#include "API/Client.h"
#include "API/InvalidStatusCodeError.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "FernhollowLogger/ExceptionText.h"
#include "FernhollowLogger/UntrustedText.h"
#include "WebSocket/URLSessionWebSocket.h"

namespace lumora::core {

using cloudflareagents::AgentReconnectAction;

namespace {

const fernhollowlogger::Logger& agentLog() {
    static const fernhollowlogger::Logger logger("agent-ws");
    return logger;
}

}  // namespace

AgentSubscription::AgentSubscription(std::string apiBase, MakeSocket makeSocket)
    : apiBase_(std::move(apiBase)), makeSocket_(std::move(makeSocket)) {
    concurrencykit::assertMainThread();
}

void AgentSubscription::stop() {
    key_.reset();
    // Cancelled first: no state or open signal of the old connection is forwarded after the teardown.
    if (openedTask_) std::exchange(openedTask_, std::nullopt)->cancel();
    if (runTask_) std::exchange(runTask_, std::nullopt)->cancel();
    // Taken out before `onTeardown` runs, so the callback already finds `connection()` null.
    auto taken = std::exchange(connection_, nullptr);
    states_.reset();
    // Runs even if no connection was held, so the very first `connectCharacter` also reports an
    // empty state.
    if (onTeardown) onTeardown();
    if (taken)
        concurrencykit::spawn(concurrencykit::mainExecutor(), [taken]() -> concurrencykit::Task<void> {
            taken->stop();
            co_return;
        });
}

// Rethrows the failure to sort it by type. A branch that finds no matching kind or status does not
// return, and control reaches the warning and the retry at the end.
AgentReconnectAction AgentSubscription::errorAction(std::exception_ptr failure) {
    const auto& log = agentLog();
    try {
        std::rethrow_exception(failure);
    } catch (const websocket::URLSessionWebSocket::Failure& error) {
        // Only a refusal that carries a response can be judged by status. 401 asks for a new
        // token, 403 ends the attempts, and another status such as 500 is retried.
        if (error.kind() == websocket::URLSessionWebSocket::Failure::Kind::connectionRefused && error.response()) {
            if (error.response()->statusCode == 401) {
                log.warning([] { return "Handshake unauthorized — re-minting"; });
                return AgentReconnectAction::refreshQuery;
            }
            if (error.response()->statusCode == 403) {
                log.error([&] { return "Permanent failure — stopping: " + std::string(error.what()); });
                return AgentReconnectAction::stop;
            }
        }
    } catch (const api::Client::Failure& error) {
        if (error.kind() == api::Client::Failure::Kind::sessionExpired) {
            log.warning([] { return "Session expired during mint — stopping; will restart on re-auth"; });
            return AgentReconnectAction::stop;
        }
    } catch (const api::InvalidStatusCodeError& error) {
        // Only 403 is final here; a 500, for example, is retried.
        if (error.code() == 403) {
            log.error([&] { return "Permanent failure — stopping: " + std::string(error.what()); });
            return AgentReconnectAction::stop;
        }
    } catch (...) {
        // Any other failure is retried, its text logged just below.
    }
    log.warning([&] { return "Agent connection error: " + fernhollowlogger::untrusted(fernhollowlogger::describeException(failure)); });
    return AgentReconnectAction::retry;
}

AgentReconnectAction AgentSubscription::closeAction(std::optional<std::int64_t> closeCode) {
    if (!closeCode) return AgentReconnectAction::retry;
    // 4001 and 4003 are treated as 401 and 403 are in `errorAction`. Codes not listed, such as
    // 1001, are retried like a close without a code.
    switch (*closeCode) {
        case 1000:
            agentLog().info([] { return "Server closed (1000) — staying closed"; });
            return AgentReconnectAction::stop;
        case 4001: return AgentReconnectAction::refreshQuery;
        case 4003:
            agentLog().error([] { return "4003 Forbidden — stopping"; });
            return AgentReconnectAction::stop;
        default: return AgentReconnectAction::retry;
    }
}

}  // namespace lumora::core
