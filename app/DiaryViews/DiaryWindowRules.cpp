/*
 * Works out the diary window's choices and numbers as free functions that store nothing between
 * calls. The column's shortcuts are built from two others here, the Escape route and the
 * neighbour-day search, so a key's enabled state follows the same rule as its action. The opening
 * animation is split into opacities and a rectangle, both driven by one progress value.
 */
#include "DiaryViews/DiaryWindowRules.h"

#include <algorithm>

#include "DiaryViews/DiaryViewValues.h"
#include "UI/Strings.h"

namespace lumora::ui {

using characterdiary::DiaryFeature;

std::optional<DiaryEntry> diaryExpandedEntry(const DiaryFeature::State& state, bool hasEntryTransition) {
    if (hasEntryTransition) return std::nullopt;
    const auto& presented = *state.presentedEntry;
    if (!presented) return std::nullopt;
    // Looked up by id, so an entry that changed since it was presented comes back in its current
    // form, and a removed one closes the detail.
    const DiaryEntry* current = state.content->entries().find(presented->id);
    if (current == nullptr) return std::nullopt;
    return *current;
}

std::optional<DiaryTime> diaryNeighbourDay(const std::vector<DiaryTime>& pagerDays,
                                           std::optional<DiaryTime> selectedDate, int offset) {
    if (!selectedDate) return std::nullopt;
    const auto found = std::find(pagerDays.begin(), pagerDays.end(), *selectedDate);
    if (found == pagerDays.end()) return std::nullopt;
    // Signed arithmetic: from the first day an offset of -1 gives -1, which the next check rejects
    // before the cast to an unsigned index.
    const auto target = (found - pagerDays.begin()) + offset;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(pagerDays.size())) return std::nullopt;
    return pagerDays[static_cast<std::size_t>(target)];
}

DiaryEscapeRoute diaryEscapeRoute(bool expanded, bool hasOnEscape) noexcept {
    // An open detail takes Escape first, even when an onEscape handler exists.
    if (expanded) return DiaryEscapeRoute::dismissEntry;
    return hasOnEscape ? DiaryEscapeRoute::onEscape : DiaryEscapeRoute::none;
}

DiaryColumnShortcuts diaryColumnShortcuts(bool expanded, bool hasOnEscape, const std::vector<DiaryTime>& pagerDays,
                                          std::optional<DiaryTime> selectedDate) {
    return DiaryColumnShortcuts{
        diaryEscapeRoute(expanded, hasOnEscape) != DiaryEscapeRoute::none,
        !expanded && diaryNeighbourDay(pagerDays, selectedDate, -1).has_value(),
        !expanded && diaryNeighbourDay(pagerDays, selectedDate, +1).has_value(),
    };
}

DiaryDetailTransition diaryDetailTransition(bool reduceMotion, bool hasSource) noexcept {
    return reduceMotion || !hasSource ? DiaryDetailTransition::fade : DiaryDetailTransition::expansion;
}

uicomponents::Curve diaryDetailCurve(bool reduceMotion) {
    return reduceMotion ? uicomponents::Curve::easeInOut(0.18) : uicomponents::Curve::cubicBezier(0.05, 0.7, 0.1, 1.0, 0.45);
}

DiaryExpansionWeights diaryExpansionWeights(double progress) noexcept {
    const double background = std::clamp(progress / 0.2, 0.0, 1.0);
    const double t = std::clamp((progress - 0.2) / 0.6, 0.0, 1.0);
    // At progress 0.35 the background is already 1, t is 0.25 and the reveal about 0.16; at 0.5
    // the reveal is 0.5.
    return {background, t * t * (3 - 2 * t)};
}

DiaryCardRect diaryExpansionWindow(DiaryCardRect source, double width, double height, double progress) noexcept {
    // Progress is not clamped here, unlike in the weights. Halfway from a 427 × 220 card at (16,
    // 140) to 459 × 552, the window is 443 × 386 at (8, 70).
    return {(1 - progress) * source.x, (1 - progress) * source.y, source.width + (width - source.width) * progress,
            source.height + (height - source.height) * progress};
}

core::LocalizedText diaryTelegramChipText(core::TelegramConnectionDisplayState state) {
    return state == core::TelegramConnectionDisplayState::connected ? Strings::characterDiaryTelegram()
                                                                     : Strings::telegramConnectConnectButton();
}

bool diaryBackdropPaused(bool reduceMotion, bool entryPresented) noexcept { return reduceMotion || entryPresented; }

std::optional<characterdiary::DiaryEmotion> diaryPanelEmotion(const characterdiary::DiaryContent& content) {
    // Calling front() on an empty list is undefined, hence the early return.
    if (content.entries().empty()) return std::nullopt;
    return content.entries().front().emotion;
}

DiarySideMenuHeaderRow diarySideMenuHeaderRow(const characterdiary::DiaryStatus& status, const core::CharacterArt& art,
                                              std::string_view locale) {
    DiarySideMenuHeaderRow row;
    row.showsBadge = status.unreadCount >= 1;
    // Copied whatever the count, so a sticker can be set on a row without a badge.
    row.sticker = status.newestUnreadEmotion;
    if (row.showsBadge) row.countText = diaryInteger(status.unreadCount, locale);
    if (status.unreadCount > 0) row.accessibleValue = Strings::characterDiaryNewEntries(status.unreadCount).resolved();
    if (art.media) row.avatarURL = art.media->avatar;
    return row;
}

std::string diaryEntryCopyText(const DiaryEntry& entry) {
    return entry.title.characters() + "\n\n" + entry.body.characters();
}

}  // namespace lumora::ui
