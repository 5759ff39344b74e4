// The composer chip's rules as tables: trailing-control visibility and the
// send button's state, the listening status, Return, the talk button's
// tooltip, and the waveform's levels and bar heights.

#include <gtest/gtest.h>

#include <vector>

#include "Hotkeys/HotkeyBinding.h"
#include "UI/Composer/ComposerChipRules.h"

namespace lumora::ui {
namespace {

using Mode = ComposerChipMode;

TEST(ComposerChipRulesTest, TrailingControlsForEveryRow) {
    // The expected value holds all three flags, so the disabled flag is pinned even where no send
    // button shows: empty input with a microphone gives {true, false, true}, while listening
    // without hover commit gives {true, false, false}.
    struct Row {
        const char* name;
        TrailingControlInput input;
        TrailingControls expected;  // mic, send, send disabled
    };
    // The inputs are positional: the mode, then text empty, microphone, composing, can submit,
    // preparing attachments, can hover commit, hovered. Two swapped flags still compile, so count
    // them when adding a row. In the composing row the text is empty and can submit is false, yet
    // send shows enabled and the talk button goes.
    const std::vector<Row> rows = {
        {"input: empty, microphone, no composition", {Mode::input, true, true, false, false, false, false, false},
         {true, false, true}},
        {"input: empty, no microphone", {Mode::input, true, false, false, false, false, false, false}, {false, false, true}},
        {"input: typed but not sendable", {Mode::input, false, true, false, false, false, false, false}, {false, false, true}},
        {"input: typed and sendable", {Mode::input, false, true, false, true, false, false, false}, {false, true, false}},
        {"input: composing with empty text", {Mode::input, true, true, true, false, false, false, false}, {false, true, false}},
        {"input: preparing attachments", {Mode::input, true, true, false, true, true, false, false}, {true, true, true}},
        {"input: preparing while composing", {Mode::input, false, true, true, false, true, false, false}, {false, true, true}},
        {"input: hover changes nothing", {Mode::input, true, true, false, false, false, true, true}, {true, false, true}},
        {"listening: no hover commit", {Mode::listening, true, true, false, true, false, false, true}, {true, false, false}},
        {"listening: hover commit, not hovered", {Mode::listening, true, true, false, false, false, true, false},
         {true, false, false}},
        {"listening: hover commit, hovered", {Mode::listening, true, true, false, false, false, true, true}, {false, true, false}},
        {"listening: no microphone still shows it", {Mode::listening, false, false, false, false, false, false, false},
         {true, false, false}},
    };
    for (const auto& row : rows) EXPECT_EQ(trailingControls(row.input), row.expected) << row.name;
}

TEST(ComposerChipRulesTest, ListeningStatusPrecedence) {
    using Style = ListeningStatus::Style;
    // The optionals keep an absent text apart from an empty one, and the two fields differ there:
    // an empty status still wins and gives an empty line, while an empty transcript counts as
    // absent and gives the placeholder.
    struct Row {
        const char* name;
        bool hasAudioInput;
        std::optional<std::string> status;
        std::optional<std::string> transcript;
        ListeningStatus expected;
    };
    const std::vector<Row> rows = {
        {"no microphone wins", false, "Connecting", "hello", {"No audio input", Style::tertiary}},
        {"status over transcript", true, "Connecting", "hello", {"Connecting", Style::gradient}},
        {"an empty status still wins", true, "", "hello", {"", Style::gradient}},
        {"transcript", true, std::nullopt, "hello there", {"hello there", Style::gradient}},
        {"empty transcript: placeholder", true, std::nullopt, "", {"Listening…", Style::gradient}},
        {"nothing: placeholder", true, std::nullopt, std::nullopt, {"Listening…", Style::gradient}},
        {"text stays as it is", true, std::nullopt, "<b>bold</b> & co", {"<b>bold</b> & co", Style::gradient}},
    };
    for (const auto& row : rows) {
        // The placeholder is handed in by the caller, while "No audio input" comes from the rule
        // itself and ignores both texts.
        EXPECT_EQ(listeningStatus(row.hasAudioInput, row.status, row.transcript, "Listening…"), row.expected) << row.name;
    }
}

// The arguments are Shift and composing, and the four calls are the whole truth table. Shift is
// decided first: with both true the key still goes to the field, and only a plain Return outside a
// composition submits.
TEST(ComposerChipRulesTest, ReturnKey) {
    EXPECT_EQ(returnKeyAction(true, false), ReturnKeyAction::passToField);
    EXPECT_EQ(returnKeyAction(true, true), ReturnKeyAction::passToField);
    EXPECT_EQ(returnKeyAction(false, true), ReturnKeyAction::passToInputMethod);
    EXPECT_EQ(returnKeyAction(false, false), ReturnKeyAction::submit);
}

TEST(ComposerChipRulesTest, TooltipNamesTheTalkKeyOrNone) {
    using hotkeys::HotkeyBinding;
    EXPECT_EQ(voiceMicTooltip(HotkeyBinding::modifierOnly(hotkeys::ModifierKey::rightControl), nullptr).resolved(),
              "Click or hold Right Ctrl to talk");
    // Option-Q without a layout shows only the glyph.
    EXPECT_EQ(voiceMicTooltip(HotkeyBinding::combo({12, 2048}), nullptr).resolved(), "Click or hold Alt to talk");
    EXPECT_EQ(voiceMicTooltip(std::nullopt, nullptr).resolved(), "Click or hold to talk");
    // Keypad 5 with Command but no text and no modifier glyph left would still show Super; a bare key without text shows nothing.
    EXPECT_EQ(voiceMicTooltip(HotkeyBinding::combo({87, 0}), nullptr).resolved(), "Click or hold to talk");
}

TEST(WaveformLevelsTest, ShapesStayAroundRestAndBarsNeverUseTheFloor) {
    // Compared exactly, not within a tolerance: a draw of 0.5 must leave the resting shape
    // untouched.
    EXPECT_EQ(WaveformLevels::next([] { return 0.5; }), WaveformLevels::resting);
    const auto low = WaveformLevels::next([] { return 0.0; });
    const auto high = WaveformLevels::next([] { return 1.0; });
    // The second bar runs from 0.54 to 0.90, which is 0.72 plus or minus 0.18, and the third from
    // 0.31 to 0.67, which is 0.49 plus or minus 0.18. Ends at 0.28 or 1.0 lie on the limits that
    // the loop below checks.
    const std::array<double, 5> expectedLow = {0.28, 0.54, 0.31, 0.67, 0.28};
    const std::array<double, 5> expectedHigh = {0.48, 0.90, 0.67, 1.0, 0.54};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(low[i], expectedLow[i], 1e-12) << i;
        EXPECT_NEAR(high[i], expectedHigh[i], 1e-12) << i;
    }
    // Without an argument the draws come from the function's own source, so no exact shape can be
    // expected; 200 rounds of five levels check the range instead.
    for (int round = 0; round < 200; ++round) {
        for (double level : WaveformLevels::next()) {
            EXPECT_GE(level, 0.28);
            EXPECT_LE(level, 1.0);
        }
    }
    // A height is the level times 12.45, so 0.28 gives 3.486. The floor of 1.0 applies only to
    // levels far below 0.28, which next() does not produce.
    EXPECT_NEAR(WaveformLevels::barHeight(0.28), 3.486, 1e-9);
    EXPECT_NEAR(WaveformLevels::barHeight(1.0), 12.45, 1e-9);
    EXPECT_EQ(WaveformLevels::barHeight(0.0), 1.0);
}

}  // namespace
}  // namespace lumora::ui
