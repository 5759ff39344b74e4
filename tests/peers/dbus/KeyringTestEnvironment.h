#pragma once

// A GoogleTest environment for programs that talk to a Secret Service: the
// application object the keyring jobs run in, then a private session bus with
// a keyring daemon on it (unless `withKeyring` is false). Register it with
// ::testing::AddGlobalTestEnvironment before the tests run.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>

#include "tests/peers/dbus/PrivateBus.h"

namespace lumora::peers {

class KeyringTestEnvironment : public ::testing::Environment {
public:
    explicit KeyringTestEnvironment(bool withKeyring = true) : withKeyring_(withKeyring) {}

    void SetUp() override {
        application_ = std::make_unique<QCoreApplication>(argc_, argv_);
        if (!withKeyring_) return;
        // Before anything in this process touches the session bus.
        bus_ = std::make_unique<PrivateBus>(PrivateBus::Kind::session);
        keyring_ = std::make_unique<PrivateKeyring>(*bus_);
    }

    void TearDown() override {
        keyring_.reset();
        bus_.reset();
        // Not at exit: the application must go before Qt's own statics do.
        application_.reset();
    }

    // Empty when the Secret Service runs.
    std::string skipReason() const { return keyring_ ? keyring_->skipReason() : "started without a keyring"; }
    // Only while it runs.
    PrivateKeyring& keyring() { return *keyring_; }

private:
    bool withKeyring_;
    int argc_ = 1;
    char arg0_[16] = "lumora-tests";
    char* argv_[2] = {arg0_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<PrivateKeyring> keyring_;
};

}  // namespace lumora::peers
