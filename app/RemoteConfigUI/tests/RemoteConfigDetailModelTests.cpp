/*
 * Exercises the editor behind the detail screen against a configured store, without widgets. An
 * editor takes its starting fields from a row, compares later edits with that start to tell
 * whether it is dirty, and on commit turns the payload text into compact JSON and writes the
 * override to the store. A successful commit, a reset and a close each call the dismiss callback,
 * which the fixture counts. Since a row is a snapshot, the store has to be filled before the
 * editor is made. The static payload formatting is tested first, on its own.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RemoteConfigUI/RemoteConfigDetailModel.h"
#include "RemoteConfigUI/RemoteConfigExplorerModel.h"
#include "RemoteConfigUITestSupport.h"

using namespace lumora::remoteconfigui;
using namespace lumora::remoteconfigui::testsupport;
using lumora::remoteconfig::PayloadBytes;
using lumora::remoteconfig::RawConfigValue;

namespace {

// Gives the bytes as an optional, the form formattedPayload takes, so that a missing payload
// (nullopt) and an empty one can both be tested beside real text.
std::optional<PayloadBytes> payload(std::string_view text) { return bytes(text); }

TEST(FormattedPayloadTest, ShowsJSONIndentedWithSortedKeysAndOtherBytesAsText) {
    EXPECT_EQ(RemoteConfigDetailModel::formattedPayload(std::nullopt), "");
    EXPECT_EQ(RemoteConfigDetailModel::formattedPayload(PayloadBytes{}), "");

    const std::string object = RemoteConfigDetailModel::formattedPayload(payload(R"({"b":1,"a":{"d":[1,2],"c":null}})"));
    // Comparing parsed values proves that nothing was lost but says nothing about order, so line
    // breaks and key positions are checked on the text itself, for the outer and the nested
    // object.
    EXPECT_EQ(nlohmann::json::parse(object), nlohmann::json::parse(R"({"a":{"c":null,"d":[1,2]},"b":1})"));
    EXPECT_NE(object.find('\n'), std::string::npos) << "indented: " << object;
    EXPECT_LT(object.find("\"a\""), object.find("\"b\""));
    EXPECT_LT(object.find("\"c\""), object.find("\"d\""));

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"5", "5"},
        {" 5\n", "5"},
        {"\"text\"", "\"text\""},
        {"true", "true"},
        {"null", "null"},
        {"not json", "not json"},                   // not JSON: its UTF-8 text
        {"{\"open\": ", "{\"open\": "},             // cut-off JSON
        {"caf\xC3\xA9 au lait", "caf\xC3\xA9 au lait"},
        {"\xFF\xFE\x00", ""},                       // neither JSON nor UTF-8
        {"\"\xFF\"", ""},                           // a JSON string holding bytes that are not UTF-8
    };
    // A payload that parses is written out anew, so " 5\n" becomes "5", while text that does not
    // parse comes back unchanged, even when it is cut-off JSON. Bytes that are not UTF-8 give "",
    // also inside an otherwise well-formed JSON string.
    for (const auto& [bytesIn, expected] : cases) {
        EXPECT_EQ(RemoteConfigDetailModel::formattedPayload(payload(bytesIn)), expected) << "'" << bytesIn << "'";
    }
}

TEST(FormattedPayloadTest, DeeplyNestedJSONIsShownAsItsTextWithoutFailing) {
    // Well-formed JSON of 400000 brackets, nested 200000 deep. Handling it with one call per level
    // could exhaust the stack, so the expected result is the text unchanged.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_EQ(RemoteConfigDetailModel::formattedPayload(payload(deep)), deep);

    // 100 levels must still be formatted, so a depth limit may not be set so low that ordinary
    // payloads lose their indentation.
    const std::string fine = std::string(100, '[') + std::string(100, ']');
    EXPECT_NE(RemoteConfigDetailModel::formattedPayload(payload(fine)), fine) << "ordinary nesting is indented";
}

// An editor over the live dependencies of a configured store.
struct DetailModelTest : ::testing::Test {
    // Declared before the explorer, so the store exists when the live dependencies are made and
    // outlives the model that uses them.
    ConfiguredStore store;
    std::shared_ptr<RemoteConfigExplorerModel> explorer =
        RemoteConfigExplorerModel::make(RemoteConfigExplorerModel::Dependencies::live());
    int dismissals = 0;

    // Reads both maps afresh on each call, so a row made after a commit or reset shows the new
    // state while earlier rows keep the old one.
    ConfigRow row(const std::string& key) const {
        return ConfigRow(key, store.remote->snapshot(), store.overrides().manualOverrides());
    }
    // The row is taken at this moment: an override set afterwards does not reach the editor's
    // starting fields. The callback captures the fixture, so the editor must not outlive the test.
    std::unique_ptr<RemoteConfigDetailModel> editorFor(const std::string& key) {
        return std::make_unique<RemoteConfigDetailModel>(row(key), explorer, [this] { ++dismissals; });
    }
    // Gives nullopt for a key without an override, which keeps "no override" apart from an
    // override that is switched off.
    std::optional<RawConfigValue> stored(const std::string& key) const {
        auto overrides = store.overrides().manualOverrides();
        auto found = overrides.find(key);
        if (found == overrides.end()) return std::nullopt;
        return found->second;
    }
};

TEST_F(DetailModelTest, AKeyKnownOnlyLocallyStartsFromItsOverride) {
    store.overrides().setOverride(raw(true, "local-variant", R"({"z":0,"y":1})"), "local-key");
    auto editor = editorFor("local-key");
    EXPECT_TRUE(editor->enabled());
    EXPECT_EQ(editor->variant(), "local-variant");
    // The stored bytes have z before y, but the field opens with sorted keys. That formatted text
    // is also the start for the dirty check, so merely opening the editor does not count as an
    // edit.
    EXPECT_EQ(editor->payload(), RemoteConfigDetailModel::formattedPayload(payload(R"({"y":1,"z":0})")));
    EXPECT_EQ(editor->variantPlaceholder(), "-");
    EXPECT_EQ(editor->remotePayloadText(), "");
    EXPECT_TRUE(editor->canReset());
    EXPECT_FALSE(editor->isDirty());
}

// Without an override only the switch is taken over from the remote value. Its variant and payload
// are offered as hints beside empty fields, so they are not written into an override unless
// someone types them.
TEST_F(DetailModelTest, ARemoteKeyStartsFromItsSwitchWithEmptyFields) {
    store.remote->set("remote-key", raw(true, "blue", R"({"b":2,"a":1})"));
    store.remote->set("plain-remote", raw(false));
    auto editor = editorFor("remote-key");
    EXPECT_TRUE(editor->enabled());
    EXPECT_EQ(editor->variant(), "");
    EXPECT_EQ(editor->payload(), "");
    EXPECT_EQ(editor->variantPlaceholder(), "blue");
    EXPECT_EQ(editor->remotePayloadText(), RemoteConfigDetailModel::formattedPayload(payload(R"({"a":1,"b":2})")));
    EXPECT_FALSE(editor->canReset());
    EXPECT_FALSE(editor->isDirty());

    auto plain = editorFor("plain-remote");
    EXPECT_FALSE(plain->enabled());
    EXPECT_EQ(plain->variantPlaceholder(), "-") << "a remote value without a variant";
}

// Dirty is a comparison with the starting values, not a record of having been touched: putting a
// field back to its start makes the editor clean again.
TEST_F(DetailModelTest, DirtyWhileAnyFieldDiffersFromItsStart) {
    store.remote->set("k", raw(false));
    store.overrides().setOverride(raw(true, "v", "1"), "k");
    auto editor = editorFor("k");
    int changes = 0;
    editor->addObserver([&] { ++changes; });

    editor->setEnabled(false);
    EXPECT_TRUE(editor->isDirty());
    editor->setEnabled(true);
    EXPECT_FALSE(editor->isDirty());

    editor->setVariant("v ");
    EXPECT_TRUE(editor->isDirty()) << "nothing is trimmed";
    editor->setVariant("v");
    editor->setPayload("1\n");
    EXPECT_TRUE(editor->isDirty());
    editor->setPayload("1");
    EXPECT_FALSE(editor->isDirty());
    // Six setter calls, two per field, each changed a value, and together they notified six times.
    EXPECT_EQ(changes, 6);

    editor->loadEditorState();
    EXPECT_FALSE(editor->isDirty());
}

TEST_F(DetailModelTest, CommitStoresTheEditedOverrideAndCloses) {
    struct Case {
        const char* label;
        bool enabled;
        std::string variant;
        std::string payloadText;
        RawConfigValue expected;
    };
    // An empty variant field is stored as no variant, but "  " and " beta " are kept as typed. The
    // payload is handled differently: blank text, including a no-break space or a line separator,
    // means no payload, whereas a typed null is JSON and is stored as the four bytes "null".
    const std::vector<Case> cases = {
        {"switch only", false, "", "", raw(false)},
        {"white space and line breaks are no payload", true, "", " \n\t \r\n", raw(true)},
        {"Unicode white space is no payload", true, "", "\xC2\xA0\xE2\x80\xA8 ", raw(true)},
        {"object compact with sorted keys", true, "", "{ \"b\": 1,\n  \"a\": [true, null] }\n",
         raw(true, std::nullopt, R"({"a":[true,null],"b":1})")},
        {"bare number", true, "", "42", raw(true, std::nullopt, "42")},
        {"bare string", true, "", "  \"hi\"  ", raw(true, std::nullopt, "\"hi\"")},
        {"variant of two spaces", true, "  ", "", raw(true, "  ")},
        {"variant as typed", false, " beta ", "null", raw(false, " beta ", "null")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        store.remote->set("k", raw(true, "remote-variant", R"({"remote":true})"));
        // The previous case left its override under the same key; without this removal the editor
        // would start from that one instead of from the remote value.
        store.overrides().removeOverride("k");
        auto editor = editorFor("k");
        // The counter runs on through all cases, so each one is measured against its own starting
        // count.
        const int before = dismissals;
        editor->setEnabled(c.enabled);
        editor->setVariant(c.variant);
        editor->setPayload(c.payloadText);
        EXPECT_TRUE(editor->commitOverride());
        // No expected value contains the remote variant or payload set above, so a commit must not
        // fill blank fields from the remote value.
        EXPECT_EQ(stored("k"), c.expected);
        EXPECT_EQ(dismissals, before + 1);
    }
}

// Follows a commit through to the row: the override replaces the remote value as a whole, so
// remote-variant and [1] vanish from the resolved value although the source still reads remote.
TEST_F(DetailModelTest, CommittingOnlyTheSwitchMakesTheRowResolveWithoutRemoteVariantOrPayload) {
    store.remote->set("k", raw(true, "remote-variant", "[1]"));
    auto editor = editorFor("k");
    editor->setEnabled(false);
    ASSERT_TRUE(editor->commitOverride());

    const ConfigRow after = row("k");
    EXPECT_EQ(after.resolved, raw(false));
    EXPECT_EQ(after.source, ConfigRowSource::remote);
    EXPECT_TRUE(after.isOverridden);
}

TEST_F(DetailModelTest, APayloadStoredCompactOpensIndentedWithSortedKeys) {
    auto editor = editorFor("k");
    editor->setPayload(R"({"b": 1, "a": 2})");
    // The next line dereferences the stored optional, so the test has to stop here if the commit
    // failed.
    ASSERT_TRUE(editor->commitOverride());
    EXPECT_EQ(text(stored("k")->payload), R"({"a":2,"b":1})");

    auto reopened = editorFor("k");
    EXPECT_EQ(reopened->payload(), RemoteConfigDetailModel::formattedPayload(payload(R"({"a":2,"b":1})")));
    EXPECT_LT(reopened->payload().find("\"a\""), reopened->payload().find("\"b\""));
    EXPECT_FALSE(reopened->isDirty());
}

TEST_F(DetailModelTest, APayloadThatIsNotJSONStoresNothingAndKeepsTheScreen) {
    store.overrides().setOverride(raw(true, std::nullopt, "1"), "k");
    // "1 2" is two values and so not one JSON text. The last entry is well formed but nested
    // 100000 deep, and it must be refused like the others instead of failing.
    const std::vector<std::string> invalid = {
        "abc", "{\"a\": }", "1 2", std::string(100000, '[') + std::string(100000, ']'),
    };
    for (const std::string& typed : invalid) {
        // Cuts the label to 20 characters, as the bracket case is 200000 characters long.
        SCOPED_TRACE(typed.substr(0, 20));
        auto editor = editorFor("k");
        editor->setPayload(typed);
        EXPECT_FALSE(editor->commitOverride());
        // The override from before must survive a refused commit, and the typed text stays in the
        // field so that it can be corrected.
        EXPECT_EQ(stored("k"), raw(true, std::nullopt, "1"));
        EXPECT_EQ(editor->payload(), typed);
        EXPECT_EQ(dismissals, 0);
    }
}

TEST_F(DetailModelTest, ResetRemovesTheOverrideAndCloses) {
    store.remote->set("both", raw(true, "remote"));
    store.overrides().setOverride(raw(false), "both");
    store.overrides().setOverride(raw(true), "local-only");

    // The editor is a temporary that lives until the end of the statement, long enough for the
    // reset to call back.
    editorFor("both")->resetOverride();
    editorFor("local-only")->resetOverride();
    EXPECT_EQ(dismissals, 2);
    EXPECT_TRUE(store.overrides().manualOverrides().empty());
    // The remote value is in force again; the local-only key has no row any more.
    const auto rows = ConfigRow::makeRows(store.remote->snapshot(), store.overrides().manualOverrides());
    ASSERT_EQ(keysOf(rows), (std::vector<std::string>{"both"}));
    EXPECT_EQ(rows[0].resolved, raw(true, "remote"));
}

// Closing writes nothing and does not ask, even with unsaved edits; the callback runs once, as it
// does after a commit.
TEST_F(DetailModelTest, ClosingDropsTheEdits) {
    auto editor = editorFor("k");
    editor->setEnabled(true);
    editor->setPayload("1");
    editor->close();
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(store.overrides().manualOverrides().empty());
}

}  // namespace
