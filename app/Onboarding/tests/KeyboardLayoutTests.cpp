// The keyboard picture's table: key count, identities, placement and which
// key a modifier marks.

#include <gtest/gtest.h>

#include <set>

#include "Onboarding/KeyboardLayout.h"

namespace lumora::onboarding::keyboard {
namespace {

using hotkeys::ModifierKey;

TEST(KeyboardLayout, SixRowsOf79KeysWithIdentitiesUniqueWithinARow) {
    const auto& rows = keyboardRows();
    ASSERT_EQ(rows.size(), 6U);
    std::size_t keys = 0;
    for (const auto& row : rows) {
        std::set<std::string> ids;
        for (const auto& key : row.keys) EXPECT_TRUE(ids.insert(key.id()).second) << key.id();
        keys += row.keys.size();
        EXPECT_EQ(row.keys.front().id(), "0.0|-1.0");
    }
    EXPECT_EQ(keys, 79U);
    EXPECT_EQ(&rows, &keyboardRows()) << "built once";
    const auto& down = rows[5].keys[9];
    EXPECT_EQ(down.id(), "710.03|25.67");
    EXPECT_EQ(shortestDecimal(539), "539.0");
    EXPECT_EQ(shortestDecimal(0.1), "0.1");
}

TEST(KeyboardLayout, TheTalkKeyIsMarkedRightOfRightAltAndPlacedOnTheCanvas) {
    struct Case {
        ModifierKey key;
        std::optional<double> canvasX;
    };
    const Case cases[] = {
        {ModifierKey::rightControl, 531.67}, {ModifierKey::rightOption, 461.43}, {ModifierKey::leftCommand, 106.3},
        {ModifierKey::fn, -64.5},           {ModifierKey::leftShift, std::nullopt}, {ModifierKey::rightShift, std::nullopt},
        {ModifierKey::rightCommand, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = indicatedKey(c.key);
        ASSERT_EQ(found.has_value(), c.canvasX.has_value()) << static_cast<int>(c.key);
        if (!found) continue;
        const auto box = keyBox(*found->key, found->rowY);
        EXPECT_NEAR(box.x, *c.canvasX, 1e-9);
        EXPECT_DOUBLE_EQ(box.y, 230.7);
        EXPECT_DOUBLE_EQ(box.h, 51.1);
        EXPECT_EQ(keyState(*found->key, c.key, false), KeyState::indicator);
        EXPECT_EQ(keyState(*found->key, c.key, true), KeyState::pressed);
    }
    const auto control = indicatedKey(ModifierKey::rightControl);
    EXPECT_EQ(control->key->word, std::optional<std::string>("control"));
    EXPECT_DOUBLE_EQ(indicatedKey(ModifierKey::rightOption)->key->w, 64.63);
    // Every other key stays plain; the shift keys can never be marked.
    for (const auto& row : keyboardRows())
        for (const auto& key : row.keys)
            if (&key != control->key) EXPECT_EQ(keyState(key, ModifierKey::rightControl, true), KeyState::normal);
}

TEST(KeyboardLayout, TheArrowKeysShareOneColumn) {
    const auto& row = keyboardRows()[5];
    const auto up = keyBox(row.keys[8], row.y), down = keyBox(row.keys[9], row.y);
    const auto left = keyBox(row.keys[7], row.y), right = keyBox(row.keys[10], row.y);
    EXPECT_EQ(up.x, down.x);
    EXPECT_DOUBLE_EQ(up.y, row.y);
    EXPECT_DOUBLE_EQ(up.h, 24.73);
    EXPECT_DOUBLE_EQ(down.y, row.y + 25.67);
    EXPECT_DOUBLE_EQ(down.h, 25.43);
    EXPECT_DOUBLE_EQ(left.y, row.y + 27.3);
    EXPECT_DOUBLE_EQ(right.h, 23.8);
}

}  // namespace
}  // namespace lumora::onboarding::keyboard
