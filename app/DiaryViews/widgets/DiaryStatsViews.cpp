/*
 * Paints a statistics row: a days figure with its caption, and beside it a child widget with a
 * flame, embers and a count that rolls. The flame view leaves its numbers and timing to a model.
 * It passes show and hide events on, gets changes back through modelChanged, and reads the run,
 * elapsed time and roll progress when painting. The row creates the flame view when the statistics
 * have a streak and deletes it when they have none. It uses no layout: placeFlame sets the flame's
 * geometry after each setStats and each resize.
 */
#include "DiaryViews/widgets/DiaryStatsViews.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QRadialGradient>

#include "DiaryViews/DiaryViewValues.h"
#include "UI/Strings.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/ImageAssets.h"
#include "UI/widgets/Typography.h"
#include "UIComponents/widgets/Environment.h"

namespace lumora::ui {
namespace diary_stats_views {

namespace uic = uicomponents;

// Both widgets use the count and caption sizes, so the two groups match within one row.
constexpr double kCountSize = 32;
constexpr double kCaptionSize = 11;
constexpr double kFlameSpacing = 8;
constexpr double kRowSpacing = 24;
constexpr QSizeF kFlameIcon{57, 65};

QFont captionFont() {
    QFont font;
    // Set in pixels, not points, to stay in step with the pixel distances around it whatever the
    // screen's DPI.
    font.setPixelSize(static_cast<int>(kCaptionSize));
    font.setWeight(QFont::DemiBold);
    return font;
}

QString count(std::int64_t value) { return QString::fromStdString(diaryInteger(value)); }

QString resolved(const core::LocalizedText& text) { return QString::fromStdString(text.resolved()); }

bool reduceMotion(const QWidget* widget) { return uic::environmentValue<uic::ReduceMotionKey>(widget); }

}  // namespace diary_stats_views

namespace dsv = diary_stats_views;

// --- Streak flame --------------------------------------------------------------

DiaryStreakFlameView::DiaryStreakFlameView(std::int64_t streak, DiaryStreakFlameModel::Options options, QWidget* parent)
    : QWidget(parent), model_(streak, [this] { modelChanged(); }, std::move(options)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The flame is only for show, so clicks on it go to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The ticker's callback captures this, so a view destroyed during a run has to end the
// subscription first.
DiaryStreakFlameView::~DiaryStreakFlameView() {
    if (token_) uicomponents::FrameTicker::shared().unsubscribe(*token_);
}

// Uses the number the model displays at the moment, so measuring and painting agree on the same
// digits.
QString DiaryStreakFlameView::countText() const { return dsv::count(model_.displayedStreak()); }

// The slot, the count and the caption with 8 between them, as high as the tallest of the three and
// without the overhang. The width changes with the count's digits.
QSizeF DiaryStreakFlameView::contentSize() const {
    const QFontMetricsF countMetrics(displayFont(dsv::kCountSize));
    const QFontMetricsF captionMetrics(dsv::captionFont());
    const double width = kSlotWidth + dsv::kFlameSpacing + countMetrics.horizontalAdvance(countText()) + dsv::kFlameSpacing +
                         captionMetrics.horizontalAdvance(dsv::resolved(Strings::characterDiaryDaysStreak()));
    return {width, std::max({kSlotHeight, countMetrics.height(), captionMetrics.height()})};
}

QSize DiaryStreakFlameView::sizeHint() const {
    const QSizeF content = contentSize();
    // A widget's painting is clipped to its bounds, so what is drawn beyond the content needs the
    // overhang inside the widget.
    return QSize(static_cast<int>(std::ceil(content.width())), static_cast<int>(std::ceil(content.height()))).grownBy(kOverhang);
}

// Takes the overhang off the height first, then centres the slot in what is left.
QRectF DiaryStreakFlameView::slotRect() const {
    const double rowHeight = height() - kOverhang.top() - kOverhang.bottom();
    return {double(kOverhang.left()), kOverhang.top() + (rowHeight - kSlotHeight) / 2, kSlotWidth, kSlotHeight};
}

// Centred across the slot, with its top kFieldRise above the slot's. Ember positions count from
// this rectangle's top-left corner.
QRectF DiaryStreakFlameView::fieldRect() const {
    const QRectF slot = slotRect();
    return {slot.center().x() - kFieldWidth / 2, slot.top() - kFieldRise, kFieldWidth, kFieldHeight};
}

void DiaryStreakFlameView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The model comes first, because refreshTicking then looks at whether it has a run.
    model_.appear(dsv::reduceMotion(this));
    refreshTicking();
}

void DiaryStreakFlameView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_.disappear();
    refreshTicking();
}

void DiaryStreakFlameView::modelChanged() {
    // A count with more digits is wider, so the size hint may have changed.
    updateGeometry();
    refreshTicking();
    update();
}

// Frames only while a run is present: an idle flame costs nothing.
void DiaryStreakFlameView::refreshTicking() {
    const bool wanted = model_.run().has_value() && isVisible();
    // Returns when the subscription already matches. Past this line token_ holds a value whenever
    // frames are not wanted, which the dereference below relies on.
    if (wanted == token_.has_value()) return;
    if (!wanted) {
        uicomponents::FrameTicker::shared().unsubscribe(*token_);
        token_.reset();
        return;
    }
    // A frame only asks for a repaint; paintEvent works out the positions from the model's elapsed
    // time.
    token_ = uicomponents::FrameTicker::shared().subscribe(uicomponents::FrameTicker::frameInterval, [this](uicomponents::Instant) { update(); });
}

void DiaryStreakFlameView::paintEmbers(QPainter& painter, const std::vector<DiaryEmber>& embers, double elapsed, QPointF origin) {
    for (std::size_t i = 0; i < embers.size(); ++i) {
        const auto square = diaryEmberSquare(embers[i], i, elapsed, kFieldWidth, kFieldHeight);
        // An ember with no square at this time is skipped.
        if (!square) continue;
        QColor colour = qColor(square->color);
        // The two opacities multiply: 0.5 on a colour of 0.8 gives 0.4.
        colour.setAlphaF(static_cast<float>(square->opacity * square->color.opacity));
        painter.fillRect(QRectF(origin.x() + square->x, origin.y() + square->y, square->size, square->size), colour);
    }
}

void DiaryStreakFlameView::paintEvent(QPaintEvent*) {
    // Read at every paint, so a setting changed while the view is showing still reaches the model.
    model_.setReduceMotion(dsv::reduceMotion(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF slot = slotRect();
    const QPointF centre = slot.center();

    painter.save();
    // This multiplies the gradient's own alpha: 0.8 at the centre becomes 0.32, 0.5 halfway out
    // becomes 0.2, and the rim is clear. The save and restore keep it off the flame and the text.
    painter.setOpacity(0.4);
    QRadialGradient glow(centre, kGlowDiameter / 2);
    glow.setColorAt(0, qColor(Rgba::hex(0x830104, 0.8)));
    glow.setColorAt(0.5, qColor(Rgba::hex(0x690409, 0.5)));
    glow.setColorAt(1, qColor(Rgba::hex(0x690409, 0)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(centre, kGlowDiameter / 2, kGlowDiameter / 2);
    painter.restore();

    drawImageAssetIfPresent(painter, QStringLiteral("diary/streak-flame"),
                            QRectF(centre.x() - dsv::kFlameIcon.width() / 2, centre.y() - dsv::kFlameIcon.height() / 2,
                                   dsv::kFlameIcon.width(), dsv::kFlameIcon.height()));

    // Drawn after the flame image, so embers pass in front of it.
    if (const auto& run = model_.run()) paintEmbers(painter, run->embers, model_.elapsed(), fieldRect().topLeft());

    // The count rolls: the old digits slide up and out as the new ones come in.
    const QFont countFont = displayFont(dsv::kCountSize);
    const QFontMetricsF countMetrics(countFont);
    const double rowTop = kOverhang.top();
    const double rowHeight = height() - kOverhang.top() - kOverhang.bottom();
    // Measured for the count now displayed; the old digits roll within the same box.
    const QRectF countRect(slot.right() + dsv::kFlameSpacing, rowTop + (rowHeight - countMetrics.height()) / 2,
                           countMetrics.horizontalAdvance(countText()), countMetrics.height());
    painter.setFont(countFont);
    painter.setPen(qColor(Color::Label::primary));
    const double progress = model_.rollProgress();
    if (progress < 1) {
        painter.save();
        // Cuts the digits off above and below the line, while the 40 at each side leaves room for
        // an old count wider than the new one, as when 100 rolls to 1.
        painter.setClipRect(countRect.adjusted(-40, 0, 40, 0));
        const QString from = dsv::count(model_.rollFrom());
        painter.setOpacity(1 - progress);
        painter.drawText(countRect.translated(0, -progress * countRect.height()).adjusted(0, 0, 40, 0), Qt::AlignLeft | Qt::AlignVCenter, from);
        painter.setOpacity(progress);
        painter.drawText(countRect.translated(0, (1 - progress) * countRect.height()), Qt::AlignLeft | Qt::AlignVCenter, countText());
        painter.restore();
    } else {
        painter.drawText(countRect, Qt::AlignLeft | Qt::AlignVCenter, countText());
    }

    const QFont captionFont = dsv::captionFont();
    const QFontMetricsF captionMetrics(captionFont);
    const QString caption = dsv::resolved(Strings::characterDiaryDaysStreak());
    painter.setFont(captionFont);
    // The caption follows the displayed count's width and takes no part in the roll. The extra
    // point of width leaves slack for rounding.
    painter.drawText(QRectF(countRect.right() + dsv::kFlameSpacing, rowTop, captionMetrics.horizontalAdvance(caption) + 1, rowHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, caption);
}

// --- Statistics row -----------------------------------------------------------

DiaryStatsView::DiaryStatsView(characterdiary::DiaryStats stats, DiaryStreakFlameModel::Options flameOptions, QWidget* parent)
    : QWidget(parent), stats_(std::move(stats)), flameOptions_(std::move(flameOptions)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The first statistics take the same path as later ones, so an initial streak gets its flame
    // here.
    setStats(stats_);
}

// The flame view is there exactly when a streak is set: a streak of 0 has one, an absent streak
// does not.
void DiaryStatsView::setStats(characterdiary::DiaryStats stats) {
    stats_ = std::move(stats);
    if (!stats_.streak) {
        // Its state goes with it.
        delete flame_;
        flame_ = nullptr;
    } else if (!flame_) {
        flame_ = new DiaryStreakFlameView(*stats_.streak, flameOptions_, this);
        // Qt leaves a child added to a visible parent hidden until it is shown; under a hidden
        // parent it appears along with the parent.
        if (isVisible()) flame_->show();
    } else {
        // The view is kept, so its model learns of the new number while still holding the old one.
        flame_->setStreak(*stats_.streak);
    }
    // Placed only once the flame is settled, because its content size enters the row's height and
    // its own position.
    placeFlame();
    updateGeometry();
    update();
}

QString DiaryStatsView::daysText() const { return dsv::count(stats_.daysTogether); }

// Both groups are centred in this height, so a taller flame also moves the days figure down.
double DiaryStatsView::rowHeight() const {
    const double figure = QFontMetricsF(displayFont(dsv::kCountSize)).height();
    return flame_ ? std::max(figure, flame_->contentSize().height()) : figure;
}

QRectF DiaryStatsView::daysRect() const {
    const QFontMetricsF metrics(displayFont(dsv::kCountSize));
    return {0, kOverhang.top() + (rowHeight() - metrics.height()) / 2, metrics.horizontalAdvance(daysText()), metrics.height()};
}

// Built on daysRect, so one more digit moves the caption, and through placeFlame it can move the
// flame too.
QRectF DiaryStatsView::labelRect() const {
    const QFontMetricsF metrics(dsv::captionFont());
    const QRectF days = daysRect();
    return {days.right() + dsv::kFlameSpacing, kOverhang.top() + (rowHeight() - metrics.height()) / 2,
            metrics.horizontalAdvance(dsv::resolved(Strings::characterDiaryDaysTogether())) + 1, metrics.height()};
}

QSize DiaryStatsView::minimumSizeHint() const {
    double width = labelRect().right();
    if (flame_) width += dsv::kRowSpacing + flame_->contentSize().width();
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(rowHeight()))).grownBy(kOverhang);
}

QSize DiaryStatsView::sizeHint() const { return minimumSizeHint(); }

void DiaryStatsView::placeFlame() {
    if (!flame_) return;
    // The days group takes the room the flame leaves; the flame sits at its own size after it.
    const QSizeF content = flame_->contentSize();
    // The flame goes to the right edge but stays at least 24 from the caption. With the caption
    // ending at 150 and a flame 120 wide, a width of 300 puts it at 180, while 280 gives 174 and
    // not 160.
    const double left = std::max(labelRect().right() + dsv::kRowSpacing, width() - content.width());
    const double top = kOverhang.top() + (rowHeight() - content.height()) / 2 - DiaryStreakFlameView::kOverhang.top();
    // The slot starts one left overhang inside the flame's widget, so the widget is shifted left
    // by that much to bring the slot to the computed position. toAlignedRect rounds outward, so
    // fractions do not shrink it.
    flame_->setGeometry(QRectF(left - DiaryStreakFlameView::kOverhang.left(), top, content.width(), content.height())
                            .marginsAdded(QMarginsF(0, 0, DiaryStreakFlameView::kOverhang.left(),
                                                    DiaryStreakFlameView::kOverhang.top() + DiaryStreakFlameView::kOverhang.bottom()))
                            .toAlignedRect());
}

void DiaryStatsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFlame();
}

void DiaryStatsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The captions are resolved at each measuring and painting, so a new language needs only a new
    // size and a repaint.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange) {
        updateGeometry();
        update();
    }
}

// Draws the days group alone; the flame is a child widget and paints itself.
void DiaryStatsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(qColor(Color::Label::primary));
    painter.setFont(displayFont(dsv::kCountSize));
    painter.drawText(daysRect().adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter, daysText());
    painter.setFont(dsv::captionFont());
    painter.drawText(labelRect(), Qt::AlignLeft | Qt::AlignVCenter, dsv::resolved(Strings::characterDiaryDaysTogether()));
}

}  // namespace lumora::ui
