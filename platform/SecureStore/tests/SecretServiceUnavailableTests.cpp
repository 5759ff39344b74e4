// Runs with the session bus address pointing nowhere (see CMakeLists.txt).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <filesystem>
#include <functional>
#include <memory>

#include "FernhollowLogger/testing/CapturingLog.h"
#include "SecureStore/SecretServiceStore.h"
#include "SecureStoreTestSupport.h"

namespace lumora::platform::testing {
namespace {

using fernhollowlogger::testing::CapturingLog;

// Keeps the Qt loop turning while a task is awaited, since the store starts its jobs from that
// loop.
void pumpQt() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50); }

// QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both are
// globals that outlast it.
int argc = 1;
char arg0[] = "SecretServiceUnavailableTests";
char* argv[] = {arg0, nullptr};

TEST(SecretServiceUnavailable, EveryOperationReportsUnavailableAndNothingIsWrittenOrLogged) {
    // The process id keeps runs at the same time in separate directories. HOME and the XDG paths
    // point here before the application is created, so a file written by a fallback backend would
    // land where the test looks.
    auto home = std::filesystem::temp_directory_path() / ("lumora-securestore-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    auto log = CapturingLog::install();
    // Held by pointer so that it can be destroyed halfway, for the case without an application.
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    auto store = makeSecretServiceStore();

    const std::string secret = "s3cret-token-value";
    const SecureStoreKey key{"sessionCredentials", ""};
    // The write comes first, so a fallback would have a secret to put on disk.
    const std::function<void()> operations[] = {
        [&] { runPumping(store->write(key, SecretData(secret.begin(), secret.end())), pumpQt); },
        [&] { runPumping(store->read(key), pumpQt); },
        [&] { runPumping(store->remove(key), pumpQt); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const SecureStoreError& error) {
            EXPECT_EQ(error.code(), SecureStoreErrorCode::unavailable);
            // The reasons found by the check before a job end in "not persisted"; the deadline's
            // "did not answer within 5 s" does not, so a mere timeout would fail here.
            EXPECT_NE(std::string(error.what()).find("not persisted"), std::string::npos) << error.what();
        }
    }
    store.reset();
    {
        // Without an application object there is no loop to run the jobs in.
        application.reset();
        auto orphan = makeSecretServiceStore();
        try {
            // No pumping is needed: without an application the store fails the continuation
            // directly instead of posting a job.
            runBlocking(orphan->read(key));
            ADD_FAILURE() << "no error";
        } catch (const SecureStoreError& error) {
            EXPECT_EQ(error.code(), SecureStoreErrorCode::unavailable);
        }
    }

    // No plain-file fallback anywhere under the home directory.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        // The iterator also yields directories, so even an empty one left behind fails the test.
        ADD_FAILURE() << "unexpected file " << entry.path();
    }
    std::filesystem::remove_all(home);
    const auto lines = log->lines();
    // Without this check the search for the secret would pass on an empty log. The three refused
    // operations log the service and the reason; the read without an application throws before the
    // store logs anything.
    EXPECT_FALSE(lines.empty()) << "the refusal is logged";
    for (const auto& line : lines) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

}  // namespace
}  // namespace lumora::platform::testing
