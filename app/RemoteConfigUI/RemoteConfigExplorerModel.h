#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "RemoteConfig/ConfigPayloadCoder.h"
#include "RemoteConfig/RawConfigValue.h"
#include "RemoteConfig/RemoteConfigProviding.h"
#include "RemoteConfigUI/ConfigRow.h"

namespace lumora::remoteconfigui {

// The state behind the developer screens: the configuration rows and the
// search text. It reaches the store only through `deps`, and follows the
// store's change signals while `start()` runs. Confined to the main thread;
// observers are told when `rows` or `searchText` change. Create with `make`.
class RemoteConfigExplorerModel : public std::enable_shared_from_this<RemoteConfigExplorerModel> {
    struct MakeKey {};

public:
    using ValueMap = std::map<std::string, RawConfigValue>;

    // The model's outside operations. Each may be called from any thread.
    struct Dependencies {
        std::function<ValueMap()> remoteSnapshot;
        std::function<ValueMap()> manualOverrides;
        std::function<void(const std::string& key, const RawConfigValue& value)> setOverride;
        std::function<void(const std::string& key)> removeOverride;
        std::function<void()> removeAllOverrides;
        // A new sequence of the store's change signals; ends only from the consumer's side.
        std::function<concurrencykit::AsyncStream<remoteconfig::ChangeSignal>()> changes;
        std::function<concurrencykit::Task<void>()> refresh;

        // Over the configured RemoteConfig store, reached at each call; the
        // store must be configured before any of them runs.
        static Dependencies live();
    };

    static std::shared_ptr<RemoteConfigExplorerModel> make(Dependencies deps);
    RemoteConfigExplorerModel(MakeKey, Dependencies deps);
    RemoteConfigExplorerModel(const RemoteConfigExplorerModel&) = delete;
    RemoteConfigExplorerModel& operator=(const RemoteConfigExplorerModel&) = delete;

    const std::vector<ConfigRow>& rows() const noexcept { return rows_; }
    // Always tells the observers: rows are not comparable.
    void setRows(std::vector<ConfigRow> rows);

    const std::string& searchText() const noexcept { return searchText_; }
    // Tells the observers only when the text really changes.
    void setSearchText(std::string text);

    // The rows whose key contains `searchText` (case-insensitively, under the
    // current locale's rules), in the order of `rows`; all rows for an empty
    // text. The text is not trimmed.
    std::vector<ConfigRow> filteredRows() const;
    // Whether any row, filtered out or not, carries an override.
    bool hasOverrides() const;

    const Dependencies& deps() const noexcept { return deps_; }
    const remoteconfig::ConfigPayloadCoder& coder() const noexcept { return coder_; }

    // Loads the rows, starts one refresh of the remote source on the main
    // executor (it runs to its end even if the screen goes), then reloads on
    // every change signal until the sequence ends, that is until the task
    // running this is cancelled. Run it on the main executor.
    concurrencykit::Task<void> start();

    // Reads both maps and replaces `rows` in one write.
    void reload();

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    static concurrencykit::Task<void> run(std::weak_ptr<RemoteConfigExplorerModel> weak);

    std::vector<ConfigRow> rows_;
    std::string searchText_;
    const Dependencies deps_;
    const remoteconfig::ConfigPayloadCoder coder_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::remoteconfigui
