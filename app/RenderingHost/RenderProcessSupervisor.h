#pragma once

// Owns the renderer process for the life of the application: spawns it, opens
// the channel, checks the protocol version, holds commands back until the
// renderer is ready (keeping only the newest pointer and window frame), hands
// every event on, and stops the renderer cleanly (unload, quit) or kills it.
// Confined to the main executor; every timer runs on the given clock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "RenderingHost/RenderProcessExitWatch.h"
#include "RenderingHost/RenderProcessLauncher.h"
#include "RenderingProtocol/RendererState.h"
#include "RenderingProtocol/RenderingCommand.h"
#include "RenderingProtocol/RenderingEvent.h"

namespace lumora::renderingchannel {
template <class Outgoing, class Incoming>
class MessageChannel;
}

namespace lumora::renderinghost {

class OutboundCommands;

struct RenderProcessFailure {
    enum class Kind { launch, protocolMismatch };
    Kind kind = Kind::launch;
    std::string launchDescription;   // for `launch`
    std::int64_t rendererVersion = 0;  // for `protocolMismatch`

    static RenderProcessFailure launch(std::string description) { return {Kind::launch, std::move(description), 0}; }
    static RenderProcessFailure protocolMismatch(std::int64_t version) { return {Kind::protocolMismatch, {}, version}; }
    bool operator==(const RenderProcessFailure&) const = default;
    std::string description() const;
};

struct RenderProcessPhase {
    enum class Kind { launching, connected, ready, stopping, closed, failed, idle };
    Kind kind = Kind::idle;
    std::int32_t processID = 0;        // for the alive phases
    std::optional<ProcessExit> exit;   // for `closed`
    std::optional<RenderProcessFailure> failure;  // for `failed`

    static RenderProcessPhase launching(std::int32_t pid) { return {Kind::launching, pid, {}, {}}; }
    static RenderProcessPhase connected(std::int32_t pid) { return {Kind::connected, pid, {}, {}}; }
    static RenderProcessPhase ready(std::int32_t pid) { return {Kind::ready, pid, {}, {}}; }
    static RenderProcessPhase stopping(std::int32_t pid) { return {Kind::stopping, pid, {}, {}}; }
    static RenderProcessPhase closed(ProcessExit exit) { return {Kind::closed, 0, exit, {}}; }
    static RenderProcessPhase failed(RenderProcessFailure failure) { return {Kind::failed, 0, {}, std::move(failure)}; }
    static RenderProcessPhase idle() { return {}; }
    bool operator==(const RenderProcessPhase&) const = default;

    bool isAlive() const noexcept;
    // The process id of an alive phase.
    std::optional<std::int32_t> pid() const noexcept;
    std::string description() const;
    friend std::ostream& operator<<(std::ostream& out, const RenderProcessPhase& phase) {
        return out << phase.description();
    }
};

class RenderProcessSupervisor : public std::enable_shared_from_this<RenderProcessSupervisor> {
public:
    using Channel = renderingchannel::MessageChannel<renderingprotocol::RenderingCommand, renderingprotocol::RenderingEvent>;

    static std::shared_ptr<RenderProcessSupervisor> make(RenderProcessLauncher launcher,
                                                         std::shared_ptr<concurrencykit::Executor> mainExecutor,
                                                         std::shared_ptr<concurrencykit::Clock> clock);

    std::function<void(const RenderProcessPhase&)> phaseChanged = [](const RenderProcessPhase&) {};
    std::function<void(const renderingprotocol::RenderingEvent&)> receivedEvent = [](const renderingprotocol::RenderingEvent&) {};

    const RenderProcessPhase& phase() const noexcept { return phase_; }
    const renderingprotocol::RendererState& renderer() const noexcept { return renderer_; }

    // Spawns the renderer with `extraEnvironment`; only from `idle` before any quit.
    void launch(const std::map<std::string, std::string>& extraEnvironment);
    // Writes, holds back or drops `command` by the phase; never blocks.
    void send(renderingprotocol::RenderingCommand command);
    // Returns once the renderer has ended (at once when nothing runs).
    concurrencykit::Task<void> quit();

    struct Token;
    RenderProcessSupervisor(Token, RenderProcessLauncher launcher, std::shared_ptr<concurrencykit::Executor> mainExecutor,
                            std::shared_ptr<concurrencykit::Clock> clock);
    ~RenderProcessSupervisor();

private:
    void setPhase(RenderProcessPhase phase);
    void handleEvent(const renderingprotocol::RenderingEvent& event);
    void handleExit(const ProcessExit& exit);
    void enqueuePending(renderingprotocol::RenderingCommand command);
    void kill(std::int32_t pid);
    void resumeAll(std::vector<concurrencykit::Continuation<void>>& waiters);
    template <class F>
    concurrencykit::TaskHandle<void> start(std::string name, F body);

    static concurrencykit::Task<void> eventLoop(std::weak_ptr<RenderProcessSupervisor> weak, std::shared_ptr<Channel> channel,
                                                std::int32_t pid);
    static concurrencykit::Task<void> exitLoop(std::weak_ptr<RenderProcessSupervisor> weak,
                                               concurrencykit::AsyncStream<ProcessExit> exits);

    RenderProcessPhase phase_;
    renderingprotocol::RendererState renderer_;
    RenderProcessLauncher launcher_;
    fernhollowlogger::Logger logger_{"supervisor"};
    std::shared_ptr<concurrencykit::Executor> main_;
    std::shared_ptr<concurrencykit::Clock> clock_;
    std::shared_ptr<Channel> channel_;
    std::shared_ptr<OutboundCommands> outbound_;
    std::unique_ptr<RenderProcessExitWatch> exitWatch_;
    concurrencykit::TaskHandle<void> eventLoop_;
    std::shared_ptr<ChildProcess> process_;
    std::deque<renderingprotocol::RenderingCommand> pending_;
    std::vector<concurrencykit::Continuation<void>> unloadWaiters_;
    std::vector<concurrencykit::Continuation<void>> exitWaiters_;
    bool isQuitting_ = false;
};

}  // namespace lumora::renderinghost
