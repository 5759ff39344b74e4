/*
 * Holds the rows and search text behind the developer screens and feeds them from the store.
 * `start()` loads the rows, sets off a refresh and then reloads on each change signal; the two
 * setters notify the observers, who read the state back. Overrides are not written into the rows
 * here, but arrive through a reload.
 */
#include "RemoteConfigUI/RemoteConfigExplorerModel.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "CoreBase/UnicodeText.h"
#include "RemoteConfig/OverrideProviding.h"
#include "RemoteConfig/RemoteConfig.h"

namespace lumora::remoteconfigui {

// The lambdas capture nothing and look the store up when called. Note that `setOverride` here
// takes the key first, while the store takes the value first.
RemoteConfigExplorerModel::Dependencies RemoteConfigExplorerModel::Dependencies::live() {
    namespace RemoteConfig = remoteconfig::RemoteConfig;
    return Dependencies{
        .remoteSnapshot = [] { return RemoteConfig::remote()->snapshot(); },
        .manualOverrides = [] { return RemoteConfig::overrides()->manualOverrides(); },
        .setOverride = [](const std::string& key,
                          const RawConfigValue& value) { RemoteConfig::overrides()->setOverride(value, key); },
        .removeOverride = [](const std::string& key) { RemoteConfig::overrides()->removeOverride(key); },
        .removeAllOverrides = [] { RemoteConfig::overrides()->removeAllOverrides(); },
        .changes = [] { return RemoteConfig::changes(); },
        .refresh = [] { return RemoteConfig::refresh(); },
    };
}

// `start()` relies on `weak_from_this()`, which is empty unless a `shared_ptr` owns the model. The
// constructor is public for `make_shared`, and the private `MakeKey` steers other code here.
std::shared_ptr<RemoteConfigExplorerModel> RemoteConfigExplorerModel::make(Dependencies deps) {
    return std::make_shared<RemoteConfigExplorerModel>(MakeKey{}, std::move(deps));
}

RemoteConfigExplorerModel::RemoteConfigExplorerModel(MakeKey, Dependencies deps) : deps_(std::move(deps)) {
    concurrencykit::assertMainThread();
}

void RemoteConfigExplorerModel::setRows(std::vector<ConfigRow> rows) {
    rows_ = std::move(rows);
    observers_.notify();
}

void RemoteConfigExplorerModel::setSearchText(std::string text) {
    // This also ends the round trip when a bound field writes back the text it was just given.
    if (text == searchText_) return;
    searchText_ = std::move(text);
    observers_.notify();
}

std::vector<ConfigRow> RemoteConfigExplorerModel::filteredRows() const {
    if (searchText_.empty()) return rows_;
    std::vector<ConfigRow> matching;
    for (const ConfigRow& row : rows_) {
        // With rows "alpha" and "Beta", the text "BETA" gives "Beta", while "BETA " with a
        // trailing space gives none.
        if (core::localizedCaseInsensitiveContains(row.key, searchText_)) matching.push_back(row);
    }
    return matching;
}

bool RemoteConfigExplorerModel::hasOverrides() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const ConfigRow& row) { return row.isOverridden; });
}

void RemoteConfigExplorerModel::reload() {
    ValueMap remote = deps_.remoteSnapshot();
    ValueMap overrides = deps_.manualOverrides();
    setRows(ConfigRow::makeRows(remote, overrides));
}

concurrencykit::Task<void> RemoteConfigExplorerModel::start() { return run(weak_from_this()); }

// Static and given a weak pointer by value, so the suspended coroutine neither refers to `this`
// nor keeps the model alive.
concurrencykit::Task<void> RemoteConfigExplorerModel::run(std::weak_ptr<RemoteConfigExplorerModel> weak) {
    auto self = weak.lock();
    if (!self) co_return;
    self->reload();
    // Subscribed before the refresh can begin, so a change it causes is not missed.
    concurrencykit::AsyncStream<remoteconfig::ChangeSignal> changes = self->deps_.changes();
    // Not awaited and never cancelled: the refresh runs to its end even when the screen has gone.
    concurrencykit::spawn(concurrencykit::mainExecutor(),
                          [refresh = self->deps_.refresh]() -> concurrencykit::Task<void> { co_await refresh(); },
                          concurrencykit::SpawnOptions{.name = "RemoteConfigExplorer refresh"});
    self.reset();  // the screen owns the model; this loop only follows it

    while (co_await changes.next()) {
        // A signal already on its way when the screen went is dropped.
        if (concurrencykit::isCancelled()) co_return;
        // The model is held just for one reload and let go before the next wait; otherwise the
        // waiting loop would keep it alive after its screen.
        self = weak.lock();
        if (!self) co_return;
        self->reload();
        self.reset();
    }
}

}  // namespace lumora::remoteconfigui
