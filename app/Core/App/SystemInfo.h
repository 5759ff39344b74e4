#pragma once

// The machine, the operating system and the user's languages, as the
// telemetry set-up reports them. Computed once per process.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/App/DeviceInfoProvider.h"

namespace lumora::core {

struct LocaleInfo {
    // The localization the application's texts are shown in ("zh-CN"/"zh-TW"
    // for simplified/traditional Chinese).
    std::string appLanguage;
    // The language code of `preferredLanguage` ("en" for "en-GB").
    std::string languageCode;
    std::string preferredLanguage;
    // BCP 47 tags, most preferred first.
    std::vector<std::string> preferredLanguages;

    bool operator==(const LocaleInfo&) const = default;
};

struct SystemInfo {
    // The platform words the backend and the telemetry services expect.
    std::string platform = "macos";
    std::string osName = "macOS";
    // The vendor device identifier: never collected, so always absent.
    std::optional<std::string> idfv;
    DeviceInfo device;
    LocaleInfo locale;

    bool operator==(const SystemInfo&) const = default;

    // Built on first use (its first caller is the start-up bootstrap on the
    // main thread) and kept for the life of the process.
    static SystemInfo current();
};

// Reads an environment variable; std::getenv by default.
using EnvironmentReader = std::function<const char*(const char*)>;

// The user's preferred languages as BCP 47 tags, from the message locale
// (LC_ALL, LC_MESSAGES, LANG) and the gettext priority list in LANGUAGE,
// which counts only while the message locale is not "C"/"POSIX". Empty when no
// language is configured.
std::vector<std::string> preferredLanguagesFromEnvironment(const EnvironmentReader& getenv);
std::vector<std::string> preferredLanguagesFromEnvironment();

// The shortest tag that still names the language of `localeID` (an ICU or BCP
// 47 locale identifier): "en" for "en_US", "pt" for "pt_BR", "zh-TW" for "zh_TW".
std::string minimalLanguageIdentifier(std::string_view localeID);

// The primary language subtag of a BCP 47 tag, or the tag itself when it has none.
std::string languageCodeOf(std::string_view languageTag);

// The first of `available` that serves the preferences best: for the first
// preferred language with a match, an exact match, then its shorter forms
// ("zh-Hant-TW" -> "zh-Hant" -> "zh"), then any localization of the same
// language. Without a match, the first of `available`; nothing when it is empty.
std::optional<std::string> preferredLocalization(const std::vector<std::string>& available,
                                                 const std::vector<std::string>& preferredLanguages);

// "zh-Hans" becomes "zh-CN" and "zh-Hant" becomes "zh-TW"; others are unchanged.
std::string normalizedAppLanguage(std::string language);

// The localizations the Core module's texts exist in.
const std::vector<std::string>& coreResourceLocalizations();

// The locale information for these inputs; `currentLocaleID` stands in for
// the preferred language when the list is empty.
LocaleInfo makeLocaleInfo(std::vector<std::string> preferredLanguages, std::string_view currentLocaleID,
                          const std::vector<std::string>& resourceLocalizations);

}  // namespace lumora::core
