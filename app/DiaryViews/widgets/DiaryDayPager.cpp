/*
 * Shows diary days side by side and fills each page from the store. The pager takes the days and
 * the selected day through setContent, turns a changed selection into a scroll, and hands the day
 * to onSelect_ when a swipe changes it; selection_ decides which of the two has to follow. A page
 * observes four store fields and runs rebuild on each change, which either updates the existing
 * cards or replaces the whole body. Cards are built step by step as the list is scrolled or
 * resized, and taps on them go back to the store as view actions.
 */
#include "DiaryViews/widgets/DiaryDayPager.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "DiaryViews/widgets/DiaryCardView.h"
#include "DiaryViews/widgets/DiaryEntryViews.h"
#include "UI/Strings.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/StatusViews.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::ui {
namespace diary_day_pager {

using characterdiary::DiaryFeature;
using View = DiaryFeature::View;

// Pages are inset by this much at each side, and the pager reaches as far beyond its container.
constexpr int kPageInset = 8;
// Cards are built until they reach this far below the viewport.
constexpr double kListLookahead = 1.0;
// Used both as the layout's spacing and in the height sum of buildMoreCards, which must agree.
constexpr int kCardSpacing = 16;

QString text(const core::LocalizedText& localized) { return QString::fromStdString(localized.resolved()); }

QLabel* label(const QString& content, QFont font, const Rgba& color, QWidget* parent) {
    auto* made = new QLabel(content, parent);
    made->setFont(font);
    made->setAlignment(Qt::AlignCenter);
    made->setWordWrap(true);
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, qColor(color));
    made->setPalette(palette);
    return made;
}

// Adds only the upper stretch. The caller adds its widgets and then a second stretch of 1, and the
// two together centre the stack vertically.
QVBoxLayout* centredStack(QWidget* body) {
    auto* layout = new QVBoxLayout(body);
    layout->setSpacing(8);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    return layout;
}

// A retry button with a visible border, the standard bordered style.
QPushButton* borderedButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFont(uicomponents::systemFont(13, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: #FFFFFF; background: rgba(248,233,230,0.12);"
                                         " border: 1px solid rgba(241,237,242,0.3); border-radius: 6px; padding: 4px 12px; }"));
    return button;
}

}  // namespace diary_day_pager

namespace day_pager = diary_day_pager;
using characterdiary::DiaryFeature;

void sendDiaryDaySelection(DiaryStore& store, DiaryTime day, bool reduceMotion) {
    auto action = DiaryFeature::view(day_pager::View::CalendarDateSelected{day});
    if (auto animation = diaryDaySelectionAnimation(reduceMotion)) {
        store.send(std::move(action), *animation);
    } else {
        store.send(std::move(action));
    }
}

DiaryRegularDayPager::DiaryRegularDayPager(std::function<void(DiaryTime)> onSelect,
                                           std::function<QWidget*(DiaryTime)> content, QWidget* parent)
    : QWidget(parent), onSelect_(std::move(onSelect)) {
    pager_ = new DiaryContentPager<DiaryTime>(
        {},
        [this](const DiaryTime& day) {
            // While setContent swaps the pages, a page coming to rest is not passed on as the
            // user's choice.
            if (updating_) return;
            if (auto report = selection_.scrolledDayChanged(day); report && onSelect_) onSelect_(*report);
        },
        DiaryPagerSurface::Anchor::trailing, nullptr,
        [content = std::move(content)](const DiaryTime& day) -> QWidget* {
            auto* page = new QWidget;
            auto* layout = new QVBoxLayout(page);
            layout->setContentsMargins(day_pager::kPageInset, 0, day_pager::kPageInset, 0);
            layout->addWidget(content(day), 1);
            return page;
        },
        this);
}

DiaryRegularDayPager::~DiaryRegularDayPager() = default;

void DiaryRegularDayPager::setContent(std::vector<DiaryTime> days, std::optional<DiaryTime> selectedDay) {
    if (days != pager_->pages()) {
        updating_ = true;
        pager_->setPages(std::move(days));
        // Days arriving around the selected one (older history) leave it in view.
        if (shown_ && lastSelected_) pager_->setSelection(*lastSelected_);
        updating_ = false;
        // The anchor's page is where the pager rests now; that is not a swipe.
        if (auto resting = pager_->selection()) selection_.scrolledDayChanged(resting);
        // Both calls only bring selection_ up to date with the new pages; the result of the first
        // is dropped, so onSelect_ does not run for them.
        selection_.setSelectedDay(lastSelected_);
    }
    // shown_ lets the first call through even when selectedDay equals lastSelected_, as with no
    // day selected at all. Later calls with the same day stop here, so new days alone start no
    // animated scroll.
    if (shown_ && selectedDay == lastSelected_) return;
    shown_ = true;
    lastSelected_ = selectedDay;
    const bool reduceMotion = uicomponents::environmentValue<uicomponents::ReduceMotionKey>(this);
    // When days and selection change together, the pager has already jumped to the old day among
    // the new pages, and this move starts from there.
    if (auto move = selection_.selectedDayChanged(selectedDay, reduceMotion)) pager_->setSelection(move->page, move->animation);
}

void DiaryRegularDayPager::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The pager is wider than this widget by the insets of its pages. In a container 400 wide it
    // spans 416 from x = -8, and the content inset by 8 is again 400 wide and flush with the
    // container, while neighbouring days stay 16 apart during a swipe.
    pager_->setGeometry(-day_pager::kPageInset, 0, width() + 2 * day_pager::kPageInset, height());
}

DiaryDayPage::DiaryDayPage(std::shared_ptr<DiaryStore> store, std::optional<DiaryTime> day,
                           std::function<std::optional<std::string>()> expandedEntry, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), day_(day), expandedEntry_(std::move(expandedEntry)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto& state = store_->state();
    auto watch = [this](const auto& field) {
        const auto token = field.observe([this] { refresh(); });
        // Keeps a reference to the field, not a copy, because the observer must be removed from
        // the same object. store_ is a member and so still holds the store when the destructor
        // runs these closures.
        unobserve_.push_back([&field, token] { field.removeObserver(token); });
    };
    watch(state.loadPhase);
    watch(state.historyLoadPhase);
    watch(state.content);
    watch(state.selectedDate);
    rebuild();
}

DiaryDayPage::~DiaryDayPage() {
    // The observers call refresh on this page, so they have to go before its members do.
    for (auto& unobserve : unobserve_) unobserve();
}

void DiaryDayPage::send(characterdiary::DiaryFeature::View::Action action) {
    store_->send(characterdiary::DiaryFeature::view(std::move(action)));
}

// expandedEntry_ is a plain callback that announces no change. Whoever changes its answer has to
// call this for the cards to follow.
void DiaryDayPage::refresh() { rebuild(); }

// Serves the cards that exist now; the arguments are kept so that buildMoreCards can pass them to
// cards built later.
void DiaryDayPage::publishCardBounds(std::shared_ptr<DiaryEntryBoundsRegular> registry, QWidget* ancestor) {
    bounds_ = std::move(registry);
    boundsAncestor_ = ancestor;
    for (DiaryCardRegular* card : cards_) card->publishBounds(bounds_, boundsAncestor_);
}

void DiaryDayPage::rebuild() {
    using day_pager::View;
    const auto& state = store_->state();
    const DiaryDayPageContent shows = diaryDayPageContent(state, day_);
    std::vector<characterdiary::DiaryEntry> entries;
    if (day_) entries = state.content->entries(*day_);
    // With the same kind of content and equal entries the widgets stay, and with them the scroll
    // position and the cards built so far. A change of the selected date alone therefore only
    // updates marks.
    if (built_ && shows == shows_ && (shows != DiaryDayPageContent::entryList || entries == entries_)) {
        if (shows == DiaryDayPageContent::entryList) {
            // Only the marks and the expansion can have changed.
            const std::optional<std::string> expanded = expandedEntry_ ? expandedEntry_() : std::nullopt;
            for (std::size_t i = 0; i < cards_.size(); ++i) {
                cards_[i]->setShowsAttentionDoodles(diaryDayPageShowsAttention(day_, *state.selectedDate, i));
                cards_[i]->setExpanded(expanded == entries_[i].id);
            }
        }
        return;
    }
    built_ = true;
    shows_ = shows;
    entries_ = std::move(entries);
    // Drops the pointers only: the cards are children of the old body and go with it. With list_
    // and listLayout_ null, a late signal from the old scroll bar makes buildMoreCards return at
    // once.
    cards_.clear();
    list_ = nullptr;
    listLayout_ = nullptr;
    // Deleted later: the click that brought the change may still run in it.
    if (body_ != nullptr) {
        layout()->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    layout()->addWidget(body_);
    switch (shows) {
        case DiaryDayPageContent::historyFailure:
        case DiaryDayPageContent::loadFailure: {
            const bool history = shows == DiaryDayPageContent::historyFailure;
            QVBoxLayout* stack = day_pager::centredStack(body_);
            stack->addWidget(day_pager::label(day_pager::text(Strings::characterDiaryErrorTitle()),
                                              uicomponents::systemFont(history ? 13 : 12),
                                              history ? Color::Label::primary : Color::Label::secondary, body_));
            QPushButton* retry = day_pager::borderedButton(day_pager::text(Strings::characterDiaryErrorRetry()), body_);
            // history is captured by value, as the click comes long after this call has returned.
            QObject::connect(retry, &QPushButton::clicked, this, [this, history] {
                if (history) {
                    send(View::HistoryRetryButtonTapped{});
                } else {
                    send(View::RetryButtonTapped{});
                }
            });
            stack->addWidget(retry, 0, Qt::AlignHCenter);
            stack->addStretch(1);
            break;
        }
        case DiaryDayPageContent::progress: {
            QVBoxLayout* stack = day_pager::centredStack(body_);
            auto* busy = new InsiderLoaderView(qColor(Color::Label::secondary), 0.1, 1.0, body_);
            busy->setFixedSize(24, 24);
            stack->addWidget(busy, 0, Qt::AlignHCenter);
            stack->addStretch(1);
            break;
        }
        case DiaryDayPageContent::placeholder: {
            QVBoxLayout* stack = day_pager::centredStack(body_);
            stack->addWidget(day_pager::label(day_pager::text(Strings::characterDiaryToday()),
                                              uicomponents::systemFont(9, QFont::Bold), Color::Label::tertiary, body_));
            stack->addWidget(day_pager::label(day_pager::text(Strings::characterDiaryTodayPlaceholderTitle()),
                                              uicomponents::systemFont(17, QFont::Bold), Color::Label::primary, body_));
            if (diaryDayPageShowsSwipeHint(*state.content)) {
                stack->addWidget(day_pager::label(day_pager::text(Strings::characterDiarySwipeHint()),
                                                  uicomponents::systemFont(12), Color::Label::tertiary, body_));
            }
            stack->addStretch(1);
            break;
        }
        case DiaryDayPageContent::entryList: buildList(); break;
    }
    body_->show();
}

// Creates an empty list and three occasions to fill it: the call at the end, each scroll and each
// resize of the viewport. The last is needed because the viewport may not have its final size yet
// when the first cards are built.
void DiaryDayPage::buildList() {
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = makeDiaryScrollArea(body_);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    listLayout_ = new QVBoxLayout(column);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(day_pager::kCardSpacing);
    listLayout_->addStretch(1);
    list_->setWidget(column);
    layout->addWidget(list_);
    QObject::connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildMoreCards(); });
    list_->viewport()->installEventFilter(this);
    buildMoreCards();
}

// Appends cards until their total height passes the reach. With a viewport 600 high scrolled to
// 300, the reach is 300 + 600 * 2 = 1500; cards 384 high count 400 each with spacing, so the
// fourth is still added at 1200 and building stops at 1600. Cards are not removed when scrolled
// away, and cards_[i] always belongs to entries_[i].
void DiaryDayPage::buildMoreCards() {
    if (list_ == nullptr || listLayout_ == nullptr) return;
    const auto& state = store_->state();
    const int width = std::max(1, list_->viewport()->width());
    const double reach =
        list_->verticalScrollBar()->value() + list_->viewport()->height() * (1 + day_pager::kListLookahead);
    double bottom = 0;
    // Measured again on each call, because the width may have changed since the cards were built.
    for (DiaryCardRegular* card : cards_) bottom += card->heightForWidth(width) + day_pager::kCardSpacing;
    const std::optional<std::string> expanded = expandedEntry_ ? expandedEntry_() : std::nullopt;
    while (cards_.size() < entries_.size() && bottom <= reach) {
        const std::size_t index = cards_.size();
        const characterdiary::DiaryEntry& entry = entries_[index];
        // A copy for the closures below: entries_ is replaced by rebuild, which would leave a
        // reference dangling.
        const std::string id = entry.id;
        auto* card = new DiaryCardRegular(
            entry, state.identity.name, diaryDayPageShowsAttention(day_, *state.selectedDate, index), expanded == id,
            [this, id] { send(day_pager::View::RevealButtonTapped{id, characterdiary::DiaryLayout::regular}); },
            [this, id] { send(day_pager::View::EntryTapped{id}); });
        // Inserted at its index and not appended, so the closing stretch stays last and keeps a
        // short list at the top.
        listLayout_->insertWidget(static_cast<int>(index), card);
        if (bounds_) card->publishBounds(bounds_, boundsAncestor_);
        cards_.push_back(card);
        bottom += card->heightForWidth(width) + day_pager::kCardSpacing;
    }
}

bool DiaryDayPage::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed: the base class's answer is returned, so the viewport still
    // handles its own resize.
    if (list_ != nullptr && watched == list_->viewport() && event->type() == QEvent::Resize) buildMoreCards();
    return QWidget::eventFilter(watched, event);
}

}  // namespace lumora::ui
