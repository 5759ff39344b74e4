/*
 * Works out the user's languages and combines them with the device details into one snapshot per
 * process. Locale names from the environment become BCP 47 tags through ICU, the tags are matched
 * against the localizations at hand, and makeLocaleInfo() derives the reported fields from both.
 * Input that ICU rejects is skipped or replaced by a fallback, so a malformed locale name does not
 * surface as an error. The functions before SystemInfo::current() keep no state between calls
 * apart from a constant list.
 */
#include "Core/App/SystemInfo.h"
#include "Foundation/ASCII.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstdlib>

namespace lumora::core {
namespace {

// The encoding and modifier are cut off first, so "C.UTF-8" counts as "C".
bool isCLocale(std::string_view locale) {
    const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
    return base == "C" || base == "POSIX";
}

// "en_GB.UTF-8" -> "en-GB"; nothing for text that names no language.
std::optional<std::string> languageTagOfPOSIXLocale(std::string_view locale) {
    // A modifier is lost here as well: "sr_RS@latin" is read as "sr_RS" and gives "sr-RS".
    const std::string base(locale.substr(0, locale.find_first_of(".@")));
    if (base.empty() || isCLocale(base)) return std::nullopt;
    char tag[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_toLanguageTag(base.c_str(), tag, sizeof tag, /*strict=*/true, &status);
    // A tag that exactly fills the buffer brings only a warning, which U_FAILURE does not catch,
    // so it is tested separately.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0) return std::nullopt;
    std::string result(tag, static_cast<std::size_t>(length));
    // ICU writes "und" for an undetermined language; a name with only a region, such as "_GB",
    // would give "und-GB".
    if (result == "und" || result.starts_with("und-")) return std::nullopt;
    return result;
}

std::optional<icu::Locale> localeOfTag(std::string_view tag) {
    UErrorCode status = U_ZERO_ERROR;
    // The length is passed along because a string_view need not end in a null character.
    icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(tag.data(), static_cast<int32_t>(tag.size())), status);
    if (U_FAILURE(status) || locale.isBogus()) return std::nullopt;
    return locale;
}

// Accepts both separators, so "zh_TW" and "zh-Hans" both give "zh".
std::string primaryLanguage(std::string_view tag) { return platform::asciiLowercased(tag.substr(0, tag.find_first_of("-_"))); }

}  // namespace

std::vector<std::string> preferredLanguagesFromEnvironment(const EnvironmentReader& getenv) {
    const auto variable = [&](const char* name) -> std::string_view {
        const char* value = getenv(name);
        return value == nullptr ? std::string_view{} : std::string_view(value);
    };
    std::string_view messages;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        messages = variable(name);
        // A variable that is set but empty counts as unset: with LC_ALL="" and LANG="de_DE.UTF-8"
        // the search goes on to LANG.
        if (!messages.empty()) break;
    }
    std::vector<std::string> languages;
    if (messages.empty() || isCLocale(messages)) return languages;

    const auto add = [&](std::string_view locale) {
        std::optional<std::string> tag = languageTagOfPOSIXLocale(locale);
        if (tag && std::find(languages.begin(), languages.end(), *tag) == languages.end()) {
            languages.push_back(std::move(*tag));
        }
    };
    std::string_view priority = variable("LANGUAGE");
    // LANGUAGE="en_GB:en::de" with LANG="de_DE.UTF-8" gives "en-GB", "en", "de", "de-DE": the
    // empty entry names no language and is dropped. A trailing colon leaves nothing to read and
    // ends the loop.
    while (!priority.empty()) {
        const std::size_t colon = priority.find(':');
        add(priority.substr(0, colon));
        if (colon == std::string_view::npos) break;
        priority.remove_prefix(colon + 1);
    }
    // The message locale comes last, as the list takes priority over it; a tag already present is
    // not added twice.
    add(messages);
    return languages;
}

std::vector<std::string> preferredLanguagesFromEnvironment() {
    return preferredLanguagesFromEnvironment([](const char* name) { return std::getenv(name); });
}

std::string minimalLanguageIdentifier(std::string_view localeID) {
    const std::string id(localeID);
    icu::Locale source;
    // A hyphen marks a BCP 47 tag; anything else is read as an ICU identifier, which separates its
    // parts with underscores.
    if (id.find('-') != std::string::npos) {
        std::optional<icu::Locale> tagged = localeOfTag(id);
        if (!tagged) return "en";
        source = *tagged;
    } else {
        source = icu::Locale::createCanonical(id.c_str());
    }
    if (source.isBogus() || *source.getLanguage() == '\0') return "en";

    // Only language, script and region: variants and keywords are no part of a language.
    std::string base = source.getLanguage();
    // Rebuilt as language_Script_REGION, for example "zh_Hant_TW", which minimizing then shortens
    // to "zh-TW".
    if (*source.getScript() != '\0') base += std::string("_") + source.getScript();
    if (*source.getCountry() != '\0') base += std::string("_") + source.getCountry();
    icu::Locale language(base.c_str());
    UErrorCode status = U_ZERO_ERROR;
    language.minimizeSubtags(status);
    if (U_FAILURE(status)) language = icu::Locale(source.getLanguage());
    // ICU calls return at once when handed a failed status, so it has to be reset before the
    // conversion to a tag.
    status = U_ZERO_ERROR;
    const std::string tag = language.toLanguageTag<std::string>(status);
    if (U_FAILURE(status) || tag.empty() || tag == "und") return "en";
    return tag;
}

std::string languageCodeOf(std::string_view languageTag) {
    if (const std::optional<icu::Locale> locale = localeOfTag(languageTag); locale && *locale->getLanguage() != '\0') {
        return locale->getLanguage();
    }
    return std::string(languageTag);
}

std::optional<std::string> preferredLocalization(const std::vector<std::string>& available,
                                                 const std::vector<std::string>& preferredLanguages) {
    if (available.empty()) return std::nullopt;
    const auto findExact = [&](std::string_view tag) -> const std::string* {
        const std::string wanted = platform::asciiLowercased(tag);
        for (const std::string& candidate : available) {
            // Only the copy is normalized; the caller gets the entry in its own spelling.
            std::string normalized = platform::asciiLowercased(candidate);
            std::replace(normalized.begin(), normalized.end(), '_', '-');
            if (normalized == wanted) return &candidate;
        }
        return nullptr;
    };
    // A loose match for an earlier preference beats an exact one for a later: preferences "pt-BR",
    // "en" with "en" and "pt-PT" available choose "pt-PT".
    for (const std::string& preferred : preferredLanguages) {
        std::string tag = preferred;
        std::replace(tag.begin(), tag.end(), '_', '-');
        while (!tag.empty()) {
            if (const std::string* match = findExact(tag)) return *match;
            const std::size_t dash = tag.rfind('-');
            if (dash == std::string::npos) break;
            tag.resize(dash);
        }
        // Reached once every shortened form has failed: "zh-Hant-HK" tries "zh-Hant" and "zh",
        // then accepts "zh-TW" because both start with "zh".
        const std::string language = primaryLanguage(preferred);
        for (const std::string& candidate : available) {
            if (primaryLanguage(candidate) == language) return candidate;
        }
    }
    return available.front();
}

std::string normalizedAppLanguage(std::string language) {
    if (language == "zh-Hans") return "zh-CN";
    if (language == "zh-Hant") return "zh-TW";
    return language;
}

const std::vector<std::string>& coreResourceLocalizations() {
    static const std::vector<std::string> localizations{"en"};
    return localizations;
}

LocaleInfo makeLocaleInfo(std::vector<std::string> preferredLanguages, std::string_view currentLocaleID,
                          const std::vector<std::string>& resourceLocalizations) {
    LocaleInfo info;
    // Preferences of just "de-DE" with only "en" available give the preferred language "de-DE",
    // the language code "de" and the application language "en".
    info.preferredLanguage =
        preferredLanguages.empty() ? minimalLanguageIdentifier(currentLocaleID) : preferredLanguages.front();
    info.appLanguage =
        normalizedAppLanguage(preferredLocalization(resourceLocalizations, preferredLanguages).value_or("en"));
    info.languageCode = languageCodeOf(info.preferredLanguage);
    // Moved last, because the steps above still read the list.
    info.preferredLanguages = std::move(preferredLanguages);
    return info;
}

SystemInfo SystemInfo::current() {
    // Initialization of a local static is thread-safe and happens once. Callers get copies, and
    // later changes to the environment are not picked up.
    static const SystemInfo info = [] {
        SystemInfo built;
        built.locale = makeLocaleInfo(preferredLanguagesFromEnvironment(), icu::Locale::getDefault().getName(),
                                      coreResourceLocalizations());
        built.idfv = std::nullopt;
        built.device = DeviceInfoProvider().collect();
        built.platform = "macos";
        built.osName = "macOS";
        return built;
    }();
    return info;
}

}  // namespace lumora::core
