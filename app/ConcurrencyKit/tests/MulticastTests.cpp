/*
 * Checks that a multicast gives each subscriber a stream with a buffer of its own, forgets streams
 * that are gone, and lets buffered values be read after finish().
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "ConcurrencyKit/Multicast.h"
#include "ConcurrencyKit/TaskHandle.h"

using namespace lumora::concurrencykit;

namespace {

// The next `count` values of `stream`, fewer when it finishes first.
std::vector<int> take(AsyncStream<int>& stream, std::size_t count) {
    // runBlocking waits when the buffer is empty and the stream is still open, so ask for no more
    // than is buffered unless the stream has been finished.
    std::vector<int> values;
    for (std::size_t i = 0; i < count; ++i) {
        if (std::optional<int> value = runBlocking(stream.next())) values.push_back(*value);
        else break;
    }
    return values;
}

TEST(MulticastTest, EachStreamGetsWhatIsYieldedWhileItIsRegisteredInItsOwnBuffer) {
    auto multicast = Multicast<int>::make(BufferingPolicy::bufferingNewest(2));
    auto early = multicast->subscribe();
    multicast->yield(1);
    auto late = multicast->subscribe();
    for (int value : {2, 3}) multicast->yield(value);
    EXPECT_EQ(take(early, 2), (std::vector<int>{2, 3}));  // its oldest value was dropped, not the other's
    EXPECT_EQ(take(late, 2), (std::vector<int>{2, 3}));
    EXPECT_EQ(multicast->subscriberCount(), 2u);
}

TEST(MulticastTest, AConsumerThatEndsItsStreamIsForgotten) {
    auto multicast = Multicast<int>::make();
    {
        auto stream = multicast->subscribe();
        EXPECT_EQ(multicast->subscriberCount(), 1u);
    }
    // Leaving the scope destroyed the stream, and that alone unregisters it.
    EXPECT_EQ(multicast->subscriberCount(), 0u);
    multicast->yield(1);  // to nobody
}

TEST(MulticastTest, FinishEndsTheStreamsAfterTheirValuesAndLaterOnesStartFinished) {
    auto multicast = Multicast<int>::make();
    auto stream = multicast->subscribe();
    multicast->yield(7);
    multicast->finish();
    // Asks for five but gets one: the finished stream hands over 7, then reports its end.
    EXPECT_EQ(take(stream, 5), (std::vector<int>{7}));
    auto later = multicast->subscribe();
    EXPECT_EQ(runBlocking(later.next()), std::nullopt);
    // Finishing dropped the first stream, and one subscribed afterwards is not registered.
    EXPECT_EQ(multicast->subscriberCount(), 0u);
}

}  // namespace
