/*
 * Runs one set of gtest cases against whichever store a StoreMaker builds, so different
 * implementations are held to the same results. SetUp asks the parameter whether the store can
 * run, then makes a new store object for the test. The fixture's read, write and remove turn the
 * store's tasks into blocking calls through run, which pumps an event loop when the parameter
 * supplies one. Stored items may outlast a test, so the cases use separate keys and remove what
 * they wrote.
 */
#pragma once

// Behaviour every SecureStore shares; each test binary instantiates it with
// its own store.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "SecureStoreTestSupport.h"

namespace lumora::platform::testing {

// Carries callables rather than a store, so the object is built inside the running test and only
// after the skip check has passed.
struct StoreMaker {
    std::string name;
    std::function<std::shared_ptr<SecureStore>()> make;
    // Why the store cannot run here; empty (or unset) when it can.
    std::function<std::string()> skipReason;
    // One round of the event loop the store answers through; unset when it needs none.
    std::function<void()> pump;
};

// gtest finds this by argument-dependent lookup when it prints the test parameter; without it the
// parameter would show as a dump of raw bytes.
inline void PrintTo(const StoreMaker& maker, std::ostream* out) { *out << maker.name; }

class SecureStoreContract : public ::testing::TestWithParam<StoreMaker> {
protected:
    void SetUp() override {
        if (GetParam().skipReason) {
            // GTEST_SKIP returns from SetUp at once: make is not called, store stays null, and
            // gtest does not run the test body.
            if (std::string reason = GetParam().skipReason(); !reason.empty()) GTEST_SKIP() << "no Secret Service here: " << reason;
        }
        store = GetParam().make();
    }

    template <class T>
    T run(concurrencykit::Task<T> task) { return runPumping(std::move(task), GetParam().pump); }
    std::optional<SecretData> read(const SecureStoreKey& key) { return run(store->read(key)); }
    void write(const SecureStoreKey& key, SecretData data) { run(store->write(key, std::move(data))); }
    void remove(const SecureStoreKey& key) { run(store->remove(key)); }

    std::shared_ptr<SecureStore> store;
};

TEST_P(SecureStoreContract, WrittenSecretsReadBackByteForByte) {
    const struct {
        SecureStoreKey key;
        SecretData data;
    } cases[] = {
        {{"sessionCredentials", ""}, bytes(R"({"sessionToken":"t","userId":"u"})")},
        {{"lumora.test", "someone@example.org"}, bytes("hunter2")},
        {{"lumora.binary", "a"}, SecretData{0x00, 0xff, 0x7f, 0x80, 0x00, 0x0a}},
        {{"lumora.empty", "a"}, SecretData{}},
        {{"lumora.unicode \xc3\xa9", "\xe2\x82\xac"}, bytes("caf\xc3\xa9")},
    };
    // Everything is written before the first read, so a write that overwrote another case's item
    // would show up as wrong data.
    for (const auto& c : cases) write(c.key, c.data);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.service);
        auto got = read(c.key);
        // The empty secret must come back as a present value of zero bytes, not as absent, so
        // presence is checked apart from content.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.data);
    }
    for (const auto& c : cases) remove(c.key);
}

TEST_P(SecureStoreContract, AMissingItemReadsAsAbsentAndRemovingItSucceeds) {
    const SecureStoreKey key{"lumora.missing", ""};
    EXPECT_EQ(read(key), std::nullopt);
    EXPECT_NO_THROW(remove(key));
    EXPECT_EQ(read(key), std::nullopt);
}

TEST_P(SecureStoreContract, WritingAgainReplacesAndRemoveForgets) {
    const SecureStoreKey key{"lumora.replace", ""};
    write(key, bytes("first"));
    write(key, bytes("second"));
    EXPECT_EQ(read(key), bytes("second"));
    remove(key);
    EXPECT_EQ(read(key), std::nullopt);
}

TEST_P(SecureStoreContract, ServiceAndAccountBothTellItemsApart) {
    const SecureStoreKey plain{"lumora.keys", ""};
    const SecureStoreKey withAccount{"lumora.keys", "a"};
    const SecureStoreKey otherService{"lumora.keys2", ""};
    // Would meet if the two parts were simply joined.
    const SecureStoreKey joinedA{"lumora.ab", "c"};
    // Both pairs concatenate to lumora.abc; a store keyed on that text would return B for both
    // reads.
    const SecureStoreKey joinedB{"lumora.a", "bc"};
    write(plain, bytes("plain"));
    write(withAccount, bytes("account"));
    write(otherService, bytes("other"));
    write(joinedA, bytes("A"));
    write(joinedB, bytes("B"));
    EXPECT_EQ(read(plain), bytes("plain"));
    EXPECT_EQ(read(withAccount), bytes("account"));
    EXPECT_EQ(read(otherService), bytes("other"));
    EXPECT_EQ(read(joinedA), bytes("A"));
    EXPECT_EQ(read(joinedB), bytes("B"));

    // plain has the same service and differs only by its empty account, so an empty account must
    // count as an exact value, not as a match for any account.
    remove(withAccount);
    EXPECT_EQ(read(withAccount), std::nullopt);
    EXPECT_EQ(read(plain), bytes("plain")) << "removing one account must leave the others";
    for (const auto& key : {plain, otherService, joinedA, joinedB}) remove(key);
}

TEST_P(SecureStoreContract, BadKeysAreRefusedByEveryOperation) {
    // An empty service, then a NUL and invalid UTF-8 in either part. The explicit lengths keep
    // what follows the NUL: 8 bytes for the first, where a plain literal would end after lumora.
    const SecureStoreKey cases[] = {
        {"", "account"},
        {std::string("lumora\0x", 8), ""},
        {"lumora.nul", std::string("a\0b", 3)},
        {"lumora.\xff", ""},
        {"lumora.utf8", "\xc3"},
    };
    for (const auto& key : cases) {
        SCOPED_TRACE(::testing::PrintToString(key.service) + " / " + ::testing::PrintToString(key.account));
        const std::function<void()> operations[] = {
            [&] { read(key); },
            [&] { write(key, bytes("x")); },
            [&] { remove(key); },
        };
        // The call and the run of its task both happen inside the try, so a store may refuse the
        // key at either point.
        for (const auto& operation : operations) {
            try {
                operation();
                ADD_FAILURE() << "no error";
            } catch (const SecureStoreError& error) {
                EXPECT_EQ(error.code(), SecureStoreErrorCode::invalidKey);
            }
        }
    }
    EXPECT_EQ(read({"lumora", ""}), std::nullopt) << "a key cut at its NUL must not have been written";
}

TEST_P(SecureStoreContract, AnOperationMayOutliveTheStoreObject) {
    const SecureStoreKey key{"lumora.outlive", ""};
    auto writing = store->write(key, bytes("kept"));
    auto reading = store->read(key);
    auto removing = store->remove(key);
    // Drops the fixture's reference before the tasks are run, so each must keep alive whatever
    // state it still needs. They then run in order, because the read expects what the write
    // stored.
    store.reset();
    run(std::move(writing));
    EXPECT_EQ(run(std::move(reading)), bytes("kept"));
    run(std::move(removing));
}

}  // namespace lumora::platform::testing
