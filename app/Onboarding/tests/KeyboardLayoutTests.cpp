// The keyboard picture's table: key count, identities, placement and which
// key a modifier marks.

#include <gtest/gtest.h>

#include <set>

#include "EventMonitor/KeyboardLayout.h"
#include "Onboarding/KeyboardLayout.h"

namespace lumora::onboarding::keyboard {
namespace {

using hotkeys::ModifierKey;

// The tests take keys from the one table that keyboardRows() returns and pass them to the
// functions that place, label and mark them. Within a row a key is known by its two offsets,
// written as "x|y", and across the table by its address. Positions are checked in canvas units,
// and labels both without a layout and with named ones.
TEST(KeyboardLayout, SixRowsOf79KeysWithIdentitiesUniqueWithinARow) {
    const auto& rows = keyboardRows();
    ASSERT_EQ(rows.size(), 6U);
    std::size_t keys = 0;
    for (const auto& row : rows) {
        // The set is made anew for each row because identities repeat between rows: the first key
        // of all six is "0.0|-1.0".
        std::set<std::string> ids;
        for (const auto& key : row.keys) EXPECT_TRUE(ids.insert(key.id()).second) << key.id();
        keys += row.keys.size();
        EXPECT_EQ(row.keys.front().id(), "0.0|-1.0");
    }
    EXPECT_EQ(keys, 79U);
    // Keys are compared by address further down, so repeated calls must give the same table and
    // not a copy.
    EXPECT_EQ(&rows, &keyboardRows()) << "built once";
    // The down arrow: 710.03 along the row and 25.67 below the row's top, the same offset that the
    // arrow test finds through keyBox.
    const auto& down = rows[5].keys[9];
    EXPECT_EQ(down.id(), "710.03|25.67");
    // A whole number keeps its ".0", and a fraction gets no more digits than it needs. Identities
    // are compared as text, so this form must not change.
    EXPECT_EQ(shortestDecimal(539), "539.0");
    EXPECT_EQ(shortestDecimal(0.1), "0.1");
}

TEST(KeyboardLayout, TheBottomRowIsAPcKeyboardsAndTheTalkKeyIsRightCtrl) {
    struct Case {
        ModifierKey key;
        std::optional<double> canvasX;
    };
    // An empty position means that the modifier marks no key. Left Ctrl starts at -64.5, beyond
    // the left edge of the canvas, and still counts as found.
    const Case cases[] = {
        {ModifierKey::rightControl, 531.67}, {ModifierKey::rightOption, 404.51}, {ModifierKey::leftCommand, 5.73},
        {ModifierKey::leftControl, -64.5},  {ModifierKey::leftOption, 62.66},   {ModifierKey::leftShift, std::nullopt},
        {ModifierKey::rightShift, std::nullopt}, {ModifierKey::rightCommand, std::nullopt}, {ModifierKey::fn, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = indicatedKey(c.key);
        // Both sides must agree on whether there is a key before either is dereferenced below.
        ASSERT_EQ(found.has_value(), c.canvasX.has_value()) << static_cast<int>(c.key);
        if (!found) continue;
        const auto box = keyBox(*found->key, found->rowY);
        // A tolerance is allowed for x, which may carry rounding from adding up positions.
        EXPECT_NEAR(box.x, *c.canvasX, 1e-9);
        EXPECT_DOUBLE_EQ(box.y, 230.7);
        EXPECT_DOUBLE_EQ(box.h, 51.1);
        EXPECT_EQ(keyState(*found->key, c.key, false), KeyState::indicator);
        EXPECT_EQ(keyState(*found->key, c.key, true), KeyState::pressed);
    }
    std::vector<std::string> bottom;
    // A key without a label is listed as an empty string, as the space bar between Alt and AltGr
    // is.
    for (const auto& key : keyboardRows()[5].keys) bottom.push_back(keyLabel(key, nullptr).value_or(""));
    EXPECT_EQ(bottom, (std::vector<std::string>{"Ctrl", "Super", "Alt", "", "AltGr", "Menu", "Ctrl", "\u25C0", "\u25B2",
                                                "\u25BC", "\u25B6"}));
    // Keys are told apart by address here because labels would not do: the bottom row has two that
    // read "Ctrl".
    const auto control = indicatedKey(ModifierKey::rightControl);
    // Every other key stays plain; the shift keys can never be marked.
    for (const auto& row : keyboardRows())
        for (const auto& key : row.keys)
            if (&key != control->key) EXPECT_EQ(keyState(key, ModifierKey::rightControl, true), KeyState::normal);
}

// The keys print PC key-cap names and the person's layout: AZERTY's top row
// starts A Z E, a German board has Z where a U.S. one has Y.
TEST(KeyboardLayout, KeysPrintTheLayoutsCharactersAndPcNames) {
    const auto us = eventmonitor::KeyboardLayout::fromNames("us");
    const auto fr = eventmonitor::KeyboardLayout::fromNames("fr");
    const auto de = eventmonitor::KeyboardLayout::fromNames("de");
    ASSERT_TRUE(us && fr && de);
    // Reads the first `count` keys of a row, so `count` must not exceed the row's length.
    const auto labels = [](std::size_t row, const eventmonitor::KeyboardLayout* layout, std::size_t count) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < count; ++i) out.push_back(keyLabel(keyboardRows()[row].keys[i], layout).value_or(""));
        return out;
    };
    using V = std::vector<std::string>;
    // Without a layout the letters are those of a U.S. board, the same as in the next line.
    EXPECT_EQ(labels(2, nullptr, 7), (V{"Tab", "Q", "W", "E", "R", "T", "Y"}));
    EXPECT_EQ(labels(2, us.get(), 7), (V{"Tab", "Q", "W", "E", "R", "T", "Y"}));
    EXPECT_EQ(labels(2, fr.get(), 7), (V{"Tab", "A", "Z", "E", "R", "T", "Y"}));
    EXPECT_EQ(labels(2, de.get(), 7), (V{"Tab", "Q", "W", "E", "R", "T", "Z"}));
    EXPECT_EQ(labels(3, fr.get(), 2), (V{"Caps Lock", "Q"}));
    EXPECT_EQ(labels(0, us.get(), 3), (V{"Esc", "F1", "F2"}));
    EXPECT_EQ(keyLabel(keyboardRows()[1].keys.back(), us.get()), "Backspace");
    EXPECT_EQ(keyLabel(keyboardRows()[3].keys.back(), us.get()), "Enter");
    EXPECT_EQ(keyLabel(keyboardRows()[4].keys.front(), fr.get()), "Shift");
    // The key to the right of the left Shift, which has a character of its own on a French board.
    EXPECT_EQ(keyLabel(keyboardRows()[4].keys[1], fr.get()), "<");
    // Compared with nullopt directly, so that a missing label is not taken for an empty one.
    EXPECT_EQ(keyLabel(keyboardRows()[0].keys.back(), us.get()), std::nullopt);
}

TEST(KeyboardLayout, TheArrowKeysShareOneColumn) {
    const auto& row = keyboardRows()[5];
    const auto up = keyBox(row.keys[8], row.y), down = keyBox(row.keys[9], row.y);
    // The side arrows are lower than the up arrow and start further down, yet end on the same
    // line: 27.3 + 23.8 = 51.1, the full height of a key. The down arrow ends there too, with
    // 25.67 + 25.43 = 51.1.
    const auto left = keyBox(row.keys[7], row.y), right = keyBox(row.keys[10], row.y);
    EXPECT_EQ(up.x, down.x);
    EXPECT_DOUBLE_EQ(up.y, row.y);
    // The up arrow ends at 24.73 and the down arrow starts at 25.67, which leaves a gap of 0.94
    // between them.
    EXPECT_DOUBLE_EQ(up.h, 24.73);
    EXPECT_DOUBLE_EQ(down.y, row.y + 25.67);
    EXPECT_DOUBLE_EQ(down.h, 25.43);
    EXPECT_DOUBLE_EQ(left.y, row.y + 27.3);
    EXPECT_DOUBLE_EQ(right.h, 23.8);
}

}  // namespace
}  // namespace lumora::onboarding::keyboard
