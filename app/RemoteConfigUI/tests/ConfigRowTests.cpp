/*
 * Checks how a map of remote values and a map of overrides are joined into rows, without a store
 * or a model. makeRows yields one row per key found in either map, sorted by key, and each row
 * then works out which value wins, whether it is overridden and which source it names. The rest
 * covers the text form of that source and the order of the keys. The tests build their maps by
 * hand, and keysOf reduces the rows to their keys where only the order matters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "RemoteConfigUI/ConfigRow.h"
#include "RemoteConfigUITestSupport.h"

using namespace lumora::remoteconfigui;
using lumora::remoteconfigui::testsupport::keysOf;
using lumora::remoteconfigui::testsupport::raw;

namespace {

using ValueMap = ConfigRow::ValueMap;

TEST(ConfigRowSourceTest, ReadsExactlyItsTwoRawValues) {
    EXPECT_EQ(toString(ConfigRowSource::remote), "remote");
    EXPECT_EQ(toString(ConfigRowSource::local), "local");
    const std::vector<std::pair<std::string, std::optional<ConfigRowSource>>> cases = {
        {"remote", ConfigRowSource::remote}, {"local", ConfigRowSource::local}, {"Remote", std::nullopt},
        {"LOCAL", std::nullopt},           {"", std::nullopt},             {"remote ", std::nullopt},
    };
    // Reading is exact, with no case folding or trimming: "Remote" and "remote " with a trailing
    // space both give nullopt, as does empty text.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(configRowSourceFromString(text), expected) << "'" << text << "'";
    }
}

TEST(ConfigRowTest, BothMapsEmptyGiveNoRows) { EXPECT_TRUE(ConfigRow::makeRows({}, {}).empty()); }

TEST(ConfigRowTest, JoinsRemoteValueOverrideAndWinnerPerKey) {
    const ValueMap remote = {
        {"remote-only", raw(false, "blue", R"({"x":1})")},
        {"both", raw(true, "remote-variant", R"({"y":2})")},
    };
    const ValueMap overrides = {
        {"local-only", raw(false)},
        {"both", raw(false)},  // no variant, no payload
    };
    const std::vector<ConfigRow> rows = ConfigRow::makeRows(remote, overrides);
    // Must hold before the rows are read by index below, because a missing row would put rows[2]
    // out of range.
    ASSERT_EQ(keysOf(rows), (std::vector<std::string>{"both", "local-only", "remote-only"}));

    const ConfigRow& both = rows[0];
    EXPECT_EQ(both.id, "both");
    EXPECT_EQ(both.remote, remote.at("both"));
    EXPECT_EQ(both.overrideValue, overrides.at("both"));
    // The override wins whole: its missing variant and payload are not taken from the remote value.
    EXPECT_EQ(both.resolved, raw(false));
    EXPECT_EQ(both.enabled, false);
    EXPECT_TRUE(both.isOverridden);
    // The source tells whether the key is known remotely, not whose value won: this row resolves
    // to its override and still says remote.
    EXPECT_EQ(both.source, ConfigRowSource::remote);

    const ConfigRow& localOnly = rows[1];
    EXPECT_EQ(localOnly.id, "local-only");
    EXPECT_FALSE(localOnly.remote);
    EXPECT_EQ(localOnly.resolved, overrides.at("local-only"));
    EXPECT_EQ(localOnly.enabled, false);
    EXPECT_TRUE(localOnly.isOverridden);
    EXPECT_EQ(localOnly.source, ConfigRowSource::local);

    const ConfigRow& remoteOnly = rows[2];
    EXPECT_FALSE(remoteOnly.overrideValue);
    EXPECT_EQ(remoteOnly.resolved, remote.at("remote-only"));
    EXPECT_EQ(remoteOnly.enabled, false);
    EXPECT_FALSE(remoteOnly.isOverridden);
    EXPECT_EQ(remoteOnly.source, ConfigRowSource::remote);
}

// A row can be built for a key that neither map holds, though makeRows gives none for it. With no
// value to resolve, enabled stays unset rather than false, and the source falls back to local.
TEST(ConfigRowTest, AKeyInNeitherMapHasNoWinner) {
    const ConfigRow row("missing", {}, {});
    EXPECT_EQ(row.id, "missing");
    EXPECT_FALSE(row.resolved);
    EXPECT_FALSE(row.enabled);
    EXPECT_FALSE(row.isOverridden);
    EXPECT_EQ(row.source, ConfigRowSource::local);
}

TEST(ConfigRowTest, OrdersKeysByCodePointsOfTheirNormalisedForm) {
    struct Case {
        const char* label;
        std::vector<std::string> remoteKeys;
        std::vector<std::string> overrideKeys;
        std::vector<std::string> expected;
    };
    // The expected keys keep the spelling they came in with, so the composed form serves for
    // comparing only. The accented key mixes a decomposed first letter with a composed last one,
    // and both must come back byte for byte.
    const std::vector<Case> cases = {
        {"upper case before lower case", {"b", "A"}, {"a", "B"}, {"A", "B", "a", "b"}},
        {"a key in both maps gives one row", {"k", "j"}, {"k"}, {"j", "k"}},
        {"prefixes first", {"ab", "a-b", "a"}, {}, {"a", "a-b", "ab"}},
        // e + combining acute composes to U+00E9, which comes after every ASCII letter,
        // although its first byte (e) sorts before f.
        {"decomposed accents sort as composed", {"e\xCC\x81t\xC3\xA9", "f"}, {"z"}, {"f", "z", "e\xCC\x81t\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ValueMap remote;
        ValueMap overrides;
        for (const std::string& key : c.remoteKeys) remote[key] = raw(true);
        for (const std::string& key : c.overrideKeys) overrides[key] = raw(false);
        EXPECT_EQ(keysOf(ConfigRow::makeRows(remote, overrides)), c.expected);
    }
}

}  // namespace
