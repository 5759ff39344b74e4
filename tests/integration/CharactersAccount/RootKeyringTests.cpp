// The root state over the desktop keyring: a private session bus with a
// keyring daemon (tests/peers/dbus), or, in the second program, no session
// bus at all, where a sign-in still switches state but reports that its
// session will not be kept.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/App/AppLifecycleMonitor.h"
#include "Core/Account/CredentialStore.h"
#include "Core/Account/RootViewModel.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "SecureStore/SecretServiceStore.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/peers/dbus/KeyringTestEnvironment.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::core {
namespace {

namespace fs = std::filesystem;
using api::SessionCredentials;
using concurrencykit::Task;

// The second program is this file built with LUMORA_TEST_WITHOUT_KEYRING.
constexpr bool withoutKeyring() {
#ifdef LUMORA_TEST_WITHOUT_KEYRING
    return true;
#else
    return false;
#endif
}

peers::KeyringTestEnvironment* const keyring = static_cast<peers::KeyringTestEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new peers::KeyringTestEnvironment(!withoutKeyring())));

// The models live on a main executor of their own; this thread runs the Qt
// loop the keyring answers through.
class RootKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        concurrencykit::setMainExecutor(main);
    }
    void TearDown() override {
        concurrencykit::setMainExecutor(nullptr);
    }

    // A root view model over fresh objects on the same files and keyring, as after a restart.
    std::shared_ptr<RootViewModel> launch() {
        auto defaults = platform::makeFileUserDefaults("lumora", folder);
        auto store = std::make_shared<CredentialStore>(defaults, platform::makeSecretServiceStore());
        return pump<std::shared_ptr<RootViewModel>>([store]() -> Task<std::shared_ptr<RootViewModel>> {
            auto lifecycle = AppLifecycleMonitor::make();
            lifecycle->start();
            auto root = RootViewModel::make(lifecycle, store);
            co_await root->start();
            co_return root;
        });
    }

    template <class T>
    T pump(std::function<Task<T>()> make) {
        auto handle = concurrencykit::spawn(main, [this, make]() -> Task<T> {
            co_await concurrencykit::on(main);
            co_return co_await make();
        });
        while (!handle.isDone()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return handle.result();
    }
    RootViewModel::State state(const std::shared_ptr<RootViewModel>& root) {
        return pump<RootViewModel::State>([root]() -> Task<RootViewModel::State> { co_return root->state(); });
    }

    std::shared_ptr<concurrencykit::SerialExecutor> main = concurrencykit::SerialExecutor::makeWithThread("main");
    const testsupport::TemporaryFolder temporary{"lumora-root"};
    const fs::path folder = temporary.path();
};

const SessionCredentials ada{"token-ada-secret", "user-1", std::string("ada@example.test")};

#ifndef LUMORA_TEST_WITHOUT_KEYRING
TEST_F(RootKeyringTest, ASignedInSessionSurvivesARestartUntilLogOut) {
    if (!keyring->skipReason().empty()) GTEST_SKIP() << keyring->skipReason();
    fernhollowlogger::testing::ScopedCapturingLog log;
    auto first = launch();
    EXPECT_EQ(state(first), RootViewModel::State::loggedOut());
    pump<void>([first] { return first->signIn(ada); });
    EXPECT_EQ(state(first), RootViewModel::State::loggedIn(ada));
    pump<void>([first] { return first->updateEmail(std::string("new@example.test")); });

    auto second = launch();
    SessionCredentials expected = ada;
    expected.email = "new@example.test";
    EXPECT_EQ(state(second), RootViewModel::State::loggedIn(expected));
    pump<void>([second] { return second->logOut(); });
    EXPECT_EQ(state(launch()), RootViewModel::State::loggedOut());
    for (const auto& line : log->lines()) EXPECT_EQ(line.find("token-ada-secret"), std::string::npos) << line;
}

#else
TEST_F(RootKeyringTest, WithoutAKeyringASignInSwitchesStateAndReportsTheRefusedWrite) {
    auto root = launch();
    EXPECT_EQ(state(root), RootViewModel::State::loggedOut());
    EXPECT_THROW(pump<void>([root] { return root->signIn(ada); }), CredentialStoreError);
    EXPECT_EQ(state(root), RootViewModel::State::loggedIn(ada));
    // The next launch finds nothing and starts signed out.
    EXPECT_EQ(state(launch()), RootViewModel::State::loggedOut());
}
#endif

}  // namespace
}  // namespace lumora::core
