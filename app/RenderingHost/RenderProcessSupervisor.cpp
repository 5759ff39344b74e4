/*
 * Runs the life of one renderer process, from spawn to exit, as a phase machine on the main
 * executor. `launch` starts three tasks: one writes queued commands, one reads events and one
 * waits for the exit. Events move the phase from launching through connected to ready, and until
 * ready `send` holds commands in `pending_`. `handleExit` is where channel, queue and process are
 * released and waiting `quit` calls resume. The event, exit and timer tasks hold the supervisor
 * weakly, so they do not keep it alive, and they check its state again after each wait.
 */
#include "RenderingHost/RenderProcessSupervisor.h"

#include <csignal>

#include "ConcurrencyKit/AsyncStream.h"
#include "FernhollowLogger/UntrustedText.h"
#include "RenderingChannel/MessageChannel.h"
#include "RenderingHost/OutboundCommands.h"
#include "RenderingProtocol/ProtocolConstants.h"

namespace lumora::renderinghost {

namespace ck = concurrencykit;
namespace rp = renderingprotocol;
using namespace std::chrono_literals;

// Defined in this file alone, so code elsewhere cannot create one and has to go through `make`,
// while make_shared can still call the constructor.
struct RenderProcessSupervisor::Token {};

namespace {

constexpr auto channelCloseGrace = 2s;
constexpr auto unloadAllowance = 5s;
constexpr auto quitAllowance = 10s;

ck::Task<void> writeOutbound(std::shared_ptr<OutboundCommands> outbound,
                             std::shared_ptr<RenderProcessSupervisor::Channel> channel) {
    while (auto command = co_await outbound->next()) co_await channel->post(std::move(*command));
}

}  // namespace

std::string RenderProcessFailure::description() const {
    if (kind == Kind::launch) return "launch(" + launchDescription + ")";
    return "protocolMismatch(rendererVersion: " + std::to_string(rendererVersion) + ")";
}

// Stopping counts as alive, since the process is still there until its exit is handled. Closed,
// failed and idle do not, so `pid` is empty in those phases even if `processID` holds a number.
bool RenderProcessPhase::isAlive() const noexcept {
    return kind == Kind::launching || kind == Kind::connected || kind == Kind::ready || kind == Kind::stopping;
}

std::optional<std::int32_t> RenderProcessPhase::pid() const noexcept {
    if (isAlive()) return processID;
    return std::nullopt;
}

std::string RenderProcessPhase::description() const {
    const std::string pidText = "(pid: " + std::to_string(processID) + ")";
    switch (kind) {
    case Kind::launching: return "launching" + pidText;
    case Kind::connected: return "connected" + pidText;
    case Kind::ready: return "ready" + pidText;
    case Kind::stopping: return "stopping" + pidText;
    case Kind::closed: return "closed(" + (exit ? exit->description() : std::string()) + ")";
    case Kind::failed: return "failed(" + (failure ? failure->description() : std::string()) + ")";
    case Kind::idle: return "idle";
    }
    return "idle";
}

std::shared_ptr<RenderProcessSupervisor> RenderProcessSupervisor::make(RenderProcessLauncher launcher,
                                                                       std::shared_ptr<ck::Executor> mainExecutor,
                                                                       std::shared_ptr<ck::Clock> clock) {
    return std::make_shared<RenderProcessSupervisor>(Token{}, std::move(launcher), std::move(mainExecutor), std::move(clock));
}

RenderProcessSupervisor::RenderProcessSupervisor(Token, RenderProcessLauncher launcher,
                                                 std::shared_ptr<ck::Executor> mainExecutor,
                                                 std::shared_ptr<ck::Clock> clock)
    : launcher_(std::move(launcher)), main_(std::move(mainExecutor)), clock_(std::move(clock)) {}

RenderProcessSupervisor::~RenderProcessSupervisor() {
    // Finishing the queue wakes the writer task, which shares ownership of it and would otherwise
    // wait for ever.
    if (outbound_) outbound_->finish();
    if (channel_) channel_->close();
}

template <class F>
ck::TaskHandle<void> RenderProcessSupervisor::start(std::string name, F body) {
    return ck::spawn(main_, std::move(body), ck::SpawnOptions{.name = std::move(name), .clock = clock_});
}

void RenderProcessSupervisor::setPhase(RenderProcessPhase phase) {
    // Setting an equal phase does not notify. The new phase is stored before the callback runs, so
    // a callback that reads `phase_` sees the current one.
    if (phase == phase_) return;
    phase_ = std::move(phase);
    phaseChanged(phase_);
}

void RenderProcessSupervisor::launch(const std::map<std::string, std::string>& extraEnvironment) {
    // A closed or failed supervisor does not launch again; neither does one that is quitting.
    if (phase_.kind != RenderProcessPhase::Kind::idle || isQuitting_) return;
    SpawnedRenderer spawned;
    try {
        spawned = launcher_.spawnRenderer(extraEnvironment);
    } catch (const RenderProcessLaunchFailure& failure) {
        setPhase(RenderProcessPhase::failed(RenderProcessFailure::launch(failure.description())));
        logger_.info([&] { return "launch failed: " + failure.description(); });
        return;
    }
    const std::int32_t pid = spawned.process->pid();
    process_ = spawned.process;
    channel_ = std::make_shared<Channel>(spawned.channelDescriptor, "host");
    setPhase(RenderProcessPhase::launching(pid));
    outbound_ = std::make_shared<OutboundCommands>(logger_);
    start("rendering.outbound", [outbound = outbound_, channel = channel_] { return writeOutbound(outbound, channel); });
    // The pid is passed along so the loop can later tell whether the phase still belongs to the
    // process it was started for.
    eventLoop_ = start("rendering.events", [weak = weak_from_this(), channel = channel_, pid] {
        return eventLoop(weak, channel, pid);
    });
    exitWatch_ = std::make_unique<RenderProcessExitWatch>(spawned.process);
    start("rendering.exit", [weak = weak_from_this(), exits = std::make_shared<ck::AsyncStream<ProcessExit>>(
                                                          exitWatch_->takeExits())]() mutable {
        return exitLoop(weak, std::move(*exits));
    });
    logger_.info([&] { return "spawned pid " + std::to_string(pid); });
}

ck::Task<void> RenderProcessSupervisor::eventLoop(std::weak_ptr<RenderProcessSupervisor> weak,
                                                  std::shared_ptr<Channel> channel, std::int32_t pid) {
    auto inbound = channel->takeInbound();
    while (auto event = co_await inbound.next()) {
        // Locked anew for each event, so no strong reference is held while waiting for the next
        // one.
        auto self = weak.lock();
        if (!self) co_return;
        self->handleEvent(*event);
    }
    auto self = weak.lock();
    // The pid is empty once the exit or a failure has been handled, and then there is nothing left
    // to wait for.
    if (!self || self->phase_.pid() != pid) co_return;
    self->logger_.info([] { return std::string("channel closed; waiting for exit"); });
    // Released for the grace period, so this task does not keep the supervisor alive while it
    // sleeps.
    self.reset();
    channel.reset();  // a closed channel is of no further use; let it go during the grace
    try {
        co_await ck::sleepFor(channelCloseGrace);
    } catch (const ck::CancellationError&) {
    }
    self = weak.lock();
    if (!self || pid <= 0 || self->phase_.pid() != pid) co_return;
    self->logger_.info([&] { return "renderer still running after channel closed; kill -9 " + std::to_string(pid); });
    self->kill(pid);
}

ck::Task<void> RenderProcessSupervisor::exitLoop(std::weak_ptr<RenderProcessSupervisor> weak,
                                                 ck::AsyncStream<ProcessExit> exits) {
    while (auto exit = co_await exits.next()) {
        if (auto self = weak.lock()) self->handleExit(*exit);
    }
}

void RenderProcessSupervisor::kill(std::int32_t pid) {
    // Through the pidfd of the process we started: a reaped pid reused by
    // another process can never receive it.
    if (process_ && process_->pid() == pid) process_->sendSignal(SIGKILL);
}

void RenderProcessSupervisor::resumeAll(std::vector<ck::Continuation<void>>& waiters) {
    // The list is moved out first, so a waiter that registers during the resumes joins a fresh
    // list instead of changing the one being walked.
    auto woken = std::move(waiters);
    waiters.clear();
    for (auto& waiter : woken) waiter.resume();
}

void RenderProcessSupervisor::handleEvent(const rp::RenderingEvent& event) {
    namespace ev = rp::renderingevent;
    // Recorded before anything else, so the code below and `receivedEvent` see renderer state that
    // includes this event.
    renderer_.record(event);
    if (const auto* character = event.as<ev::CharacterState>()) {
        logger_.info([&] { return "character " + fernhollowlogger::untrusted(character->change.id) + ": " + fernhollowlogger::untrusted(character->change.state.description()); });
        if (character->change.state.kind == rp::CharacterState::Kind::unloaded) resumeAll(unloadWaiters_);
    } else if (const auto* unity = event.as<ev::UnityState>()) {
        // Ready counts only after a matching hello has moved the phase to connected; in any other
        // phase it changes nothing here.
        if (unity->state == rp::UnityState::ready && phase_.kind == RenderProcessPhase::Kind::connected) {
            setPhase(RenderProcessPhase::ready(phase_.processID));
            logger_.info([] { return std::string("renderer ready"); });
            // Held commands go out in the order they were kept, through `push`, so the byte limit
            // applies to them as well.
            auto held = std::move(pending_);
            pending_.clear();
            for (auto& command : held) {
                if (outbound_) outbound_->push(std::move(command));
            }
        }
    } else if (const auto* hello = event.as<ev::Hello>()) {
        if (hello->protocolVersion != rp::RenderingProtocolVersion::current) {
            logger_.info([&] {
                return "protocol mismatch: renderer " + std::to_string(hello->protocolVersion) + ", host " +
                       std::to_string(rp::RenderingProtocolVersion::current);
            });
            // The pid must be read before the phase turns to failed, because `pid` is empty from
            // then on. The exit is still handled later, when the killed process has been reaped.
            if (const auto pid = phase_.pid(); pid && *pid > 0) kill(*pid);
            setPhase(RenderProcessPhase::failed(RenderProcessFailure::protocolMismatch(hello->protocolVersion)));
            // A mismatched hello is not passed on to `receivedEvent`.
            return;
        }
        // A repeated hello cannot take a ready renderer back to connected.
        if (phase_.kind == RenderProcessPhase::Kind::launching) setPhase(RenderProcessPhase::connected(phase_.processID));
    }
    receivedEvent(event);
}

void RenderProcessSupervisor::handleExit(const ProcessExit& exit) {
    // Ends a grace wait for this process early: there is nothing left to kill.
    eventLoop_.cancel();
    if (exitWatch_) exitWatch_->cancel();
    // Destroying the watch joins its thread, which has already delivered this exit and has no more
    // waiting to do.
    exitWatch_.reset();
    if (outbound_) outbound_->finish();
    outbound_.reset();
    if (auto channel = std::move(channel_)) channel->close();
    channel_.reset();
    process_.reset();
    // Forgets what the dead renderer had shown, so `characterIsShown` does not answer from stale
    // state.
    renderer_ = rp::RendererState{};
    // A failure stays the final phase, which keeps its cause visible; an exit during `quit` leads
    // to idle, and any other to closed with the exit attached.
    if (phase_.kind == RenderProcessPhase::Kind::failed) {
        logger_.info([&] { return "renderer exited after failure: " + exit.description(); });
    } else if (isQuitting_) {
        setPhase(RenderProcessPhase::idle());
        logger_.info([&] { return "renderer exited during shutdown: " + exit.description(); });
    } else {
        setPhase(RenderProcessPhase::closed(exit));
        logger_.info([&] { return "renderer exited (" + exit.description() + "); host quits"; });
    }
    // No unloaded event can come from a dead process, so waiters for it are released too. The
    // phase is already set, and `quit` relies on that when it checks again.
    resumeAll(unloadWaiters_);
    resumeAll(exitWaiters_);
}

void RenderProcessSupervisor::send(rp::RenderingCommand command) {
    using Kind = RenderProcessPhase::Kind;
    switch (phase_.kind) {
    case Kind::ready:
        if (outbound_) outbound_->push(std::move(command));
        return;
    case Kind::launching:
    case Kind::connected:
    case Kind::idle: enqueuePending(std::move(command)); return;
    // With the renderer stopping or gone the command is dropped, not held.
    case Kind::stopping:
    case Kind::closed:
    case Kind::failed: return;
    }
}

void RenderProcessSupervisor::enqueuePending(rp::RenderingCommand command) {
    if (OutboundCommands::coalesces(command)) {
        const auto index = command.value.index();
        // Same rule as the outbound queue: of two held pointer commands only the newer survives,
        // at the back.
        std::erase_if(pending_, [&](const rp::RenderingCommand& held) { return held.value.index() == index; });
    }
    pending_.push_back(std::move(command));
}

// Ends the renderer in two steps: unload a shown character, waiting at most `unloadAllowance`,
// then send Quit and wait for the exit, with a kill after `quitAllowance`. It returns at once when
// no process is alive.
ck::Task<void> RenderProcessSupervisor::quit() {
    // Keeps the supervisor alive across the suspensions below.
    auto self = shared_from_this();
    const auto pid = phase_.pid();
    if (!pid) co_return;
    if (isQuitting_) {
        // A second caller sends nothing and waits for the same exit as the first.
        co_await ck::withContinuation<void>([&](ck::Continuation<void> c) { exitWaiters_.push_back(std::move(c)); });
        co_return;
    }
    isQuitting_ = true;

    if (phase_.kind == RenderProcessPhase::Kind::ready && renderer_.characterIsShown()) {
        logger_.info([] { return std::string("unloading character before quit"); });
        if (outbound_) outbound_->push(rp::renderingcommand::UnloadCharacter{});
        std::weak_ptr<RenderProcessSupervisor> weak = self;
        auto timer = start("rendering.unload-timer", [weak]() -> ck::Task<void> {
            co_await ck::sleepFor(unloadAllowance);
            if (auto owner = weak.lock()) owner->resumeAll(owner->unloadWaiters_);
        });
        // Resumed by whichever comes first: the unloaded event, the timer or the exit of the
        // process.
        co_await ck::withContinuation<void>([&](ck::Continuation<void> c) { unloadWaiters_.push_back(std::move(c)); });
        timer.cancel();
    }

    // The process may have exited or failed during the unload wait. Waiting for its exit now could
    // last for ever, as `handleExit` may already have run.
    if (!phase_.isAlive() || phase_.pid() != pid) co_return;
    setPhase(RenderProcessPhase::stopping(*pid));
    std::weak_ptr<RenderProcessSupervisor> weak = self;
    const std::int32_t stoppingPid = *pid;
    auto killer = start("rendering.quit-timer", [weak, stoppingPid]() -> ck::Task<void> {
        co_await ck::sleepFor(quitAllowance);
        auto owner = weak.lock();
        // Compares kind and pid together, so the kill happens only if this very process is still
        // stopping.
        if (!owner || owner->phase_ != RenderProcessPhase::stopping(stoppingPid)) co_return;
        owner->logger_.info([&] { return "quit timed out; kill -9 " + std::to_string(stoppingPid); });
        owner->kill(stoppingPid);
    });
    logger_.info([] { return std::string("quit requested"); });
    if (outbound_) outbound_->push(rp::renderingcommand::Quit{});
    // `handleExit` resumes this, whether the renderer quit by itself or was killed by the timer.
    co_await ck::withContinuation<void>([&](ck::Continuation<void> c) { exitWaiters_.push_back(std::move(c)); });
    killer.cancel();
}

}  // namespace lumora::renderinghost
