/*
 * Shows the composer's attachments as a row of tiles that follows the view model. Each change
 * notification runs a sync that matches tiles to items by id: known tiles are updated and slide to
 * their new place, new ones appear there at once, and the rest are removed. A tile fades from a
 * loading glyph to its thumbnail and shows a remove button while it or the button is hovered. That
 * button is a child of the row, not of the tile, so the tile has to place, raise and delete it by
 * hand. A click on it asks the model to remove the item, which leads back to sync.
 */
#include "Composer/widgets/AttachmentListView.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

#include "ConcurrencyKit/MainThread.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/StatusViews.h"
#include "UIComponents/Animation.h"
#include "UIComponents/widgets/CursorModifier.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/TooltipKit.h"

namespace lumora::composer {

using ui::Color;
using ui::qColor;

namespace attachmentlistview {

constexpr int kHoverMilliseconds = 120;
// Kept in a static because the easing function below is a plain function without state, and both
// it and the animation's duration must come from the same curve.
const uicomponents::Curve& stateChangeSpring() {
    static const uicomponents::Curve spring = uicomponents::Curve::spring(0.5, 1);
    return spring;
}

// Qt passes progress from 0 to 1 while the spring is read by time in seconds, so progress is
// stretched over the spring's duration: 0.5 reads the spring halfway through.
qreal stateChangeProgress(qreal progress) {
    const uicomponents::Curve& spring = stateChangeSpring();
    return spring.fraction(progress * spring.duration());
}
constexpr int kCountChangeMilliseconds = 350;
constexpr int kCancelSide = 14;
constexpr int kCancelOffset = 4;  // right and up from the tile's corner
constexpr double kCornerRadius = 6;
constexpr double kGlyphSize = 14;
constexpr double kLoadingGlyphOpacity = 0.35;
constexpr int kSpinnerSide = 12;

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

void drawPhotoGlyph(QPainter& painter, const QRectF& square, double opacity) {
    const QRectF glyph(square.center().x() - kGlyphSize / 2, square.center().y() - kGlyphSize / 2, kGlyphSize, kGlyphSize);
    uicomponents::drawSymbol(painter, QStringLiteral("photo"), glyph, withOpacity(qColor(Color::Label::secondary), opacity));
}

}  // namespace attachmentlistview

// MARK: - CancelButton

CancelButton::CancelButton(std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), action_(std::move(action)) {
    setFixedSize(attachmentlistview::kCancelSide, attachmentlistview::kCancelSide);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Remove"));
    // Starts hidden, matching a presence of zero, so an unseen button takes no clicks from what
    // lies below it.
    hide();
    fade_.setDuration(attachmentlistview::kHoverMilliseconds);
    fade_.setEasingCurve(QEasingCurve::InQuad);
    QObject::connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        presence_ = value.toDouble();
        update();
    });
    // Hiding waits for the end of the fade-out. The check keeps the button visible when the fade
    // that ended was a fade-in.
    QObject::connect(&fade_, &QVariantAnimation::finished, this, [this] {
        if (!presented_) hide();
    });
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

// A repeated call with the same value leaves a running fade alone. A reversal starts from the
// current presence, so leaving at 0.4 fades from 0.4 to 0 without a jump.
void CancelButton::setPresented(bool presented) {
    if (presented == presented_) return;
    presented_ = presented;
    fade_.stop();
    fade_.setStartValue(presence_);
    fade_.setEndValue(presented ? 1.0 : 0.0);
    // The button has to be visible before the fade starts, or nothing would be painted, and on top
    // of the tiles that are its siblings.
    if (presented) {
        show();
        raise();
    }
    fade_.start();
}

void CancelButton::paintEvent(QPaintEvent*) {
    if (presence_ <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(presence_);
    const QPointF centre = QRectF(rect()).center();
    // Keeps the scale clear of zero, where the painter's transform could not be inverted.
    const double scale = std::max(presence_, 0.00001);
    // Moving to the centre and back makes the button grow from its middle: at a presence of 0.5
    // the 14 px circle is 7 px wide and starts at 3.5.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    const QRectF square(0, 0, attachmentlistview::kCancelSide, attachmentlistview::kCancelSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(std::lround(0.65 * 255))));
    painter.drawEllipse(square);
    uicomponents::drawSymbol(painter, QStringLiteral("xmark.circle.fill"), square, Qt::white);
}

void CancelButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // The tile needs this report because, with the button outside it, entering the button counts
    // as leaving the tile.
    if (onHoverChanged) onHoverChanged(true);
}

void CancelButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    if (onHoverChanged) onHoverChanged(false);
}

// MARK: - AttachmentItemView

QEasingCurve AttachmentItemView::stateChangeEasing() {
    QEasingCurve easing;
    easing.setCustomType(attachmentlistview::stateChangeProgress);
    return easing;
}

int AttachmentItemView::stateChangeMilliseconds() {
    return static_cast<int>(std::lround(attachmentlistview::stateChangeSpring().duration() * 1000));
}

// With an overlay parent the remove button becomes that widget's child, since a child of the tile
// would be clipped at the tile's edge. Without one it belongs to the tile.
AttachmentItemView::AttachmentItemView(AttachmentsViewModel::Item item, std::function<void()> onCancel,
                                       QWidget* overlayParent, QWidget* parent)
    : QWidget(parent), item_(std::move(item)), onCancel_(std::move(onCancel)) {
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_Hover);
    uicomponents::CursorModifier::apply(this, QCursor(Qt::PointingHandCursor));
    cancel_ = new CancelButton([this] { if (onCancel_) onCancel_(); }, overlayParent ? overlayParent : this);
    cancel_->onHoverChanged = [this](bool hovered) {
        cancelHovered_ = hovered;
        hoverChanged();
    };
    spinner_ = new ui::InsiderLoaderView(attachmentlistview::withOpacity(QColor(Qt::white), 0.85), 0.125, 1.0, this);
    spinner_->setGeometry((kSide - attachmentlistview::kSpinnerSide) / 2, (kSide - attachmentlistview::kSpinnerSide) / 2,
                          attachmentlistview::kSpinnerSide, attachmentlistview::kSpinnerSide);
    stateChange_.setDuration(stateChangeMilliseconds());
    stateChange_.setEasingCurve(stateChangeEasing());
    QObject::connect(&stateChange_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        loadedShare_ = value.toDouble();
        update();
    });
    // An item that arrives loaded starts at full share with its tooltip and no animation; any
    // other starts with the spinner.
    const bool loaded = item_.state == AttachmentsViewModel::Item::State::loaded;
    loadedShare_ = loaded ? 1 : 0;
    spinner_->setVisible(!loaded);
    if (loaded) {
        uicomponents::tooltip(this, QString::fromStdString(item_.title));
        hasTooltip_ = true;
    }
    placeCancelButton();
}

AttachmentItemView::~AttachmentItemView() {
    // Qt deletes the button with its parent, which may not be this tile. Left alive, it would call
    // back into a destroyed tile through the captured pointer.
    if (cancel_ && cancel_->parent() != this) delete cancel_.data();
}

void AttachmentItemView::setItem(AttachmentsViewModel::Item item) {
    const bool wasLoaded = item_.state == AttachmentsViewModel::Item::State::loaded;
    item_ = std::move(item);
    const bool loaded = item_.state == AttachmentsViewModel::Item::State::loaded;
    // Only the step from not loaded to loaded starts the fade, so further updates of a loaded tile
    // just repaint it.
    if (loaded && !wasLoaded) {
        spinner_->hide();
        stateChange_.stop();
        stateChange_.setStartValue(loadedShare_);
        stateChange_.setEndValue(1.0);
        stateChange_.start();
    }
    if (loaded && !hasTooltip_) {
        uicomponents::tooltip(this, QString::fromStdString(item_.title));
        hasTooltip_ = true;
    }
    update();
}

void AttachmentItemView::placeCancelButton() {
    if (!cancel_) return;
    // Gives the tile's top right corner in the coordinates of the button's parent. mapTo requires
    // that parent to be an ancestor of the tile.
    const QPoint corner = cancel_->parentWidget() == this ? QPoint(kSide, 0) : mapTo(cancel_->parentWidget(), QPoint(kSide, 0));
    cancel_->move(corner.x() - attachmentlistview::kCancelSide + attachmentlistview::kCancelOffset,
                  corner.y() - attachmentlistview::kCancelOffset);
}

void AttachmentItemView::paintEvent(QPaintEvent*) {
    using namespace attachmentlistview;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, kSide, kSide);
    const QPainterPath shape = uicomponents::roundedRectangle(square, kCornerRadius);
    painter.fillPath(shape, qColor(Color::Fill::medium));
    // The matching restore drops both the clip and the opacity, so the border is drawn whole and
    // at full strength.
    painter.save();
    painter.setClipPath(shape);
    if (loadedShare_ < 1) {
        painter.setOpacity(1 - loadedShare_);
        drawPhotoGlyph(painter, square, kLoadingGlyphOpacity);
    }
    if (loadedShare_ > 0) {
        painter.setOpacity(loadedShare_);
        if (item_.thumbnail && !item_.thumbnail->isNull()) {
            const QSizeF size = item_.thumbnail->size();
            // The larger ratio wins, so the image covers the tile: one of 200 by 100 is drawn
            // twice as wide as the tile, and the clip cuts a quarter off each side.
            const double scale = std::max(kSide / size.width(), kSide / size.height());  // aspect fill
            const QSizeF filled = size * scale;
            painter.drawImage(QRectF(square.center().x() - filled.width() / 2, square.center().y() - filled.height() / 2,
                                     filled.width(), filled.height()),
                              *item_.thumbnail);
        } else {
            // A loaded item without a usable image gets the glyph at full opacity instead of the
            // dimmed loading one.
            drawPhotoGlyph(painter, square, 1);
        }
    }
    painter.restore();
    QPen stroke(qColor(Color::Fill::subtle), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    stroke.setMiterLimit(10);
    painter.setPen(stroke);
    painter.setBrush(Qt::NoBrush);
    // Insetting by half the pen's width keeps the whole 1 px line inside the tile, and the radius
    // shrinks by the same half to stay concentric.
    painter.drawPath(uicomponents::roundedRectangle(square.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5));
}

void AttachmentItemView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    thumbnailHovered_ = true;
    hoverChanged();
}

void AttachmentItemView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    thumbnailHovered_ = false;
    hoverChanged();
}

void AttachmentItemView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // While the tile slides along the row, a button that is not its child has to be moved along
    // with it.
    placeCancelButton();
}

// Either hover keeps the button up. Crossing from the tile to the button reports a leave and then
// an enter, which starts a fade-out and at once reverses it.
void AttachmentItemView::hoverChanged() {
    const bool hovered = thumbnailHovered_ || cancelHovered_;
    // The tile is raised first, so that a button being presented afterwards ends up above it.
    if (hovered) raise();
    if (cancel_) {
        placeCancelButton();
        cancel_->setPresented(hovered);
    }
}

// MARK: - AttachmentListView

AttachmentListView::AttachmentListView(std::shared_ptr<AttachmentsViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)) {
    concurrencykit::assertMainThread();
    setAttribute(Qt::WA_TranslucentBackground);
    observer_ = viewModel_->addObserver([this] { sync(); });
    // Observers hear of changes only, so the items already in the model need this first pass.
    sync();
}

// The observer captures this view, so it must be gone from the model before the view is.
AttachmentListView::~AttachmentListView() { viewModel_->removeObserver(observer_); }

// Three items take two insets, three cells and two gaps. The max keeps an empty row from
// subtracting a gap.
int AttachmentListView::widthFor(std::size_t count) {
    const int n = int(count);
    return 2 * kInset + n * kCell + std::max(0, n - 1) * kSpacing;
}

QSize AttachmentListView::sizeHint() const { return {widthFor(order_.size()), kHeight}; }

// The map is sorted by id, so the row's order comes from order_. Each id there must have a tile,
// or at() throws.
std::vector<AttachmentItemView*> AttachmentListView::tiles() const {
    std::vector<AttachmentItemView*> ordered;
    for (const auto& id : order_) ordered.push_back(tiles_.at(id));
    return ordered;
}

// Moves each surviving tile from tiles_ to kept, so what remains in tiles_ after the loop is what
// has left the model. Item ids are taken to be unique.
void AttachmentListView::sync() {
    const auto& items = viewModel_->items();
    std::map<std::string, AttachmentItemView*> kept;
    std::vector<std::string> order;
    const bool countChanged = items.size() != order_.size();
    // Centres the smaller tile in its cell; the same padding serves both directions.
    const int padding = (kCell - AttachmentItemView::kSide) / 2;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        const QPoint target(kInset + int(i) * (kCell + kSpacing) + padding, (kHeight - kCell) / 2 + padding);
        AttachmentItemView* tile = nullptr;
        if (const auto found = tiles_.find(item.id); found != tiles_.end()) {
            tile = found->second;
            tiles_.erase(found);
            tile->setItem(item);
            if (tile->pos() != target) {
                // With no start value set, the slide begins wherever the tile is now, even in the
                // middle of an earlier slide. Being the tile's child, the animation cannot outlive
                // it.
                auto* move = new QPropertyAnimation(tile, "pos", tile);
                move->setDuration(attachmentlistview::kCountChangeMilliseconds);
                move->setEasingCurve(QEasingCurve::InOutQuad);
                move->setEndValue(target);
                move->start(QAbstractAnimation::DeleteWhenStopped);
            }
        } else {
            // The action holds the model weakly, so a tile does not keep it alive and a late click
            // does nothing.
            std::weak_ptr<AttachmentsViewModel> weak = viewModel_;
            tile = new AttachmentItemView(item, [weak, id = item.id] {
                if (auto model = weak.lock()) model->remove(id);
            }, this, this);
            tile->move(target);
            // A child added to a parent that is already visible stays hidden until it is shown.
            tile->show();
        }
        kept.emplace(item.id, tile);
        order.push_back(item.id);
    }
    // The removal may have begun in a click on this very tile's button, so the tile is hidden now
    // and deleted later, once that handler has returned. The button is hidden separately because
    // it is not the tile's child.
    for (auto& [id, gone] : tiles_) {
        gone->hide();
        if (gone->cancelButton()) gone->cancelButton()->hide();
        gone->deleteLater();
    }
    tiles_ = std::move(kept);
    order_ = std::move(order);
    // Comes after order_ is replaced, because the size hint a layout asks for is computed from it.
    if (countChanged) updateGeometry();
    // Outside a layout the row sizes itself.
    if (!parentWidget() || !parentWidget()->layout()) resize(sizeHint());
}

}  // namespace lumora::composer
