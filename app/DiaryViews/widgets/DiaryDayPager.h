#pragma once

// The diary column's lower area: the day pager (one page per pager day, the
// newest in place first, kept in step with the store's selected date both
// ways) and the day page it shows for each day (a failure view with a
// retry, a busy indicator, the empty-day placeholder, or the day's cards in
// a vertical list that builds cards as they come near its viewport). Every
// user intent goes to the store as a view action. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "CharacterDiary/DiaryFeature.h"
#include "Core/FeatureStore/Store.h"
#include "DiaryViews/widgets/DiaryContentPager.h"
#include "DiaryViews/DiaryPaging.h"

class QScrollArea;
class QVBoxLayout;

namespace lumora::ui {

class DiaryCardRegular;
class DiaryEntryBoundsRegular;
using DiaryStore = core::Store<characterdiary::DiaryFeature>;

// A day chosen in the calendar or by paging: `calendarDateSelected`, sent
// with the selection's 0.2-s ease-in-out (none under reduce motion).
void sendDiaryDaySelection(DiaryStore& store, DiaryTime day, bool reduceMotion);

// The day pager: a content pager over the days (trailing anchor, 8-point
// page insets, reaching 8 points beyond its own edges), with the day
// selection keeping it in step with `selectedDay`.
class DiaryRegularDayPager final : public QWidget {
public:
    DiaryRegularDayPager(std::function<void(DiaryTime)> onSelect, std::function<QWidget*(DiaryTime)> content,
                         QWidget* parent = nullptr);
    ~DiaryRegularDayPager() override;

    // Called on every change of the days or of the selection.
    void setContent(std::vector<DiaryTime> days, std::optional<DiaryTime> selectedDay);

    DiaryContentPager<DiaryTime>* pager() const noexcept { return pager_; }
    const DiaryDaySelection& selection() const noexcept { return selection_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void(DiaryTime)> onSelect_;
    DiaryDaySelection selection_;
    std::optional<DiaryTime> lastSelected_;
    bool shown_ = false;
    bool updating_ = false;
    DiaryContentPager<DiaryTime>* pager_;
};

// One day's page over the store. Rebuilds when what it shows changes.
class DiaryDayPage final : public QWidget {
public:
    // `expandedEntry` answers the id of the entry the column shows in detail.
    DiaryDayPage(std::shared_ptr<DiaryStore> store, std::optional<DiaryTime> day,
                 std::function<std::optional<std::string>()> expandedEntry = {}, QWidget* parent = nullptr);
    ~DiaryDayPage() override;

    DiaryDayPageContent shows() const noexcept { return shows_; }
    // The cards built so far (the list builds them as they come near the viewport).
    std::vector<DiaryCardRegular*> cards() const { return cards_; }
    QScrollArea* list() const noexcept { return list_; }
    // Reads the store again (the column calls it when the expanded entry changes).
    void refresh();
    // Every card of the page, built now or later, publishes its rectangle in
    // `ancestor`'s coordinates to `registry`.
    void publishCardBounds(std::shared_ptr<DiaryEntryBoundsRegular> registry, QWidget* ancestor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void buildList();
    void buildMoreCards();
    void send(characterdiary::DiaryFeature::View::Action action);

    std::shared_ptr<DiaryStore> store_;
    std::optional<DiaryTime> day_;
    std::function<std::optional<std::string>()> expandedEntry_;
    DiaryDayPageContent shows_ = DiaryDayPageContent::progress;
    bool built_ = false;
    std::vector<characterdiary::DiaryEntry> entries_;
    std::vector<DiaryCardRegular*> cards_;
    QWidget* body_ = nullptr;
    QScrollArea* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    std::vector<std::function<void()>> unobserve_;
    std::shared_ptr<DiaryEntryBoundsRegular> bounds_;
    QWidget* boundsAncestor_ = nullptr;
};

}  // namespace lumora::ui
