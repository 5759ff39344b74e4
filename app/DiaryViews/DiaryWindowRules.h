#pragma once

// The rules of the diary window, apart from its widgets: which entry the
// column shows in detail, which day an arrow key moves to, what the three
// shortcuts do, how the detail opens (the expansion's weights and window, its
// curve), the fixed geometry of the panel and the root view, when the glow
// backdrop stands still, what the side-menu header shows and the text the
// copy menu puts on the clipboard. Main thread only, like the views.

#include <optional>
#include <string>
#include <vector>

#include "CharacterDiary/DiaryFeature.h"
#include "CoreBase/CharacterArt.h"
#include "CoreBase/StringTable.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "DiaryViews/DiaryEntryBounds.h"
#include "UIComponents/Animation.h"

namespace lumora::ui {

using characterdiary::DiaryEntry;
using characterdiary::DiaryTime;

// --- the entry column ---

// The entry the column shows in detail: none with a transition namespace;
// else the content's current copy of the presented entry, none when the
// content no longer holds it.
std::optional<DiaryEntry> diaryExpandedEntry(const characterdiary::DiaryFeature::State& state,
                                             bool hasEntryTransition);
// The pager day `offset` places away from the selected date (exact match,
// first position); none without a selection, off the list or past its ends.
std::optional<DiaryTime> diaryNeighbourDay(const std::vector<DiaryTime>& pagerDays,
                                           std::optional<DiaryTime> selectedDate, int offset);

// Where Escape goes.
enum class DiaryEscapeRoute { dismissEntry, onEscape, none };
DiaryEscapeRoute diaryEscapeRoute(bool expanded, bool hasOnEscape) noexcept;

// Which of the three shortcuts are enabled.
struct DiaryColumnShortcuts {
    bool escape = false;
    bool left = false;
    bool right = false;
    bool operator==(const DiaryColumnShortcuts&) const = default;
};
DiaryColumnShortcuts diaryColumnShortcuts(bool expanded, bool hasOnEscape, const std::vector<DiaryTime>& pagerDays,
                                          std::optional<DiaryTime> selectedDate);

// How the detail comes and goes: out of its card, or a plain fade (reduce
// motion, or no card rectangle to grow from).
enum class DiaryDetailTransition { expansion, fade };
DiaryDetailTransition diaryDetailTransition(bool reduceMotion, bool hasSource) noexcept;
// The opening and closing curve: (0.05, 0.7, 0.1, 1) over 0.45 s, or a
// 0.18-s ease-in-out under reduce motion.
uicomponents::Curve diaryDetailCurve(bool reduceMotion);

// --- the entry opening transition ---

// For progress p: the deep background's opacity b (p / 0.2, clamped) and the
// detail's reveal r (a smoothstep from p = 0.2 to 0.8); the preview card is
// drawn at 1 − r.
struct DiaryExpansionWeights {
    double background = 0;
    double reveal = 0;
    bool operator==(const DiaryExpansionWeights&) const = default;
};
DiaryExpansionWeights diaryExpansionWeights(double progress) noexcept;
// The rounded window at progress p, in the overlay's coordinates: from the
// card's rectangle (p = 0) to the full area at the origin (p = 1). The
// full-size content hangs from its top-left corner.
DiaryCardRect diaryExpansionWindow(DiaryCardRect source, double width, double height, double progress) noexcept;
inline constexpr double kDiaryExpansionCornerRadius = 8;

// --- the character panel ---

inline constexpr double kDiaryPanelPortraitSpace = 260;
inline constexpr double kDiaryPanelNameHeight = 44;
inline constexpr double kDiaryPanelNameGap = 4;
inline constexpr double kDiaryPanelRowHeight = 26;
// 260 + 44 + 4 + 26, whatever the name, thought or birthday.
inline constexpr double kDiaryPanelIdentityHeight =
    kDiaryPanelPortraitSpace + kDiaryPanelNameHeight + kDiaryPanelNameGap + kDiaryPanelRowHeight;
// 44 high and 24 above, with or without stats.
inline constexpr double kDiaryPanelStatsHeight = 44;
inline constexpr double kDiaryPanelStatsGap = 24;
inline constexpr double kDiaryPanelStatsSlot = kDiaryPanelStatsHeight + kDiaryPanelStatsGap;
// The thought and stats come and go over 0.25 s ease-out.
inline constexpr double kDiaryPanelChangeSeconds = 0.25;
// The bubble's turn, in degrees.
inline constexpr double kDiaryThoughtTurn = -1.5;

// The messenger chip's text: the linked text only when connected.
core::LocalizedText diaryTelegramChipText(core::TelegramConnectionDisplayState state);

// --- the root view ---

struct DiaryWindowLayout {
    static constexpr int width = 800;
    static constexpr int height = 600;
    static constexpr int panel = 340;
    static constexpr int divider = 1;
    static constexpr int column = width - panel - divider;
};
// The glow stands still under reduce motion and while an entry is presented.
bool diaryBackdropPaused(bool reduceMotion, bool entryPresented) noexcept;
// The panel's emotion: the first entry's, none without entries.
std::optional<characterdiary::DiaryEmotion> diaryPanelEmotion(const characterdiary::DiaryContent& content);

// --- the side-menu header ---

struct DiarySideMenuHeaderRow {
    bool showsBadge = false;  // with the new-entries label
    std::optional<characterdiary::DiaryEmotion> sticker;
    std::string countText;        // the locale's digits and grouping; empty without a badge
    std::string accessibleValue;  // empty without unread entries
    std::optional<std::string> avatarURL;
    bool operator==(const DiarySideMenuHeaderRow&) const = default;
};
// `locale` empty: the process's default locale.
DiarySideMenuHeaderRow diarySideMenuHeaderRow(const characterdiary::DiaryStatus& status, const core::CharacterArt& art,
                                              std::string_view locale = {});

// --- the copy menu ---

// The title's visible characters, two line feeds, the body's.
std::string diaryEntryCopyText(const DiaryEntry& entry);

}  // namespace lumora::ui
