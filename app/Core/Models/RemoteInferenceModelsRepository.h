#pragma once

// Keeps the renderer's model bundle of one expected version on disk: decides
// which files are missing, has the download service fetch them, follows their
// progress, verifies and stages each file, installs the bundle once all are
// there, and publishes its state and the installed folder. The folder is a
// value the renderer's spawner reads at each launch and hands to the child as
// FERNHOLLOW_COREML_MODELS_DIR; this process's own environment is left alone.
//
// A serial actor: every field lives on its executor, the download service
// delivers its events there, and public operations hop onto it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "BackgroundDownload/DownloadSession.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/Watch.h"
#include "Core/Models/InferenceModels.h"
#include "Core/Models/InferenceModelsRepository.h"
#include "Core/Models/InferenceModelsTelemetry.h"
#include "Core/Models/InferenceModelsWatchdog.h"

namespace lumora::core {

// The variable through which the renderer finds the installed bundle.
inline constexpr const char* kInferenceModelsDirectoryVariable = "FERNHOLLOW_COREML_MODELS_DIR";

class RemoteInferenceModelsRepository final : public InferenceModelsRepository,
                                              public std::enable_shared_from_this<RemoteInferenceModelsRepository> {
    struct Token {};

public:
    // The service's identifier and the repository's executor label.
    static constexpr const char* kIdentifier = "com.fernhollow.inference-models";

    enum class Trigger { launch, foreground, call, retry };

    class Failure : public std::runtime_error {
    public:
        enum class Kind { versionUnavailable };
        explicit Failure(Kind kind);
        Kind kind() const noexcept { return kind_; }

    private:
        Kind kind_;
    };

    // Makes the download service, once, on first need: its events go to
    // `delegate` on `executor`. Partial files and journals belong in
    // `downloadsFolder` (inside the container, so staging stays a rename).
    // May throw std::system_error.
    using SessionFactory = std::function<std::shared_ptr<platform::DownloadSession>(
        std::shared_ptr<platform::DownloadDelegate> delegate, std::shared_ptr<concurrencykit::Executor> executor,
        const std::filesystem::path& downloadsFolder)>;

    struct Options {
        std::optional<std::string> version;  // the expected bundle version
        std::optional<InferenceModelsManifest> manifest;
        std::string baseURL;  // files are fetched from <baseURL><version>/<name>
        InferenceModelsStorage storage;
        SessionFactory makeSession;
        std::shared_ptr<InferenceModelsAnalyticsProtocol> analytics;  // a provider over Analytics() when null
        InferenceModelsWatchdog::PathMonitorFactory makePathMonitor;
        std::shared_ptr<concurrencykit::Clock> clock;                // the system clock when null
        std::shared_ptr<concurrencykit::Executor> executor;          // a serial executor of its own when null
        std::shared_ptr<concurrencykit::Executor> watchdogExecutor;  // the global executor when null
    };

    static std::shared_ptr<RemoteInferenceModelsRepository> make(Options options);
    // The manifest read from a local JSON file; none when it cannot be read or decoded (logged).
    static std::optional<InferenceModelsManifest> readManifest(const std::filesystem::path& file);

    RemoteInferenceModelsRepository(Token, Options options);
    ~RemoteInferenceModelsRepository() override;

    concurrencykit::Task<void> waitUntilInstalled() override;
    concurrencykit::AsyncStream<InferenceModelsState> stateUpdates() override;
    concurrencykit::Task<void> retry() override;

    // The application became active (reconciles: "launch" the first time, then "foreground").
    concurrencykit::Task<void> activate();
    // The application stopped being active: running transfers go on, new ones wait.
    concurrencykit::Task<void> deactivate();
    // The application is ending, before its network sessions do: from here on
    // no trigger makes a download service or creates or resumes a download.
    concurrencykit::Task<void> stop();

    // The installed bundle's folder; none until it is installed. Any thread.
    std::shared_ptr<concurrencykit::Watch<std::optional<std::filesystem::path>>> installedFolder() const {
        return installedFolder_;
    }
    std::shared_ptr<concurrencykit::Watch<InferenceModelsState>> states() const { return watch_; }
    const std::shared_ptr<concurrencykit::Executor>& executor() const noexcept { return executor_; }

    // The folder of partial downloads inside the container.
    static std::filesystem::path downloadsFolder(const InferenceModelsStorage& storage);

private:
    class Delegate;
    using Self = std::shared_ptr<RemoteInferenceModelsRepository>;

    static concurrencykit::Task<void> run(Self self, Trigger trigger);
    static concurrencykit::Task<void> reconcileLoop(Self self, Trigger trigger);
    static concurrencykit::Task<void> waitOn(Self self);

    void reconcile(Trigger trigger);
    platform::DownloadSession& ensureSession();
    void startDownload(const InferenceModelsManifest::File& entry);
    void publishProgress();
    void fail(InferenceModelsState::FailReason reason, std::optional<std::string> file);
    void finishInstall();
    void didInstall(const std::filesystem::path& folder, bool downloaded);
    void markWaiting(InferenceModelsState::WaitReason reason);
    void setState(InferenceModelsState state);
    double bundleFraction() const;
    std::optional<std::string> fileName(const platform::DownloadTask& task) const;

    void didWrite(const platform::DownloadTask& task, std::int64_t totalBytesWritten);
    void didFinishDownloading(const platform::DownloadTask& task, const std::filesystem::path& location);
    void didComplete(const platform::DownloadTask& task, std::exception_ptr error);

    const std::shared_ptr<concurrencykit::Executor> executor_;
    const std::optional<InferenceModelsManifest> manifest_;
    const std::string baseURL_;
    const InferenceModelsStorage storage_;
    const SessionFactory makeSession_;
    const std::shared_ptr<concurrencykit::Clock> clock_;
    const InferenceModelsTelemetry telemetry_;
    const std::shared_ptr<concurrencykit::Watch<InferenceModelsState>> watch_;
    const std::shared_ptr<concurrencykit::Watch<std::optional<std::filesystem::path>>> installedFolder_;
    std::shared_ptr<InferenceModelsWatchdog> watchdog_;

    std::shared_ptr<platform::DownloadSession> session_;
    std::map<std::string, std::int64_t, std::less<>> receivedBytes_;
    concurrencykit::TaskHandle<void> reconciliation_;
    std::optional<Trigger> pendingTrigger_;
    bool hasActivated_ = false;
    bool isActive_ = false;
    bool isStopped_ = false;
    std::optional<concurrencykit::Clock::Instant> downloadStart_;
    std::int64_t downloadBytes_ = 0;
};

const char* toString(RemoteInferenceModelsRepository::Trigger trigger) noexcept;

}  // namespace lumora::core
