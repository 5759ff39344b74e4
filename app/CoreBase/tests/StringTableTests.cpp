/*
 * Checks how a string table reads its JSON and how a key turns into text: placeholder filling, the
 * fallbacks for a missing key, a LocalizedText resolved on demand, and the table built into the
 * core. Most cases share one small sample table. It is built on first use and handed out as const,
 * so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreBase/LocalizedStrings.h"
#include "CoreBase/StringTable.h"

namespace lumora::core {
namespace {

const StringTable& sampleTable() {
    // A static local gives the table one address for the whole run, which LocalizedText needs
    // below because it is given a pointer to it.
    static const StringTable table(R"({
        "greeting": "Hello, {1}!",
        "birthday": "{1} turns {2} today",
        "swapped": "{2} before {1}",
        "plain": "No arguments",
        "odd": "{0} {3} {x} {1"
    })");
    return table;
}

TEST(StringTableTest, FillsPlaceholdersVerbatimOrFallsBackToTheArguments) {
    struct Case {
        const char* key;
        std::vector<LocalizedArgument> arguments;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"greeting", {std::string("Mira")}, "Hello, Mira!"},
        {"birthday", {std::string("Mira"), std::int64_t{7}}, "Mira turns 7 today"},
        {"swapped", {std::string("a"), std::string("b")}, "b before a"},
        {"plain", {}, "No arguments"},
        // An argument that looks like a placeholder or a format stays as it is.
        {"greeting", {std::string("{1} %@ %lld {2}")}, "Hello, {1} %@ %lld {2}!"},
        // Placeholders without an argument, and malformed ones, stay verbatim.
        {"odd", {std::string("A")}, "{0} {3} {x} {1"},
        // A key missing from the table: its arguments alone, run together.
        {"conversation__onboarding__mic_off_title", {std::string("Mira")}, "Mira"},
        {"missing", {std::string("Mira, "), std::int64_t{-12}}, "Mira, -12"},
        {"missing", {std::string("{1}")}, "{1}"},
        // ... or the key itself when it has none.
        {"missing_key", {}, "missing_key"},
    };
    for (const auto& c : cases) {
        // All rows fail at this same line, so the key is printed to show which one it was.
        EXPECT_EQ(localized(sampleTable(), c.key, c.arguments), c.expected) << c.key;
    }
}

TEST(StringTableTest, LocalizedTextResolvesEachTimeItIsShown) {
    const LocalizedText text{"greeting", &sampleTable(), {std::string("Mira")}};
    EXPECT_EQ(text.resolved(), "Hello, Mira!");
    EXPECT_EQ(text.resolved(), text.resolved());
    // Without a table the text falls back as for a missing key: the argument alone, "Mira", and
    // not the key "greeting".
    const LocalizedText withoutTable{"greeting", nullptr, {std::string("Mira")}};
    EXPECT_EQ(withoutTable.resolved(), "Mira");
}

TEST(StringTableTest, UnreadableTablesAreEmpty) {
    // Valid JSON that is not an object and JSON cut off midway must both give an empty table; an
    // exception would fail the test too.
    for (const char* json : {"", "[1, 2]", "{\"a\": ", "\"text\""}) {
        EXPECT_EQ(StringTable(json).size(), 0u) << json;
    }
    // A value that is not a string costs only its own entry: "a" stays, so the size is 1, and "b"
    // acts like a missing key.
    const StringTable mixed(R"({"a": "A", "b": 2})");
    EXPECT_EQ(mixed.size(), 1u);
    EXPECT_EQ(localized(mixed, "b"), "b");
}

TEST(StringTableTest, CoreKeepsItsOwnTable) {
    EXPECT_EQ(localized("connection__status__connecting"), localized(stringTable(), "connection__status__connecting"));
    // The comparison above would also hold if both lookups fell back to the key, so this line
    // proves that the entry exists.
    EXPECT_NE(localized("connection__status__connecting"), "connection__status__connecting");
    EXPECT_EQ(localized("no_such_core_key"), "no_such_core_key");
}

}  // namespace
}  // namespace lumora::core
