#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "MacOSRendering/RemoteTraceHeaders.h"

namespace lumora::macosrendering {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(RemoteTraceHeadersTest, KeepsOneHeaderPerIdentifierAndTheSixteenNewest) {
    RemoteTraceHeaders store;
    store.record("a", "1");
    store.record("b", "2");
    store.record("a", "3");
    EXPECT_EQ(store.headers(), (Pairs{{"b", "2"}, {"a", "3"}})) << "the newer header, at the end";

    for (int i = 0; i < 16; ++i) store.record("s" + std::to_string(i), "h");
    const auto held = store.headers();
    ASSERT_EQ(held.size(), 16u);
    EXPECT_EQ(held.front().first, "s0") << "the two oldest went";
    EXPECT_EQ(store.take("a"), std::nullopt);
}

TEST(RemoteTraceHeadersTest, TakingRemovesTheHeader) {
    RemoteTraceHeaders store;
    store.record("s1", "trace");
    EXPECT_EQ(store.take("s1"), "trace");
    EXPECT_EQ(store.take("s1"), std::nullopt);
    EXPECT_EQ(store.take("unknown"), std::nullopt);
}

TEST(RemoteTraceHeadersTest, RecordsFromManyThreadsAtOnce) {
    RemoteTraceHeaders store;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 500; ++i) {
                store.record(std::to_string(t) + ":" + std::to_string(i % 20), "h");
                (void)store.take(std::to_string((t + 1) % 4) + ":" + std::to_string(i % 20));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_LE(store.headers().size(), RemoteTraceHeaders::capacity);
}

}  // namespace
}  // namespace lumora::macosrendering
