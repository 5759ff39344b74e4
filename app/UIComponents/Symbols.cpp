/*
 * Keeps the fixed table of drawable symbol names and answers lookups against it. Listing and
 * checking read the same table, so a name added there is at once both listed and accepted. The
 * character lookup stands apart: its switch returns literals of its own, which have to stay
 * spelled as in the table.
 */
#include "UIComponents/Symbols.h"

#include <algorithm>
#include <array>

namespace lumora::uicomponents {
namespace symbols {

// The size is written out and must grow with the list: too many names do not compile, while too
// few leave empty strings at the end, which isSymbolName("") would then accept.
constexpr std::array<std::string_view, 67> names = {
    "xmark",
    "person.fill",
    "exclamationmark.triangle.fill",
    "arrow.up",
    "video.badge.waveform",
    "arrow.trianglehead.2.clockwise",
    "photo",
    "checkmark",
    "eraser",
    "chevron.left",
    "magnifyingglass",
    "doc.on.doc",
    "apple.logo",
    "space",
    "gearshape",
    "eye",
    "pencil.and.scribble",
    "birthday.cake.fill",
    "arrow.up.left.and.arrow.down.right",
    "arrow.down.right.and.arrow.up.left",
    "waveform.slash",
    "arrow.turn.down.left",
    "rectangle.dashed",
    "paperclip",
    "xmark.circle.fill",
    "chevron.right",
    "arrow.triangle.2.circlepath",
    "waveform",
    "message",
    "pointer.arrow.rays",
    "person.crop.square.fill",
    "figure",
    "custom.figure.silhouette",
    "custom.figure.silhouette.square",
    "speaker.slash.fill",
    "speaker.wave.2.fill",
    "video.fill",
    "video.slash.fill",
    "inset.filled.rectangle.badge.record",
    "gearshape.fill",
    "power",
    "plus",
    "pencil",
    "video.slash",
    "mic.slash",
    "mic.fill",
    "mic",
    "speaker.wave.1",
    "speaker.wave.1.fill",
    "speaker.wave.3.fill",
    "speaker.zzz.fill",
    "camera",
    "person.and.background.dotted",
    "music.note",
    "arrow.uturn.backward",
    "switch.2",
    "network",
    "internaldrive",
    "square.and.arrow.up",
    "star",
    "envelope",
    "slider.horizontal.3",
    "person",
    "hammer",
    "chevron.down",
    "rectangle.portrait.and.arrow.right",
    "chevron.backward",
};

}  // namespace symbols

// A view of static storage in table order, so callers may keep it.
std::span<const std::string_view> symbolNames() { return symbols::names; }

bool isSymbolName(std::string_view name) {
    // An exact, case-sensitive comparison, name by name.
    return std::find(symbols::names.begin(), symbols::names.end(), name) != symbols::names.end();
}

// Takes a whole code point: U+10107A needs two UTF-16 units, so a caller with UTF-16 text joins
// the pair first.
std::optional<std::string_view> symbolForCharacter(char32_t character) {
    switch (character) {
        case U'\U0000F8FF': return "apple.logo";
        case U'\U0010107A': return "space";
        default: return std::nullopt;
    }
}

}  // namespace lumora::uicomponents
