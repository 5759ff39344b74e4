// Against a real Secret Service: a private session bus and a keyring daemon
// with a throw-away login keyring (tests/peers/dbus), stopped at the end.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <memory>
#include <string>
#include <vector>

#include "FernhollowLogger/testing/CapturingLog.h"
#include "SecureStore/SecretServiceStore.h"
#include "SecureStoreContract.h"
#include "tests/peers/dbus/KeyringTestEnvironment.h"

namespace lumora::platform::testing {
namespace {

using fernhollowlogger::testing::CapturingLog;

// Adds a log capture to the keyring set-up. It is installed once, after the base set-up, and spans
// the tests of the whole run, so a test that counts lines has to pick out its own. log() may be
// called only after SetUp(), as the pointer is null before.
class KeyringEnvironment : public peers::KeyringTestEnvironment {
public:
    void SetUp() override {
        KeyringTestEnvironment::SetUp();
        log_ = CapturingLog::install();
    }
    CapturingLog& log() { return *log_; }

private:
    std::shared_ptr<CapturingLog> log_;
};

// One turn of the Qt loop, with a limit of 50 ms. Jobs are posted to the application's thread and
// answered through its loop, so a test waiting on that thread has to keep turning it.
void pumpQt() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50); }

// Registered during static initialization, before the tests start. GoogleTest owns the object from
// then on, so this pointer must not be deleted.
KeyringEnvironment* const keyring =
    static_cast<KeyringEnvironment*>(::testing::AddGlobalTestEnvironment(new KeyringEnvironment));

// The skip reason is asked through a lambda because SetUp() has not run yet when the suite is
// registered.
INSTANTIATE_TEST_SUITE_P(SecretService, SecureStoreContract,
                         ::testing::Values(StoreMaker{"SecretService", [] { return makeSecretServiceStore(); },
                                                    [] { return keyring->skipReason(); }, pumpQt}),
                         [](const auto& info) { return info.param.name; });

TEST(SecretServiceStore, TwoStoresSeeTheSameItemsAndSecretsStayOutOfTheLog) {
    if (!keyring->skipReason().empty()) GTEST_SKIP() << "no Secret Service here: " << keyring->skipReason();
    const std::string secret = "s3cret-token-value";
    const SecureStoreKey key{"sessionCredentials", ""};
    auto writer = makeSecretServiceStore();
    runPumping(writer->write(key, bytes(secret)), pumpQt);
    // The writer is gone before the reader exists, so the value read back can only have come from
    // the keyring.
    writer.reset();
    auto reader = makeSecretServiceStore();
    EXPECT_EQ(runPumping(reader->read(key), pumpQt), bytes(secret));
    runPumping(reader->remove(key), pumpQt);
    EXPECT_EQ(runPumping(reader->read(key), pumpQt), std::nullopt);
    for (const auto& line : keyring->log().lines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST(SecretServiceStore, AKeyringThatDoesNotAnswerCountsAsUnavailableAndIsUsedAgainOnceItDoes) {
    if (!keyring->skipReason().empty()) GTEST_SKIP() << "no Secret Service here: " << keyring->skipReason();
    const SecureStoreKey key{"hungKeyring", ""};
    auto store = makeSecretServiceStore();
    runPumping(store->write(key, bytes("kept")), pumpQt);

    keyring->keyring().setHung(true);
    // The read is given up after the store's 5 s deadline, so this step takes about that long.
    try {
        runPumping(store->read(key), pumpQt);
        ADD_FAILURE() << "read from a hung keyring";
    } catch (const SecureStoreError& error) {
        EXPECT_EQ(error.code(), SecureStoreErrorCode::unavailable) << error.what();
    }
    keyring->keyring().setHung(false);
    // Finding "kept" shows that the timed-out read neither changed the item nor left the job queue
    // stuck.
    EXPECT_EQ(runPumping(store->read(key), pumpQt), bytes("kept"));
    runPumping(store->remove(key), pumpQt);
}

// The caller of a job past its deadline was told "unavailable": the job's
// own answer, when it comes, is dropped (and said to be).
TEST(SecretServiceStore, AnAnswerAfterTheDeadlineIsDropped) {
    if (!keyring->skipReason().empty()) GTEST_SKIP() << "no Secret Service here: " << keyring->skipReason();
    const SecureStoreKey key{"lateKeyring", ""};
    auto store = makeSecretServiceStore();
    keyring->keyring().setHung(true);
    try {
        runPumping(store->write(key, bytes("lost")), pumpQt);
        ADD_FAILURE() << "wrote to a hung keyring";
    } catch (const SecureStoreError& error) {
        EXPECT_EQ(error.code(), SecureStoreErrorCode::unavailable) << error.what();
    }
    keyring->keyring().setHung(false);
    // Jobs run one at a time: once these are answered, the late one was too.
    runPumping(store->write(key, bytes("after")), pumpQt);
    // The late write of "lost" was queued before the write of "after", so it cannot overwrite it.
    EXPECT_EQ(runPumping(store->read(key), pumpQt), bytes("after"));
    runPumping(store->remove(key), pumpQt);
    std::vector<std::string> aboutTheKey;
    for (const auto& line : keyring->log().lines()) {
        // The store's log messages put the service in quotes. No other test in this file uses this
        // service, so its lines can be told apart in the shared log.
        if (line.find("\"lateKeyring\"") != std::string::npos) aboutTheKey.push_back(line);
    }
    // One line from the deadline and one from the late answer; the write, read and remove that
    // succeed afterwards add none. This is an ASSERT because the checks below index both entries.
    ASSERT_EQ(aboutTheKey.size(), 2u) << ::testing::PrintToString(aboutTheKey);
    EXPECT_NE(aboutTheKey[0].find("did not answer"), std::string::npos) << aboutTheKey[0];
    EXPECT_NE(aboutTheKey[1].find("answered after its deadline"), std::string::npos) << aboutTheKey[1];
}

}  // namespace
}  // namespace lumora::platform::testing
