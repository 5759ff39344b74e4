#pragma once

// The commands on their way to the renderer, taken one at a time by the
// writing task. While a write blocks, a newer pointer or window frame replaces
// the one still waiting, and past `maxBytes` unsent, commands are dropped with
// one log line, so a stalled renderer cannot make the host grow without bound.
// Confined to one executor (the main one).

#include <cstddef>
#include <deque>
#include <optional>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Task.h"
#include "FernhollowLogger/Logger.h"
#include "RenderingProtocol/RenderingCommand.h"

namespace lumora::renderinghost {

class OutboundCommands {
public:
    static constexpr std::size_t maxBytes = std::size_t{64} << 20;

    explicit OutboundCommands(fernhollowlogger::Logger logger) : logger_(std::move(logger)) {}

    // The kinds of which only the newest waiting one counts.
    static bool coalesces(const renderingprotocol::RenderingCommand& command);
    // About what a command costs on the wire: speech audio dominates.
    static std::size_t estimatedBytes(const renderingprotocol::RenderingCommand& command);

    void push(renderingprotocol::RenderingCommand command);
    // Drops what waits; `next` then ends.
    void finish();
    // The oldest waiting command, waiting for one; none once finished.
    concurrencykit::Task<std::optional<renderingprotocol::RenderingCommand>> next();

    const std::deque<renderingprotocol::RenderingCommand>& waiting() const noexcept { return commands_; }
    std::size_t waitingBytes() const noexcept { return bytes_; }

private:
    void wake();

    fernhollowlogger::Logger logger_;
    std::deque<renderingprotocol::RenderingCommand> commands_;
    std::size_t bytes_ = 0;
    bool finished_ = false;
    bool overLimit_ = false;
    std::optional<concurrencykit::Continuation<void>> waiter_;
};

}  // namespace lumora::renderinghost
