#pragma once

// The diary window's right-hand column: the week calendar over the day
// area (the day pager, or one page without a day while there are no pager
// days), and the entry the store presents shown in detail over both. The
// detail grows out of its card's rectangle and shrinks back into it (a fade
// under reduce motion or without a rectangle); while it is shown everything
// beneath is disabled, takes no clicks and leaves the accessibility tree.
// Escape dismisses the detail, or else runs the owner's action; the arrow
// keys move the selected day. The column keeps no state of the diary: it
// reads the store and sends view actions. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "CharacterDiary/DiaryFeature.h"
#include "DiaryViews/widgets/DiaryDayPager.h"
#include "DiaryViews/DiaryWindowRules.h"
#include "UIComponents/Animation.h"
#include "UIComponents/FrameTicker.h"

class QShortcut;

namespace lumora::ui {

class DiaryCalendarView;
class DiaryEntryBoundsRegular;
class DiaryEntryDetailViewRegular;
class DiaryEntryExpansionRegular;

class DiaryColumnRegular final : public QWidget {
public:
    // `entryTransition`: the name of an owner's matched-transition namespace;
    // with one the column never opens an entry itself.
    explicit DiaryColumnRegular(std::shared_ptr<DiaryStore> store, std::optional<std::string> entryTransition = std::nullopt,
                                std::function<void()> onEscape = {}, QWidget* parent = nullptr);
    ~DiaryColumnRegular() override;

    const std::optional<DiaryEntry>& expandedEntry() const noexcept { return expanded_; }
    void handleEscape();
    void moveSelection(int offset);
    void selectDay(DiaryTime day);

    // What is on screen, for tests and the gallery.
    DiaryCalendarView* calendar() const noexcept { return calendar_; }
    QWidget* content() const noexcept { return content_; }
    DiaryRegularDayPager* pager() const noexcept { return pager_; }
    DiaryDayPage* singlePage() const noexcept { return singlePage_; }
    // The day pages alive now.
    std::vector<DiaryDayPage*> pages() const;
    // The detail at rest, or while a transition runs (hidden then).
    DiaryEntryDetailViewRegular* detail() const noexcept { return detail_; }
    DiaryEntryExpansionRegular* expansion() const noexcept { return expansion_; }
    const std::shared_ptr<DiaryEntryBoundsRegular>& bounds() const noexcept { return bounds_; }
    QShortcut* escapeShortcut() const noexcept { return escape_; }
    QShortcut* leftShortcut() const noexcept { return left_; }
    QShortcut* rightShortcut() const noexcept { return right_; }
    bool isTransitioning() const noexcept { return ticker_.has_value(); }
    // The transition's curve and form as chosen when it started.
    std::optional<DiaryDetailTransition> transition() const noexcept { return transition_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void stateChanged();
    void updateDayArea();
    void updateExpanded();
    void updateShortcuts();
    void open(const DiaryEntry& entry);
    void close();
    void startTransition(double target);
    void tick(uicomponents::Instant now);
    void finishTransition();
    void refreshPages();
    DiaryDayPage* makePage(std::optional<DiaryTime> day);
    bool reduceMotion() const;
    void send(characterdiary::DiaryFeature::View::Action action);

    std::shared_ptr<DiaryStore> store_;
    std::optional<std::string> entryTransition_;
    std::function<void()> onEscape_;
    std::shared_ptr<DiaryEntryBoundsRegular> bounds_;
    QWidget* content_;
    DiaryCalendarView* calendar_;
    QWidget* dayArea_;
    DiaryRegularDayPager* pager_ = nullptr;
    DiaryDayPage* singlePage_ = nullptr;
    std::vector<QPointer<DiaryDayPage>> pages_;
    std::optional<DiaryEntry> expanded_;
    // The entry whose card stays invisible: the expanded one, and the one
    // shrinking back into its card until the transition ends.
    std::optional<std::string> hiddenCard_;
    DiaryEntryDetailViewRegular* detail_ = nullptr;
    DiaryEntryExpansionRegular* expansion_ = nullptr;
    uicomponents::AnimatedValue progress_{0};
    std::optional<uicomponents::FrameTicker::Token> ticker_;
    std::optional<DiaryDetailTransition> transition_;
    QShortcut* escape_;
    QShortcut* left_;
    QShortcut* right_;
    std::vector<std::function<void()>> unobserve_;
};

}  // namespace lumora::ui
