/*
 * Builds the keyboard picture as one constant table and answers questions about it. Small builder
 * functions fill in the keys, makeRows arranges them, and keyboardRows keeps the result for the
 * rest of the program. Drawing code can combine keyBox, keyLabel and keyState for each key, while
 * indicatedKey finds the marked one and points into that same table. Key positions are relative to
 * their row and lie left-shifted on the canvas only after keyBox.
 */
#include "Onboarding/KeyboardLayout.h"

#include <charconv>

namespace lumora::onboarding::keyboard {

using Glyph = hotkeys::HotkeyDisplayPart::Glyph;
using hotkeys::ModifierKey;

std::string shortestDecimal(double value) {
    char text[32];
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code is not looked at.
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::string out(text, result.ptr);
    // Whole numbers get a fraction: 539 becomes "539.0", while 77.93 stays as it is. Finding "e"
    // or "n" leaves exponents, "inf" and "nan" untouched.
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
    return out;
}

// Unique only within a row, since each row starts with a key at x 0: Escape and Tab both give
// "0.0|-1.0". The y part tells the up and down arrows apart, which share x 710.03.
std::string KeyDef::id() const { return shortestDecimal(x) + "|" + shortestDecimal(y.value_or(-1)); }

namespace {

KeyDef labelled(double x, std::string label, double w = 51.33) {
    KeyDef key;
    key.x = x;
    key.w = w;
    key.label = std::move(label);
    return key;
}

// A key that prints what the layout gives its position, `label` without a layout.
KeyDef character(double x, int keyCode, std::string label, double w = 51.33) {
    KeyDef key = labelled(x, std::move(label), w);
    key.keyCode = keyCode;
    return key;
}

KeyDef glyphKey(double x, Glyph glyph, double w = 51.33) {
    KeyDef key;
    key.x = x;
    key.w = w;
    key.glyph = glyph;
    return key;
}

KeyDef modifier(double x, Glyph glyph, ModifierKey modifierKey, double w = 51.33) {
    KeyDef key = glyphKey(x, glyph, w);
    key.modifierKey = modifierKey;
    return key;
}

// With no label, glyph or key code, keyLabel answers nothing for this key; the space bar is one.
KeyDef blank(double x, double w = 51.33) {
    KeyDef key;
    key.x = x;
    key.w = w;
    return key;
}

// y is an offset inside the row, and h replaces the default height. The up arrow ends at 24.73,
// and the down arrow runs from 25.67 to 51.1, so the pair fills one normal key height.
KeyDef arrow(double x, std::string label, double y, double h) {
    KeyDef key = labelled(x, std::move(label));
    key.y = y;
    key.h = h;
    return key;
}

struct Position {
    double x;
    int keyCode;
    const char* label;
};

void addCharacters(RowDef& row, std::initializer_list<Position> keys) {
    for (const auto& key : keys) row.keys.push_back(character(key.x, key.keyCode, key.label));
}

// A PC keyboard with the arrows beside the bottom row: the character keys
// at their positions (key codes name positions, the layout their
// characters), Ctrl, Super, Alt, the space bar, AltGr, Menu and Ctrl below.
std::vector<RowDef> makeRows() {
    // Rows lie 56.7 apart, a key height of 51.1 plus a gap of 5.6. The same gap separates
    // neighbours: Escape is 77.93 wide, so F1 starts at 83.53. Changing a width means moving every
    // key to its right.
    std::vector<RowDef> rows;
    {
        RowDef row{-52.8, {glyphKey(0, Glyph::escape, 77.93)}};
        const double xs[] = {83.53, 140.47, 197.4, 254.33, 311.27, 368.2, 425.13, 482.07, 539, 595.93, 652.87, 709.8};
        const int codes[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
        // xs and codes run in parallel, twelve entries each: index 4 gives x 311.27, code 96 and
        // the label "F5".
        for (int i = 0; i < 12; ++i) row.keys.push_back(character(xs[i], codes[i], "F" + std::to_string(i + 1)));
        row.keys.push_back(blank(766.73));
        rows.push_back(std::move(row));
    }
    {
        RowDef row{3.9, {character(0, 50, "`")}};
        addCharacters(row, {{56.93, 18, "1"}, {113.87, 19, "2"}, {170.8, 20, "3"}, {227.73, 21, "4"}, {284.67, 23, "5"},
                            {341.6, 22, "6"}, {398.53, 26, "7"}, {455.47, 28, "8"}, {512.4, 25, "9"}, {569.33, 29, "0"},
                            {626.27, 27, "-"}, {683.2, 24, "="}});
        row.keys.push_back(glyphKey(740.13, Glyph::delete_, 78.17));
        rows.push_back(std::move(row));
    }
    {
        RowDef row{60.6, {glyphKey(0, Glyph::tab, 72.57)}};
        addCharacters(row, {{78.17, 12, "Q"}, {135.1, 13, "W"}, {192.03, 14, "E"}, {248.97, 15, "R"}, {305.9, 17, "T"},
                            {362.83, 16, "Y"}, {419.77, 32, "U"}, {476.7, 34, "I"}, {533.63, 31, "O"}, {590.57, 35, "P"},
                            {647.5, 33, "["}, {704.43, 30, "]"}});
        row.keys.push_back(character(761.37, 42, "\\", 56.82));
        rows.push_back(std::move(row));
    }
    {
        RowDef row{117.3, {labelled(0, "Caps Lock", 90.3)}};
        addCharacters(row, {{95.9, 0, "A"}, {152.83, 1, "S"}, {209.77, 2, "D"}, {266.7, 3, "F"}, {323.63, 5, "G"},
                            {380.57, 4, "H"}, {437.5, 38, "J"}, {494.43, 40, "K"}, {551.37, 37, "L"}, {608.3, 41, ";"},
                            {665.23, 39, "'"}});
        row.keys.push_back(glyphKey(722.17, Glyph::return_, 108.13));
        rows.push_back(std::move(row));
    }
    {
        // The key right of the left Shift is the ISO keyboards' extra key.
        RowDef row{174, {glyphKey(0, Glyph::shift, 63.93)}};
        addCharacters(row, {{69.53, 10, "<"}, {126.47, 6, "Z"}, {183.4, 7, "X"}, {240.33, 8, "C"}, {297.27, 9, "V"},
                            {354.2, 11, "B"}, {411.13, 45, "N"}, {468.07, 46, "M"}, {525, 43, ","}, {581.93, 47, "."},
                            {638.87, 44, "/"}});
        row.keys.push_back(glyphKey(695.8, Glyph::shift, 122.03));
        rows.push_back(std::move(row));
    }
    // Built by hand because it needs a label together with a modifier key; modifier() would set a
    // glyph, which keyLabel prefers over the label.
    KeyDef altGr = labelled(469.01, "AltGr", 64.63);
    altGr.modifierKey = ModifierKey::rightOption;
    rows.push_back(RowDef{230.7,
                          {modifier(0, Glyph::control, ModifierKey::leftControl, 64.63),
                           modifier(70.23, Glyph::command, ModifierKey::leftCommand),
                           modifier(127.16, Glyph::option, ModifierKey::leftOption, 64.63), blank(197.39, 266.02),
                           std::move(altGr), labelled(539.24, "Menu"),
                           modifier(596.17, Glyph::control, ModifierKey::rightControl),
                           arrow(653.1, "\u25C0", 27.3, 23.8), arrow(710.03, "\u25B2", 0, 24.73),
                           arrow(710.03, "\u25BC", 25.67, 25.43), arrow(766.97, "\u25B6", 27.3, 23.8)}});
    return rows;
}

}  // namespace

const std::vector<RowDef>& keyboardRows() {
    // Initialised on the first call and kept until the program ends, which keeps the pointers
    // given out by indicatedKey valid.
    static const std::vector<RowDef> rows = makeRows();
    return rows;
}

KeyState keyState(const KeyDef& key, ModifierKey indicatorKey, bool isPressed) {
    // isPressed matters only for the marked key; the others stay normal during a press.
    if (key.modifierKey && *key.modifierKey == indicatorKey) return isPressed ? KeyState::pressed : KeyState::indicator;
    return KeyState::normal;
}

std::optional<std::string> keyLabel(const KeyDef& key, const eventmonitor::KeyboardLayout* layout) {
    // A glyph wins over everything else. Next comes the layout's text for the key code, and if
    // there is no layout or it has no text, the key's own label: code 12 then prints "Q".
    if (key.glyph) return hotkeys::symbol(*key.glyph);
    if (key.keyCode && layout) {
        if (auto text = hotkeys::keyText(*key.keyCode, layout)) return text;
    }
    return key.label;
}

KeyBox keyBox(const KeyDef& key, double rowY) {
    // Q, at x 78.17 in the row at 60.6, lands at 13.67, 60.6. Boxes may lie outside the canvas:
    // Escape starts at -64.5 and ends above the top edge, and Backspace starts at 675.63, beyond
    // the width of 640.
    return {key.x - shiftX, rowY + key.y.value_or(0), key.w, key.h.value_or(defaultKeyHeight)};
}

// Only five bottom-row keys carry a modifier key, so asking for a Shift key finds nothing. For
// rightOption the answer is AltGr with a row y of 230.7, which keyBox needs as its second
// argument.
std::optional<IndicatedKey> indicatedKey(ModifierKey indicatorKey) {
    for (const auto& row : keyboardRows())
        for (const auto& key : row.keys)
            if (key.modifierKey && *key.modifierKey == indicatorKey) return IndicatedKey{&key, row.y};
    return std::nullopt;
}

}  // namespace lumora::onboarding::keyboard
