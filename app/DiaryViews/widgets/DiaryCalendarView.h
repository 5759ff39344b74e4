#pragma once

// The diary's week calendar: a 54-point strip, one page per week, whose day
// cells show entries, locked entries, the streak, today, the selection and
// the future; a tap on an enabled day selects it. The strip pages to the
// week of the selected date (at once the first time, later over 0.25 s,
// never animated under reduce motion) and reports every week it rests on.
// The owner calls setContent() with the weeks and the selected date on every
// change. Main thread only.

#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

#include "CharacterDiary/CalendarWeek.h"
#include "DiaryViews/widgets/DiaryContentPager.h"
#include "DiaryViews/DiaryPaging.h"

namespace lumora::ui {

class DiaryCalendarView final : public QWidget {
public:
    static constexpr int kHeight = 54;

    DiaryCalendarView(characterdiary::DiaryCalendar calendar, std::function<void(DiaryTime)> onSelect,
                      std::function<void(DiaryTime)> onVisibleWeekChange, QWidget* parent = nullptr);
    ~DiaryCalendarView() override;

    void setContent(std::vector<CalendarWeek> weeks, std::optional<DiaryTime> selectedDate);

    DiaryContentPager<DiaryTime>* pager() const noexcept { return pager_; }
    const DiaryWeekFollowing& following() const noexcept { return following_; }
    // The rectangle of day `day` of the week page in place, in this view's coordinates.
    QRect dayCellRect(std::size_t day) const;

    QSize sizeHint() const override { return {360, kHeight}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    const CalendarWeek* week(DiaryTime id) const;
    void weekCameToRest(DiaryTime id);

    characterdiary::DiaryCalendar calendar_;
    std::function<void(DiaryTime)> onSelect_;
    std::function<void(DiaryTime)> onVisibleWeekChange_;
    std::vector<CalendarWeek> weeks_;
    std::optional<DiaryTime> selectedDate_;
    DiaryWeekFollowing following_;
    bool updating_ = false;
    DiaryContentPager<DiaryTime>* pager_;
};

}  // namespace lumora::ui
