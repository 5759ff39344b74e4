/*
 * Runs the shared store contract against the in-memory store, then checks two things of its own:
 * stores made separately share no items, and concurrent writes and removals on one store leave the
 * expected set.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "SecureStoreContract.h"

namespace lumora::platform::testing {
namespace {

INSTANTIATE_TEST_SUITE_P(InMemory, SecureStoreContract,
                         ::testing::Values(StoreMaker{"InMemory", [] { return makeInMemorySecureStore(); }}),
                         [](const auto& info) { return info.param.name; });

TEST(InMemorySecureStore, TwoStoresKeepTheirOwnItems) {
    auto first = makeInMemorySecureStore();
    auto second = makeInMemorySecureStore();
    runBlocking(first->write({"lumora", ""}, bytes("one")));
    EXPECT_EQ(runBlocking(second->read({"lumora", ""})), std::nullopt);
}

TEST(InMemorySecureStore, WritersOnManyThreadsAllLand) {
    auto store = makeInMemorySecureStore();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([store, t] {
            for (int i = 0; i < 50; ++i) {
                const SecureStoreKey key{"lumora", std::to_string(t) + "/" + std::to_string(i)};
                // The value is the account text itself, so a value that landed under another key
                // would show up below.
                runBlocking(store->write(key, bytes(key.account)));
                // Odd items are removed again: "0/3" must read as empty and "0/4" as its own text,
                // which leaves 100 of the 200 keys.
                if (i % 2) runBlocking(store->remove(key));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 50; ++i) {
            const SecureStoreKey key{"lumora", std::to_string(t) + "/" + std::to_string(i)};
            EXPECT_EQ(runBlocking(store->read(key)), i % 2 ? std::nullopt : std::optional(bytes(key.account)));
        }
    }
}

}  // namespace
}  // namespace lumora::platform::testing
