/*
 * Checks how languages are picked from the environment, how a locale description is built from
 * them, and that the system description stays the same between calls and threads. The first tests
 * are pure tables: variables or language lists go in, tags come out. The environment is handed
 * over as a function, so the process's own variables are not touched. The last two tests read the
 * running system, one of them expecting macOS names.
 */
#include "Core/App/SystemInfo.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace lumora::core {
namespace {

// The closure owns the map, so the pointers it returns last as long as the reader does. A name
// that is absent gives null, as getenv does.
EnvironmentReader environment(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
}

TEST(SystemInfoTest, PreferredLanguagesFromTheEnvironment) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> variables;
        std::vector<std::string> expected;
    };
    // LC_ALL beats LC_MESSAGES, which beats LANG. In de_DE:zh_TW::sr@latin:en the empty entry
    // goes, sr loses its modifier, and de-DE is listed once although LANG names it too.
    const Case cases[] = {
        {"nothing set", {}, {}},
        {"C locale", {{"LANG", "C.UTF-8"}}, {}},
        {"POSIX ignores LANGUAGE", {{"LANG", "POSIX"}, {"LANGUAGE", "de:fr"}}, {}},
        {"LANG only", {{"LANG", "en_GB.UTF-8"}}, {"en-GB"}},
        {"LC_ALL wins", {{"LC_ALL", "pt_BR.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "de_DE"}}, {"pt-BR"}},
        {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "fr_FR.UTF-8"}, {"LANG", "de_DE"}}, {"fr-FR"}},
        {"LANGUAGE list first, no duplicates",
         {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de_DE:zh_TW::sr@latin:en"}},
         {"de-DE", "zh-TW", "sr", "en"}},
        {"junk entries are skipped", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "C:!!:en_US"}}, {"en-US"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preferredLanguagesFromEnvironment(environment(c.variables)), c.expected) << c.label;
    }
}

TEST(SystemInfoTest, LocaleInfoFromPreferences) {
    const LocaleInfo british = makeLocaleInfo({"en-GB", "de-DE"}, "de_DE", {"en"});
    EXPECT_EQ(british.preferredLanguage, "en-GB");
    EXPECT_EQ(british.languageCode, "en");
    EXPECT_EQ(british.preferredLanguages, (std::vector<std::string>{"en-GB", "de-DE"}));
    EXPECT_EQ(british.appLanguage, "en");

    // With no preferred languages the locale identifier steps in: pt_BR gives pt, and the list
    // stays empty.
    const LocaleInfo none = makeLocaleInfo({}, "pt_BR", {"en"});
    EXPECT_EQ(none.preferredLanguage, "pt");
    EXPECT_EQ(none.languageCode, "pt");
    EXPECT_TRUE(none.preferredLanguages.empty());
    EXPECT_EQ(none.appLanguage, "en");

    const LocaleInfo unparsable = makeLocaleInfo({"!!"}, "en_US", {"en"});
    EXPECT_EQ(unparsable.languageCode, "!!");
}

TEST(SystemInfoTest, MinimalLanguageIdentifiers) {
    // A region goes when the bare language implies it: pt is enough for pt_BR, but zh alone does
    // not imply Taiwan, so zh-TW keeps its region. Empty or unreadable identifiers become en.
    const std::pair<const char*, const char*> cases[] = {
        {"en_US", "en"}, {"en_US_POSIX", "en"}, {"pt_BR", "pt"},   {"zh_TW", "zh-TW"},
        {"zh-Hant-TW", "zh-TW"}, {"de-CH", "de-CH"}, {"", "en"}, {"!!", "en"},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(minimalLanguageIdentifier(id), expected) << id;
}

TEST(SystemInfoTest, AppLanguageComesFromTheResourceLocalizations) {
    struct Case {
        std::vector<std::string> available;
        std::vector<std::string> preferred;
        const char* expected;
    };
    // Preferences are tried in order: fr-FR matches nothing, then de-AT falls back to de. A
    // different region still matches, as pt-BR does with pt-PT.
    const Case cases[] = {
        {{"en", "zh-Hans", "pt-BR"}, {"zh-Hans-CN"}, "zh-CN"},
        {{"en", "zh-Hant"}, {"zh-Hant-TW", "en"}, "zh-TW"},
        {{"en", "pt-BR"}, {"pt-BR"}, "pt-BR"},
        {{"en", "pt-PT"}, {"pt-BR"}, "pt-PT"},
        {{"en", "de"}, {"fr-FR", "de-AT"}, "de"},
        {{"en", "de"}, {"ja"}, "en"},
        {{}, {"de"}, "en"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(makeLocaleInfo(c.preferred, "en_US", c.available).appLanguage, c.expected)
            << (c.preferred.empty() ? "" : c.preferred.front());
    }
    EXPECT_EQ(normalizedAppLanguage("zh-Hans"), "zh-CN");
    EXPECT_EQ(normalizedAppLanguage("zh-Hant"), "zh-TW");
    // The rewrite matches exact spelling, so lower-case hans passes through.
    EXPECT_EQ(normalizedAppLanguage("zh-hans"), "zh-hans");
}

TEST(SystemInfoTest, CurrentIsComputedOnceWithThePlatformWords) {
    const SystemInfo first = SystemInfo::current();
    EXPECT_EQ(first.platform, "macos");
    EXPECT_EQ(first.osName, "macOS");
    EXPECT_EQ(first.idfv, std::nullopt);
    EXPECT_EQ(first.device.platform, "macOS");
    EXPECT_FALSE(first.locale.preferredLanguage.empty());
    EXPECT_EQ(first.locale.appLanguage, "en");
    EXPECT_EQ(SystemInfo::current(), first);
}

TEST(SystemInfoTest, ConcurrentCallersGetTheSameValue) {
    // Sized before the threads start: each writes its own element by reference, so no lock is
    // needed, and joining them all comes before the reads.
    std::vector<SystemInfo> seen(8);
    std::vector<std::thread> threads;
    for (SystemInfo& slot : seen) threads.emplace_back([&slot] { slot = SystemInfo::current(); });
    for (std::thread& thread : threads) thread.join();
    for (const SystemInfo& info : seen) EXPECT_EQ(info, seen.front());
}

}  // namespace
}  // namespace lumora::core
