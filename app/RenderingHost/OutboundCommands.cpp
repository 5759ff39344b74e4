/*
 * Queues rendering commands under a byte budget and hands them to a single waiting consumer.
 * `push` adds the estimate of a command to `bytes_` and `next` takes the same estimate off, so the
 * two must agree for as long as a command is queued.
 */
#include "RenderingHost/OutboundCommands.h"

#include <algorithm>

namespace lumora::renderinghost {

namespace ck = concurrencykit;
namespace rp = renderingprotocol;

bool OutboundCommands::coalesces(const rp::RenderingCommand& command) {
    return command.is<rp::renderingcommand::Pointer>() || command.is<rp::renderingcommand::SetCharacterWindowFrame>();
}

std::size_t OutboundCommands::estimatedBytes(const rp::RenderingCommand& command) {
    std::size_t bytes = 128;
    if (const auto* speech = command.as<rp::renderingcommand::Speech>()) {
        if (const auto* append = std::get_if<rp::speechcommand::Append>(&speech->command.value)) {
            // Multiplies before dividing, since 4 / 3 alone is 1 in integers: 3000 bytes of audio
            // count as 4000, plus the base 128.
            bytes += append->audio.size() * 4 / 3;
        }
    } else if (const auto* load = command.as<rp::renderingcommand::LoadCharacter>()) {
        bytes += load->launchConfig ? load->launchConfig->size() : 0;
    }
    return bytes;
}

void OutboundCommands::push(rp::RenderingCommand command) {
    if (finished_) return;
    if (coalesces(command)) {
        const auto index = command.value.index();
        // The replacement joins the back: pointer A, speech, then pointer B leaves speech, pointer
        // B.
        std::erase_if(commands_, [&](const rp::RenderingCommand& queued) {
            if (queued.value.index() != index) return false;
            bytes_ -= estimatedBytes(queued);
            return true;
        });
    }
    const std::size_t size = estimatedBytes(command);
    if (bytes_ + size > maxBytes) {
        if (!overLimit_) logger_.error([] { return std::string("outbound backlog over 64 MiB; dropping commands"); });
        overLimit_ = true;
        return;
    }
    // An accepted command re-arms the log line, so each new run of drops is reported once.
    overLimit_ = false;
    bytes_ += size;
    commands_.push_back(std::move(command));
    wake();
}

void OutboundCommands::finish() {
    finished_ = true;
    commands_.clear();
    bytes_ = 0;
    wake();
}

void OutboundCommands::wake() {
    if (!waiter_) return;
    auto continuation = std::move(*waiter_);
    // Emptied before resuming, so that the resumed consumer can store a new continuation.
    waiter_.reset();
    continuation.resume();
}

ck::Task<std::optional<rp::RenderingCommand>> OutboundCommands::next() {
    // Checks again after a wake, because `finish` wakes with an empty queue too.
    while (commands_.empty()) {
        if (finished_) co_return std::nullopt;
        co_await ck::withContinuation<void>([this](ck::Continuation<void> c) { waiter_.emplace(std::move(c)); });
    }
    rp::RenderingCommand command = std::move(commands_.front());
    commands_.pop_front();
    bytes_ -= estimatedBytes(command);
    co_return command;
}

}  // namespace lumora::renderinghost
