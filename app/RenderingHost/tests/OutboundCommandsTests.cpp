/*
 * Pins down how the queue of commands bound for the renderer treats stale and excess entries.
 * Commands go in through push() and come out through next(), while waiting() and waitingBytes()
 * let the tests look inside without taking anything.
 */
#include <gtest/gtest.h>

#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "RenderingHost/OutboundCommands.h"
#include "RenderingProtocol/SpeechCommand.h"

namespace lumora::renderinghost {
namespace {

namespace ck = concurrencykit;
namespace rp = renderingprotocol;
namespace cmd = rp::renderingcommand;

TEST(OutboundCommandsTest, ANewerPointerOrFrameReplacesTheOneStillWaiting) {
    OutboundCommands outbound(fernhollowlogger::Logger("supervisor"));
    outbound.push(cmd::Pointer{{1, 1, 0, 0}});
    outbound.push(cmd::SetCharacterWindowFrame{{0, 0, 1, 1}});
    outbound.push(cmd::PlayEffect{"a"});
    outbound.push(cmd::Pointer{{2, 2, 1, 0}});
    outbound.push(cmd::SetCharacterWindowFrame{{0, 0, 2, 2}});
    // A replacement goes to the back of the queue, not into the old one's place, so the effect
    // pushed third now comes first.
    const std::deque<rp::RenderingCommand> expected = {cmd::PlayEffect{"a"}, cmd::Pointer{{2, 2, 1, 0}},
                                                      cmd::SetCharacterWindowFrame{{0, 0, 2, 2}}};
    EXPECT_EQ(outbound.waiting(), expected);
    const auto taken = ck::runBlocking(outbound.next());
    EXPECT_EQ(taken, std::optional<rp::RenderingCommand>(cmd::PlayEffect{"a"}));
    outbound.finish();
    // finish() gives up what still waits: the pointer and the frame are not handed out, and their
    // bytes no longer count.
    EXPECT_EQ(ck::runBlocking(outbound.next()), std::nullopt);
    EXPECT_EQ(outbound.waitingBytes(), 0u);
}

TEST(OutboundCommandsTest, PastTheByteLimitCommandsAreDroppedWithOneLine) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    OutboundCommands outbound(fernhollowlogger::Logger("supervisor"));
    // 24,000 floats take 96,000 bytes, so 1000 pushes carry 96 MB of samples, while 64 MiB is
    // about 67.1 million bytes: the limit must strike before the loop ends.
    const std::vector<float> second(24'000);
    const rp::RenderingCommand speech = cmd::Speech{rp::makeAppend("s", second)};
    std::size_t accepted = 0;
    for (int i = 0; i < 1000; ++i) {
        outbound.push(speech);
        accepted = outbound.waiting().size();
    }
    EXPECT_LE(outbound.waitingBytes(), OutboundCommands::maxBytes);
    EXPECT_LT(accepted, 1000u);
    EXPECT_GT(accepted, 500u);
    EXPECT_EQ(log->take("supervisor", fernhollowlogger::LogLevel::error),
              std::vector<std::string>{"outbound backlog over 64 MiB; dropping commands"});
    // Once the writer catches up, commands are taken again.
    ck::runBlocking(outbound.next());
    outbound.push(cmd::Quit{});
    EXPECT_EQ(outbound.waiting().back(), rp::RenderingCommand(cmd::Quit{}));
}

}  // namespace
}  // namespace lumora::renderinghost
