/*
 * Keeps a calendar and a day area in step with the store, and grows an opened entry out of its
 * card to fill the column. User input goes out as store actions or day selections, and the
 * resulting state comes back through stateChanged, which refreshes calendar, day area, expanded
 * entry and shortcuts in that order. Opening and closing share one progress value, 0 at the card
 * and 1 at full size, driven by a frame ticker. While it moves, a picture of the detail stands in
 * for the live widget, and finishTransition swaps the real widgets back. Everything runs on the
 * main thread.
 */
#include "DiaryViews/widgets/DiaryColumnRegular.h"

#include <QShortcut>
#include <QVBoxLayout>

#include "ConcurrencyKit/MainThread.h"
#include "DiaryViews/widgets/DiaryCalendarView.h"
#include "DiaryViews/widgets/DiaryCardView.h"
#include "DiaryViews/DiaryEntryBounds.h"
#include "DiaryViews/widgets/DiaryEntryDetailView.h"
#include "DiaryViews/widgets/DiaryEntryExpansion.h"
#include "UIComponents/widgets/AccessibilityHidden.h"
#include "UIComponents/widgets/Environment.h"

namespace lumora::ui {
namespace diary_column {

using View = characterdiary::DiaryFeature::View;

// The shortcut works from anywhere in the window, whichever child has focus. With auto-repeat off,
// holding an arrow key moves one day, not a run of days. The parent owns the returned object.
QShortcut* invisibleShortcut(QKeySequence keys, QWidget* parent) {
    auto* shortcut = new QShortcut(keys, parent);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);
    return shortcut;
}

}  // namespace diary_column

using characterdiary::DiaryFeature;

DiaryColumnRegular::DiaryColumnRegular(std::shared_ptr<DiaryStore> store, std::optional<std::string> entryTransition,
                                       std::function<void()> onEscape, QWidget* parent)
    : QWidget(parent),
      store_(std::move(store)),
      entryTransition_(std::move(entryTransition)),
      onEscape_(std::move(onEscape)),
      bounds_(std::make_shared<DiaryEntryBoundsRegular>()) {
    concurrencykit::assertMainThread();
    content_ = new QWidget(this);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(14, 32, 17, 16);
    layout->setSpacing(16);
    auto* calendarInset = new QWidget(content_);
    auto* calendarLayout = new QVBoxLayout(calendarInset);
    calendarLayout->setContentsMargins(0, 12, 0, 12);
    calendar_ = new DiaryCalendarView(
        store_->dependencies().calendar, [this](DiaryTime day) { selectDay(day); },
        [this](DiaryTime week) { send(diary_column::View::CalendarWeekAppeared{week}); }, calendarInset);
    calendar_->setFixedHeight(DiaryCalendarView::kHeight);
    calendarLayout->addWidget(calendar_);
    layout->addWidget(calendarInset);
    dayArea_ = new QWidget(content_);
    auto* dayLayout = new QVBoxLayout(dayArea_);
    dayLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dayArea_, 1);

    // These belong to the column and not to content_, because content_ is disabled while an entry
    // is open and Qt does not fire shortcuts of a disabled widget. Escape must still work then.
    escape_ = diary_column::invisibleShortcut(QKeySequence(Qt::Key_Escape), this);
    left_ = diary_column::invisibleShortcut(QKeySequence(Qt::Key_Left), this);
    right_ = diary_column::invisibleShortcut(QKeySequence(Qt::Key_Right), this);
    QObject::connect(escape_, &QShortcut::activated, this, [this] { handleEscape(); });
    QObject::connect(left_, &QShortcut::activated, this, [this] { moveSelection(-1); });
    QObject::connect(right_, &QShortcut::activated, this, [this] { moveSelection(+1); });

    const auto& state = store_->state();
    // Each observer is stored with its own removal. The closures hold the fields by reference,
    // which stays valid because store_ keeps the state alive as long as the column.
    const auto watch = [this](const auto& field) {
        const auto token = field.observe([this] { stateChanged(); });
        unobserve_.push_back([&field, token] { field.removeObserver(token); });
    };
    watch(state.content);
    watch(state.selectedDate);
    watch(state.presentedEntry);
    // The first fill comes last, as it needs the calendar, the day area and all three shortcuts to
    // exist.
    stateChanged();
}

// Both the observers and the ticker callback capture this, so they must be gone before the members
// are.
DiaryColumnRegular::~DiaryColumnRegular() {
    for (auto& unobserve : unobserve_) unobserve();
    if (ticker_) uicomponents::FrameTicker::shared().unsubscribe(*ticker_);
}

bool DiaryColumnRegular::reduceMotion() const {
    return uicomponents::environmentValue<uicomponents::ReduceMotionKey>(this);
}

void DiaryColumnRegular::send(DiaryFeature::View::Action action) { store_->send(DiaryFeature::view(std::move(action))); }

void DiaryColumnRegular::handleEscape() {
    switch (diaryEscapeRoute(expanded_.has_value(), static_cast<bool>(onEscape_))) {
        case DiaryEscapeRoute::dismissEntry: send(diary_column::View::EntryDismissed{}); break;
        case DiaryEscapeRoute::onEscape: onEscape_(); break;
        case DiaryEscapeRoute::none: break;
    }
}

void DiaryColumnRegular::moveSelection(int offset) {
    const auto& state = store_->state();
    if (auto day = diaryNeighbourDay(state.content->pagerDays(), *state.selectedDate, offset)) selectDay(*day);
}

void DiaryColumnRegular::selectDay(DiaryTime day) { sendDiaryDaySelection(*store_, day, reduceMotion()); }

// All three watched fields land here, so every step must cope with being run when its own part has
// not changed. updateExpanded precedes updateShortcuts, which reads the expanded_ it sets.
void DiaryColumnRegular::stateChanged() {
    const auto& state = store_->state();
    calendar_->setContent(state.content->weeks(), *state.selectedDate);
    updateDayArea();
    updateExpanded();
    updateShortcuts();
}

// After this runs, exactly one of pager_ and singlePage_ is set: a single page without a date when
// there are no days, otherwise the pager. A surviving pager is only given new content, not
// rebuilt.
void DiaryColumnRegular::updateDayArea() {
    const auto& state = store_->state();
    const auto& days = state.content->pagerDays();
    if (days.empty()) {
        if (singlePage_ == nullptr) {
            // Later: the store may be telling the old area's pages of this very change.
            if (pager_ != nullptr) {
                pager_->hide();
                pager_->deleteLater();
            }
            pager_ = nullptr;
            singlePage_ = makePage(std::nullopt);
            dayArea_->layout()->addWidget(singlePage_);
        }
        return;
    }
    if (pager_ == nullptr) {
        if (singlePage_ != nullptr) {
            singlePage_->hide();
            singlePage_->deleteLater();
        }
        singlePage_ = nullptr;
        pager_ = new DiaryRegularDayPager([this](DiaryTime day) { selectDay(day); },
                                          [this](DiaryTime day) -> QWidget* { return makePage(day); }, dayArea_);
        dayArea_->layout()->addWidget(pager_);
    }
    pager_->setContent(days, *state.selectedDate);
}

// The page asks for hiddenCard_ through a callback, so a later refresh() sees the current value,
// not the one from its creation. Pages are owned by their Qt parents; pages_ only watches them,
// and dead entries are dropped here so the list does not grow as pages come and go.
DiaryDayPage* DiaryColumnRegular::makePage(std::optional<DiaryTime> day) {
    auto* page = new DiaryDayPage(store_, day, [this] { return hiddenCard_; });
    page->publishCardBounds(bounds_, this);
    std::erase_if(pages_, [](const QPointer<DiaryDayPage>& kept) { return kept.isNull(); });
    pages_.emplace_back(page);
    return page;
}

std::vector<DiaryDayPage*> DiaryColumnRegular::pages() const {
    std::vector<DiaryDayPage*> alive;
    for (const auto& page : pages_) {
        if (page) alive.push_back(page);
    }
    return alive;
}

void DiaryColumnRegular::refreshPages() {
    for (DiaryDayPage* page : pages()) page->refresh();
}

// Compares the entry the state asks for with the one shown, then does one of four things: nothing,
// update in place, close, or open. Going straight from one entry to another is a close cut short
// followed by an open.
void DiaryColumnRegular::updateExpanded() {
    std::optional<DiaryEntry> next = diaryExpandedEntry(store_->state(), entryTransition_.has_value());
    if (next == expanded_) return;
    const bool sameEntry = next && expanded_ && next->id == expanded_->id;
    if (sameEntry) {
        // A newer copy of the shown entry: the detail shows it at once.
        expanded_ = std::move(next);
        if (detail_ != nullptr && !isTransitioning()) {
            auto* replaced = detail_;
            detail_ = new DiaryEntryDetailViewRegular(*expanded_, store_->state().identity.name,
                                                      [this] { send(diary_column::View::EntryDismissed{}); }, this);
            detail_->setGeometry(rect());
            detail_->show();
            replaced->hide();
            replaced->deleteLater();
        }
        return;
    }
    // close() must run while expanded_ still holds the old entry, since it looks up that entry's
    // card and draws it.
    if (expanded_) {
        close();
        // Another entry straight away: the first one's shrinking ends at once.
        if (next) finishTransition();
    }
    expanded_ = std::move(next);
    const bool open = expanded_.has_value();
    // The content behind an open entry is shut off for keyboard, mouse and accessibility alike. On
    // closing it comes back at once, without waiting for the shrinking to end.
    content_->setEnabled(!open);
    content_->setAttribute(Qt::WA_TransparentForMouseEvents, open);
    uicomponents::setAccessibilityHidden(content_, open);
    if (open) this->open(*expanded_);
}

void DiaryColumnRegular::updateShortcuts() {
    const auto& state = store_->state();
    const DiaryColumnShortcuts enabled = diaryColumnShortcuts(expanded_.has_value(), static_cast<bool>(onEscape_),
                                                              state.content->pagerDays(), *state.selectedDate);
    escape_->setEnabled(enabled.escape);
    left_->setEnabled(enabled.left);
    right_->setEnabled(enabled.right);
}

void DiaryColumnRegular::open(const DiaryEntry& entry) {
    // An entry still shrinking away ends at once.
    if (detail_ != nullptr || expansion_ != nullptr) finishTransition();
    // The real card is hidden for as long as its entry is open or moving, otherwise it would be
    // seen twice.
    hiddenCard_ = entry.id;
    refreshPages();
    const std::optional<DiaryCardRect> source = bounds_->rect(entry.id);
    transition_ = diaryDetailTransition(reduceMotion(), source.has_value());
    detail_ = new DiaryEntryDetailViewRegular(entry, store_->state().identity.name,
                                              [this] { send(diary_column::View::EntryDismissed{}); }, this);
    detail_->setGeometry(rect());
    detail_->hide();
    // The detail is pictured once, at its full size; only the window around it moves.
    QImage picture = DiaryEntryExpansionRegular::snapshot(*detail_);
    expansion_ = new DiaryEntryExpansionRegular(this);
    expansion_->setGeometry(rect());
    expansion_->setSnapshots(std::move(picture), std::nullopt);
    // Without a known card rect, or when the chosen transition is not an expansion, the picture
    // gets no source to grow from.
    expansion_->setSource(*transition_ == DiaryDetailTransition::expansion ? source : std::nullopt);
    expansion_->show();
    expansion_->raise();
    progress_.setImmediately(0);
    expansion_->setProgress(0);
    startTransition(1);
}

// Also turns round an opening still in progress: the existing expansion_ and progress_ are kept,
// so closing at 0.4 runs from 0.4 down to 0. Only a fully open detail needs a new picture,
// starting at 1.
void DiaryColumnRegular::close() {
    if (detail_ == nullptr) return;
    const std::optional<DiaryCardRect> source = expanded_ ? bounds_->rect(expanded_->id) : std::nullopt;
    transition_ = diaryDetailTransition(reduceMotion(), source.has_value());
    if (expansion_ == nullptr) {
        expansion_ = new DiaryEntryExpansionRegular(this);
        expansion_->setGeometry(rect());
        expansion_->setSnapshots(DiaryEntryExpansionRegular::snapshot(*detail_), std::nullopt);
        progress_.setImmediately(1);
        expansion_->setProgress(1);
        expansion_->show();
    }
    expansion_->raise();
    detail_->hide();
    if (*transition_ == DiaryDetailTransition::expansion && expanded_) {
        // The card to shrink into, drawn apart at its own size and flattened.
        DiaryCardView card(*expanded_, store_->state().identity.name, false, DiaryCardView::Style::regular, {}, {});
        card.setAttribute(Qt::WA_DontShowOnScreen);
        card.setPalette(palette());
        card.resize(static_cast<int>(source->width), static_cast<int>(source->height));
        expansion_->setPreview(DiaryEntryExpansionRegular::snapshot(card));
        expansion_->setSource(source);
    } else {
        expansion_->setPreview(std::nullopt);
        expansion_->setSource(std::nullopt);
    }
    startTransition(0);
}

void DiaryColumnRegular::startTransition(double target) {
    auto& ticker = uicomponents::FrameTicker::shared();
    progress_.animateTo(target, diaryDetailCurve(reduceMotion()), ticker.now());
    // A reversal midway keeps the running subscription and only retargets progress_.
    if (!ticker_) {
        ticker_ = ticker.subscribe(uicomponents::FrameTicker::frameInterval,
                                   [this](uicomponents::Instant now) { tick(now); });
    }
}

void DiaryColumnRegular::tick(uicomponents::Instant now) {
    if (expansion_ != nullptr) expansion_->setProgress(progress_.value(now));
    if (!progress_.isAnimating(now)) finishTransition();
}

// Ends a transition, whether it ran out or is being cut short. The target, not the current value,
// decides the outcome: a shrink stopped at 0.6 has target 0 and counts as closed.
void DiaryColumnRegular::finishTransition() {
    if (ticker_) {
        uicomponents::FrameTicker::shared().unsubscribe(*ticker_);
        ticker_.reset();
    }
    transition_.reset();
    if (expansion_ != nullptr) {
        expansion_->hide();
        expansion_->deleteLater();
        expansion_ = nullptr;
    }
    if (progress_.target() >= 1) {
        // Opened: the live detail takes over.
        if (detail_ != nullptr) {
            detail_->show();
            detail_->raise();
        }
        return;
    }
    // Closed: the real card shows again.
    if (detail_ != nullptr) {
        detail_->deleteLater();
        detail_ = nullptr;
    }
    // expanded_ can already hold the next entry. If B opens while A is still shrinking, A's card
    // reappears and B's stays hidden; with nothing next, no card is hidden.
    hiddenCard_ = expanded_ ? std::optional<std::string>(expanded_->id) : std::nullopt;
    refreshPages();
}

// These three children overlap and sit in no layout, so each is sized to the full column by hand.
void DiaryColumnRegular::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    content_->setGeometry(rect());
    if (detail_ != nullptr) detail_->setGeometry(rect());
    if (expansion_ != nullptr) expansion_->setGeometry(rect());
}

}  // namespace lumora::ui
