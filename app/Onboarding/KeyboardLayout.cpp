#include "Onboarding/KeyboardLayout.h"

#include <charconv>

namespace lumora::onboarding::keyboard {

using Glyph = hotkeys::HotkeyDisplayPart::Glyph;
using hotkeys::ModifierKey;

std::string shortestDecimal(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::string out(text, result.ptr);
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
    return out;
}

std::string KeyDef::id() const { return shortestDecimal(x) + "|" + shortestDecimal(y.value_or(-1)); }

namespace {

KeyDef labelled(double x, std::string label, double w = 51.33) {
    KeyDef key;
    key.x = x;
    key.w = w;
    key.label = std::move(label);
    return key;
}

KeyDef glyphKey(double x, Glyph glyph, double w = 51.33) {
    KeyDef key;
    key.x = x;
    key.w = w;
    key.glyph = glyph;
    return key;
}

KeyDef modifier(double x, Glyph glyph, std::optional<std::string> word, ModifierKey modifierKey, double w = 51.33) {
    KeyDef key = glyphKey(x, glyph, w);
    key.word = std::move(word);
    key.modifierKey = modifierKey;
    return key;
}

KeyDef blank(double x, double w = 51.33) {
    KeyDef key;
    key.x = x;
    key.w = w;
    return key;
}

KeyDef arrow(double x, std::string label, double y, double h) {
    KeyDef key = labelled(x, std::move(label));
    key.y = y;
    key.h = h;
    return key;
}

std::vector<RowDef> makeRows() {
    std::vector<RowDef> rows;
    {
        RowDef row{-52.8, {labelled(0, "esc", 77.93)}};
        const double xs[] = {83.53, 140.47, 197.4, 254.33, 311.27, 368.2, 425.13, 482.07, 539, 595.93, 652.87, 709.8};
        for (int i = 0; i < 12; ++i) row.keys.push_back(labelled(xs[i], "F" + std::to_string(i + 1)));
        row.keys.push_back(blank(766.73));
        rows.push_back(std::move(row));
    }
    {
        RowDef row{3.9, {labelled(0, "`")}};
        const double xs[] = {56.93, 113.87, 170.8, 227.73, 284.67, 341.6, 398.53, 455.47, 512.4};
        for (int i = 0; i < 9; ++i) row.keys.push_back(labelled(xs[i], std::to_string(i + 1)));
        row.keys.push_back(labelled(569.33, "0"));
        row.keys.push_back(labelled(626.27, "-"));
        row.keys.push_back(labelled(683.2, "="));
        row.keys.push_back(glyphKey(740.13, Glyph::delete_, 78.17));
        rows.push_back(std::move(row));
    }
    {
        RowDef row{60.6, {glyphKey(0, Glyph::tab, 72.57)}};
        const char* labels[] = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]"};
        const double xs[] = {78.17, 135.1, 192.03, 248.97, 305.9, 362.83, 419.77, 476.7, 533.63, 590.57, 647.5, 704.43};
        for (int i = 0; i < 12; ++i) row.keys.push_back(labelled(xs[i], labels[i]));
        row.keys.push_back(labelled(761.37, "\\", 56.82));
        rows.push_back(std::move(row));
    }
    {
        RowDef row{117.3, {labelled(0, "caps", 90.3)}};
        const char* labels[] = {"A", "S", "D", "F", "G", "H", "J", "K", "L", ";", "'"};
        const double xs[] = {95.9, 152.83, 209.77, 266.7, 323.63, 380.57, 437.5, 494.43, 551.37, 608.3, 665.23};
        for (int i = 0; i < 11; ++i) row.keys.push_back(labelled(xs[i], labels[i]));
        row.keys.push_back(glyphKey(722.17, Glyph::return_, 108.13));
        rows.push_back(std::move(row));
    }
    {
        RowDef row{174, {glyphKey(0, Glyph::shift, 63.93)}};
        const char* labels[] = {"`", "Z", "X", "C", "V", "B", "N", "M", ",", ".", "/"};
        const double xs[] = {69.53, 126.47, 183.4, 240.33, 297.27, 354.2, 411.13, 468.07, 525, 581.93, 638.87};
        for (int i = 0; i < 11; ++i) row.keys.push_back(labelled(xs[i], labels[i]));
        row.keys.push_back(glyphKey(695.8, Glyph::shift, 122.03));
        rows.push_back(std::move(row));
    }
    rows.push_back(RowDef{230.7,
                          {modifier(0, Glyph::fn, std::nullopt, ModifierKey::fn),
                           modifier(56.93, Glyph::control, "control", ModifierKey::leftControl),
                           modifier(113.87, Glyph::option, "option", ModifierKey::leftOption),
                           modifier(170.8, Glyph::command, "command", ModifierKey::leftCommand, 64.63), blank(241.03, 279.3),
                           modifier(525.93, Glyph::option, "option", ModifierKey::rightOption, 64.63),
                           modifier(596.17, Glyph::control, "control", ModifierKey::rightControl),
                           arrow(653.1, "\u25C0", 27.3, 23.8), arrow(710.03, "\u25B2", 0, 24.73),
                           arrow(710.03, "\u25BC", 25.67, 25.43), arrow(766.97, "\u25B6", 27.3, 23.8)}});
    return rows;
}

}  // namespace

const std::vector<RowDef>& keyboardRows() {
    static const std::vector<RowDef> rows = makeRows();
    return rows;
}

KeyState keyState(const KeyDef& key, ModifierKey indicatorKey, bool isPressed) {
    if (key.modifierKey && *key.modifierKey == indicatorKey) return isPressed ? KeyState::pressed : KeyState::indicator;
    return KeyState::normal;
}

KeyBox keyBox(const KeyDef& key, double rowY) {
    return {key.x - shiftX, rowY + key.y.value_or(0), key.w, key.h.value_or(defaultKeyHeight)};
}

std::optional<IndicatedKey> indicatedKey(ModifierKey indicatorKey) {
    for (const auto& row : keyboardRows())
        for (const auto& key : row.keys)
            if (key.modifierKey && *key.modifierKey == indicatorKey) return IndicatedKey{&key, row.y};
    return std::nullopt;
}

}  // namespace lumora::onboarding::keyboard
