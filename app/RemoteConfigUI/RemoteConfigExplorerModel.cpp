#include "RemoteConfigUI/RemoteConfigExplorerModel.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "RemoteConfig/OverrideProviding.h"
#include "RemoteConfig/RemoteConfig.h"

namespace lumora::remoteconfigui {

namespace {

// Case-folded and canonically composed, so that letter case and the two
// spellings of an accented letter do not matter. Turkic locales fold the
// dotted and dotless i as their own letters.
icu::UnicodeString searchForm(const std::string& text) {
    const std::size_t length = std::min<std::size_t>(text.size(), INT32_MAX);
    icu::UnicodeString folded =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(length)));
    const char* language = icu::Locale::getDefault().getLanguage();
    const bool turkic = std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0;
    folded.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return folded;
    icu::UnicodeString composed = nfc->normalize(folded, status);
    return U_FAILURE(status) ? folded : composed;
}

}  // namespace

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

std::shared_ptr<RemoteConfigExplorerModel> RemoteConfigExplorerModel::make(Dependencies deps) {
    return std::make_shared<RemoteConfigExplorerModel>(MakeKey{}, std::move(deps));
}

RemoteConfigExplorerModel::RemoteConfigExplorerModel(MakeKey, Dependencies deps) : deps_(std::move(deps)) {}

void RemoteConfigExplorerModel::setRows(std::vector<ConfigRow> rows) {
    rows_ = std::move(rows);
    observers_.notify();
}

void RemoteConfigExplorerModel::setSearchText(std::string text) {
    if (text == searchText_) return;
    searchText_ = std::move(text);
    observers_.notify();
}

std::vector<ConfigRow> RemoteConfigExplorerModel::filteredRows() const {
    if (searchText_.empty()) return rows_;
    const icu::UnicodeString needle = searchForm(searchText_);
    std::vector<ConfigRow> matching;
    for (const ConfigRow& row : rows_) {
        if (searchForm(row.key).indexOf(needle) >= 0) matching.push_back(row);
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
        self = weak.lock();
        if (!self) co_return;
        self->reload();
        self.reset();
    }
}

}  // namespace lumora::remoteconfigui
