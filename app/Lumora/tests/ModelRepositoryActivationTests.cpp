/*
 * Checks the fetch of a model bundle from end to end: a peer serves a store folder over HTTP, a
 * repository downloads from it, and an activation object ties that repository to the lifecycle
 * monitor. The test moves the monitor from background to foreground and compares the installed
 * file with the published bytes. Qt events are pumped on the test's own thread while it waits, so
 * work queued there can run.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "BackgroundDownload/HTTPDownloadSession.h"
#include "ConcurrencyKit/Executor.h"
#include "Core/App/AppLifecycleMonitor.h"
#include "Core/Models/RemoteInferenceModelsRepository.h"
#include "Core/tests/InferenceModelsTestSupport.h"
#include "HTTPSession/HTTPSession.h"
#include "Lumora/CompositionRoot.h"
#include "tests/peers/modelstore/ModelStorePeer.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The predicate is tested before the deadline, so a condition that already holds succeeds without
// pumping an event. A plain sleep would starve work queued on this thread; after 20 s the answer
// is false instead of a hang.
bool spinUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Without a manifest beside the executable there is no store, and the model store over the real
// store peer installs its bundle once the application is in the foreground.
TEST(ModelRepositoryActivationTest, TheBundleIsFetchedOnlyOnceTheApplicationIsActive) {
    EXPECT_EQ(CompositionRoot::makeModelRepository(), nullptr) << "no manifest lies beside this test";

    const testsupport::TemporaryFolder root{"lumora-models"};
    const std::vector<std::pair<std::string, std::string>> contents = {{"a.bundle", std::string(64 << 10, 'a')}};
    const auto manifest = core::testing::manifestOf(contents);
    fs::create_directories(root.path() / "store" / manifest.version);
    // The stream is a temporary, so the 65536 bytes are flushed and the file closed before the
    // peer is made.
    std::ofstream(root.path() / "store" / manifest.version / "a.bundle", std::ios::binary) << contents[0].second;
    peers::ModelStorePeer peer({root.path() / "store", {}});
    auto http = platform::HTTPSession::make({.label = "inference-models"});
    auto repository = core::RemoteInferenceModelsRepository::make(
        {.version = manifest.version,
         .manifest = manifest,
         .baseURL = peer.baseURL(),
         .storage = {root.path() / "InferenceModels"},
         .makeSession = [http](std::shared_ptr<platform::DownloadDelegate> delegate,
                               std::shared_ptr<concurrencykit::Executor> executor, const fs::path& folder) {
             return platform::HTTPDownloadSession::make({.identifier = core::RemoteInferenceModelsRepository::kIdentifier,
                                                         .directory = folder,
                                                         .http = http,
                                                         .delegate = std::move(delegate),
                                                         .delegateExecutor = std::move(executor)});
         }});
    auto monitor = core::AppLifecycleMonitor::make();
    // Set before the activation exists, so that it meets the background state from its first
    // moment.
    monitor->systemStateChanged(core::AppState::background);
    {
        CompositionRoot::ModelRepositoryActivation activation(repository, monitor);
        // Gives a fetch begun too early a chance to show itself before the check.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        EXPECT_FALSE(repository->installedFolder()->value()) << "nothing is fetched in the background";
        monitor->systemStateChanged(core::AppState::foreground);
        // A failure leaves the test here, so the dereference of the folder below has a value.
        ASSERT_TRUE(spinUntil([&] { return repository->installedFolder()->value().has_value(); }));
    }
    std::ifstream installed(*repository->installedFolder()->value() / "a.bundle", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(installed), {}), contents[0].second);
    repository.reset();
}

}  // namespace
}  // namespace lumora::app
