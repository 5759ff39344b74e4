/*
 * Turns a list of weeks into pages of day buttons and keeps the page in view, the selection and
 * the owner's callbacks in step. setContent() stores the weeks first and then hands their ids to
 * the pager, whose page builder looks the stored week up again by id. A click travels from the day
 * button through its row to the owner's onSelect and changes nothing here: the new selection shows
 * once setContent() is called with it. The updating_ flag is up while this code itself moves the
 * pager, so weekCameToRest() can ignore those moves.
 */
#include "DiaryViews/widgets/DiaryCalendarView.h"

#include <algorithm>
#include <string_view>

#include <QAbstractButton>
#include <QStringList>
#include <QPainter>
#include <QPainterPath>

#include "ConcurrencyKit/MainThread.h"
#include "DiaryViews/DiaryViewValues.h"
#include "UI/Strings.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/ImageAssets.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::ui {
namespace diary_calendar_view {

const QString kFlameAsset = QStringLiteral("diary/streak-flame");

// Scales the alpha the colour already has instead of replacing it: a colour at 0.8 with a factor
// of 0.75 ends at 0.6.
QColor withOpacity(QColor color, double factor) {
    color.setAlphaF(color.alphaF() * factor);
    return color;
}

// One day of a week: a button drawing its cell, enabled as the day allows,
// named by its date and described by what the day holds, so a screen reader
// can pick it.
class DayButton final : public QAbstractButton {
public:
    // The texts are resolved once, here, and the calendar is read only during construction, so a
    // changed day needs a new button rather than an update.
    DayButton(CalendarDay day, const characterdiary::DiaryCalendar& calendar, bool selected, QWidget* parent)
        : QAbstractButton(parent), day_(std::move(day)), selected_(selected) {
        weekday_ = day_.isToday ? QString::fromStdString(Strings::characterDiaryToday().resolved())
                                : QString::fromStdString(diaryNarrowWeekday(day_.date, calendar));
        number_ = QString::fromStdString(diaryDayNumber(day_.dayOfMonth, calendar));
        // A disabled button emits no clicked(), which is what keeps such a day from being
        // selected.
        setEnabled(diaryCalendarDayEnabled(day_));
        // Tab reaches the days; a click leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(QString::fromStdString(diaryLongDate(day_.date, calendar)));
        QStringList holds;
        if (day_.isToday) holds << QString::fromStdString(Strings::characterDiaryToday().resolved());
        // The locked entry is tested first, so a day with both flags is announced once, as unread.
        // Today with a locked entry inside the streak gives three parts joined by commas.
        if (day_.hasLockedEntry) {
            holds << QString::fromStdString(Strings::characterDiaryDayUnreadEntry().resolved());
        } else if (day_.hasEntry) {
            holds << QString::fromStdString(Strings::characterDiaryDayEntry().resolved());
        }
        if (day_.isInStreak) holds << QString::fromStdString(Strings::characterDiaryDayStreak().resolved());
        setAccessibleDescription(holds.join(QStringLiteral(", ")));
    }

    const CalendarDay& day() const noexcept { return day_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF cell = rect();
        // Set before anything is drawn, so a future day fades as a whole: label, circle, number,
        // flame and dot.
        painter.setOpacity(day_.isFuture ? 0.3 : 1.0);
        const double cx = cell.center().x();
        // Weekday label, 8 high.
        painter.setFont(uicomponents::systemFont(9, QFont::Bold));
        painter.setPen(qColor(day_.isToday ? Color::Label::primary : Color::Label::tertiary));
        // The box runs from -2 to 10, so its middle is 4, the middle of the 8-high label, with
        // spare room for taller glyphs.
        painter.drawText(QRectF(cell.x(), -2, cell.width(), 12), Qt::AlignCenter, weekday_);
        // The number in its 32-point frame, with the selection circle behind it.
        const QRectF frame(cx - 16, 12, 32, 32);
        if (selected_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(qColor(Color::Fill::medium));
            painter.drawEllipse(frame);
        }
        QColor number = qColor(Color::Label::secondary);
        number = withOpacity(number, 0.75);
        // Selection and today win over the entry colour; a day with none of the three keeps the
        // dimmed secondary colour.
        if (selected_ || day_.isToday) {
            number = qColor(Color::Label::primary);
        } else if (day_.hasEntry) {
            number = qColor(Color::Label::cream);
        }
        painter.setFont(uicomponents::systemFont(17, QFont::Bold));
        painter.setPen(number);
        painter.drawText(frame, Qt::AlignCenter, number_);
        if (day_.isInStreak) {
            // Inset 2.75 from the frame's right edge and 5.75 from its bottom: the frame ends at y
            // 44, so the flame spans 25.75 to 38.25.
            const QRectF flame(frame.right() - 10.5 - 2.75, frame.bottom() - 12.5 - 5.75, 10.5, 12.5);
            drawImageAsset(painter, kFlameAsset, flame);
        }
        // The locked dot keeps its place when hidden, so every cell is 54 high.
        if (day_.hasLockedEntry) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(qColor(Color::Accent::chartreuse));
            painter.drawEllipse(QRectF(cx - 3, 48, 6, 6));
        }
    }

private:
    CalendarDay day_;
    bool selected_;
    QString weekday_;
    QString number_;
};

// One week: its day buttons sharing the width equally.
class WeekRow final : public QWidget {
public:
    // The calendar pointer is used only while the buttons are built and is not kept. Each click
    // handler carries its own copy of the date.
    WeekRow(CalendarWeek week, const characterdiary::DiaryCalendar* calendar, std::optional<DiaryTime> selected,
            std::function<void(DiaryTime)> onSelect)
        : week_(std::move(week)), onSelect_(std::move(onSelect)) {
        for (const CalendarDay& day : week_.days) {
            auto* button = new DayButton(day, *calendar, selected && day.date == *selected, this);
            connect(button, &QAbstractButton::clicked, this, [this, date = day.date] {
                if (onSelect_) onSelect_(date);
            });
            days_.push_back(button);
        }
    }

    // Computed from the current width, not from the buttons: 360 wide with seven days gives cells
    // of about 51.43, so index 2 starts near 102.86. A week without days gives zero width instead
    // of a division by zero.
    QRectF cellRect(std::size_t index) const {
        const double cell = week_.days.empty() ? 0.0 : width() / static_cast<double>(week_.days.size());
        return {cell * static_cast<double>(index), 0, cell, static_cast<double>(height())};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // toAlignedRect() rounds outwards, so neighbouring buttons may overlap by a pixel but
        // leave no gap between them.
        for (std::size_t i = 0; i < days_.size(); ++i) days_[i]->setGeometry(cellRect(i).toAlignedRect());
    }

private:
    CalendarWeek week_;
    std::function<void(DiaryTime)> onSelect_;
    std::vector<DayButton*> days_;
};

}  // namespace diary_calendar_view

namespace calendar_view = diary_calendar_view;

DiaryCalendarView::DiaryCalendarView(characterdiary::DiaryCalendar calendar, std::function<void(DiaryTime)> onSelect,
                                     std::function<void(DiaryTime)> onVisibleWeekChange, QWidget* parent)
    : QWidget(parent),
      calendar_(std::move(calendar)),
      onSelect_(std::move(onSelect)),
      onVisibleWeekChange_(std::move(onVisibleWeekChange)) {
    concurrencykit::assertMainThread();
    setFixedHeight(kHeight);
    // The pager starts without pages. Its builder reads weeks_ and selectedDate_ at the moment a
    // row is made, so both must be current before the pager is given ids.
    pager_ = new DiaryContentPager<DiaryTime>(
        {}, [this](const DiaryTime& id) { weekCameToRest(id); }, std::nullopt, nullptr,
        [this](const DiaryTime& id) -> QWidget* {
            const CalendarWeek* shown = week(id);
            // An id that is not in weeks_ still gets a row, one without days.
            return new calendar_view::WeekRow(shown ? *shown : CalendarWeek{id, {}}, &calendar_, selectedDate_,
                                              [this](DiaryTime date) {
                                                  if (onSelect_) onSelect_(date);
                                              });
        },
        this);
}

DiaryCalendarView::~DiaryCalendarView() = default;

// The pointer leads into weeks_ and is good only until setContent() replaces that vector; null
// means no week has this id.
const CalendarWeek* DiaryCalendarView::week(DiaryTime id) const {
    for (const CalendarWeek& candidate : weeks_) {
        if (candidate.id == id) return &candidate;
    }
    return nullptr;
}

void DiaryCalendarView::setContent(std::vector<CalendarWeek> weeks, std::optional<DiaryTime> selectedDate) {
    // A changed selection also rebuilds the pages, because a button's selected state is fixed when
    // it is built. Equal content leaves the pages alone.
    if (weeks != weeks_ || selectedDate != selectedDate_) {
        weeks_ = std::move(weeks);
        selectedDate_ = selectedDate;
        std::vector<DiaryTime> ids;
        ids.reserve(weeks_.size());
        for (const CalendarWeek& each : weeks_) ids.push_back(each.id);
        // Rebuilding the pages is not the user's scrolling: nothing is reported for it.
        updating_ = true;
        pager_->setPages(std::move(ids));
        // Weeks arriving around the one the strip follows leave it in view.
        if (following_.visibleWeek()) pager_->setSelection(*following_.visibleWeek());
        updating_ = false;
    }
    const bool reduceMotion = uicomponents::environmentValue<uicomponents::ReduceMotionKey>(this);
    // Asked even when the content is unchanged; following_ decides whether the selected week calls
    // for a move and with what animation.
    if (auto move = following_.selectedWeekChanged(diarySelectedWeekID(weeks_, selectedDate_), reduceMotion)) {
        updating_ = true;
        pager_->setSelection(move->page, move->animation);
        updating_ = false;
        // The pager's own report is muted during the move, so the new week is told from here, as
        // soon as the move is requested.
        if (onVisibleWeekChange_) onVisibleWeekChange_(move->page);
    }
}

void DiaryCalendarView::weekCameToRest(DiaryTime id) {
    if (updating_) return;
    // following_ filters the rest: an empty result means there is nothing to tell the owner.
    if (auto report = following_.visibleWeekChanged(id); report && onVisibleWeekChange_) onVisibleWeekChange_(*report);
}

// Gives an empty rectangle while the pager has no resting index or the page there is not built.
// Otherwise the cell is computed in the row and shifted by the row's place in this view.
QRect DiaryCalendarView::dayCellRect(std::size_t day) const {
    const auto index = pager_->restingIndex();
    auto* row = index ? dynamic_cast<calendar_view::WeekRow*>(pager_->builtPage(*index)) : nullptr;
    if (row == nullptr) return {};
    return row->cellRect(day).toAlignedRect().translated(row->mapTo(this, QPoint(0, 0)));
}

void DiaryCalendarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    pager_->setGeometry(rect());
}

}  // namespace lumora::ui
