#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioEngine/BufferPlayer.h"
#include "AudioEngine/PlaybackReport.h"
#include "AudioEngineCore/AudioWorker.h"

namespace lumora::audioengine {
namespace {

// A player's state moves on several threads (the playback thread finishes,
// the caller interrupts, the worker stops); the owner must see the changes in
// the order they were made, or it ends believing a state the player left.
// Three threads take turns round one cycle, each making only its own step.
TEST(PlaybackReportTest, ChangesMadeOnSeveralThreadsAreReportedInTheirOrder) {
    audioenginecore::AudioWorker worker;
    std::mutex mutex;
    std::vector<PlaybackState> seen;
    PlaybackReport<PlaybackState> report(PlaybackState::idle, PlayerStateBlock<PlaybackState>{[&](PlaybackState state) {
                                             std::lock_guard lock(mutex);
                                             seen.push_back(state);
                                         }},
                                         worker);
    constexpr int rounds = 4000;
    const PlaybackState cycle[] = {PlaybackState::playing, PlaybackState::finished, PlaybackState::idle};
    std::vector<std::thread> threads;
    for (int step = 0; step < 3; ++step) {
        threads.emplace_back([&, step] {
            const PlaybackState from = cycle[(step + 2) % 3];
            const PlaybackState to = cycle[step];
            for (int made = 0; made < rounds;) {
                if (report.compareExchange(from, to)) ++made;
                else std::this_thread::yield();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::promise<void> drained;
    worker.submit([&] { drained.set_value(); });  // the worker runs its jobs in order
    drained.get_future().wait();

    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), std::size_t{3 * rounds});
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i], cycle[i % 3]) << "report " << i << " is out of order";
    }
}

}  // namespace
}  // namespace lumora::audioengine
