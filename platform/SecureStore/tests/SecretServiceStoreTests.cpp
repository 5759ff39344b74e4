// Against a real Secret Service: a private session bus and a keyring daemon
// with a throw-away login keyring (tests/peers/dbus), stopped at the end.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <memory>
#include <string>

#include "FernhollowLogger/testing/CapturingLog.h"
#include "SecureStore/SecretServiceStore.h"
#include "SecureStoreContract.h"
#include "tests/peers/dbus/PrivateBus.h"

namespace lumora::platform::testing {
namespace {

using fernhollowlogger::testing::CapturingLog;

int argc = 1;
char arg0[] = "SecretServiceStoreTests";
char* argv[] = {arg0, nullptr};

class KeyringEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        application_ = std::make_unique<QCoreApplication>(argc, argv);
        log_ = CapturingLog::install();
        // Before anything in this process touches the session bus.
        bus_ = std::make_unique<peers::PrivateBus>(peers::PrivateBus::Kind::session);
        keyring_ = std::make_unique<peers::PrivateKeyring>(*bus_);
    }

    void TearDown() override {
        keyring_.reset();
        bus_.reset();
        // Not at exit: the application must go before Qt's own statics do.
        application_.reset();
    }

    // Empty when the Secret Service runs.
    const std::string& skipReason() const { return keyring_->skipReason(); }
    CapturingLog& log() { return *log_; }

private:
    std::unique_ptr<QCoreApplication> application_;
    std::shared_ptr<CapturingLog> log_;
    std::unique_ptr<peers::PrivateBus> bus_;
    std::unique_ptr<peers::PrivateKeyring> keyring_;
};

void pumpQt() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50); }

KeyringEnvironment* const keyring =
    static_cast<KeyringEnvironment*>(::testing::AddGlobalTestEnvironment(new KeyringEnvironment));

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
    writer.reset();
    auto reader = makeSecretServiceStore();
    EXPECT_EQ(runPumping(reader->read(key), pumpQt), bytes(secret));
    runPumping(reader->remove(key), pumpQt);
    EXPECT_EQ(runPumping(reader->read(key), pumpQt), std::nullopt);
    for (const auto& line : keyring->log().lines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

}  // namespace
}  // namespace lumora::platform::testing
