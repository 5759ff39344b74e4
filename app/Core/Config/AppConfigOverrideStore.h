#pragma once

// The developer's overrides of build-configuration values, as the settings
// window edits them. The dictionary lives in memory and every edit writes it
// back to user defaults; the live AppConfig reads it at the next launch, and
// only in a development build. Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Config/AppConfig.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "Core/Config/InfoPlist.h"

namespace lumora::platform {
class UserDefaults;
}

namespace lumora::core {

class AppConfigOverrideStore {
public:
    // Loads the stored dictionary; missing or unreadable data gives an empty one.
    // `info` is the build configuration that `override()` and the keys come from.
    explicit AppConfigOverrideStore(std::shared_ptr<platform::UserDefaults> defaults,
                                    InfoPlist info = InfoPlist::main());

    const AppConfigOverrides& overrides() const noexcept { return overrides_; }
    // Notifies observers unless `overrides` equals the current dictionary. Does not save.
    void setOverrides(AppConfigOverrides overrides);
    const std::shared_ptr<platform::UserDefaults>& defaults() const noexcept { return defaults_; }
    // The build configuration the keys and values come from.
    const InfoPlist& info() const noexcept { return info_; }

    bool hasOverrides() const noexcept { return !overrides_.empty(); }
    bool hasOverride(std::string_view key) const;
    // The override of `key`, else its build-configuration string, else empty
    // text; whether this is a development build does not matter here.
    std::string override(std::string_view key) const;

    // Each of these saves the whole dictionary, then notifies observers.
    void setOverride(std::string value, std::string_view key);
    void removeOverride(std::string_view key);
    // Notifies only when there were overrides; saves in any case.
    void removeAllOverrides();

    // The keys the settings window offers, sorted: string-valued keys of the
    // build configuration that are all upper case and contain "_", except "ENV_ID".
    static std::vector<std::string> overridableKeys(const InfoPlist& info = InfoPlist::main());

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    AppConfigOverrides overrides_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    InfoPlist info_;
    concurrencykit::ChangeObservers observers_;
};

// The stored dictionary, or an empty one when there is none or it cannot be read.
AppConfigOverrides loadOverrides(const platform::UserDefaults& defaults);
// Writes the whole dictionary as JSON data; when it cannot be encoded (text
// that is not UTF-8) the stored entry is removed instead.
void saveOverrides(const AppConfigOverrides& overrides, platform::UserDefaults& defaults);

}  // namespace lumora::core
