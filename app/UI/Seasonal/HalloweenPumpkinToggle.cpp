/*
 * Paints a two-state switch from a single animated progress value and keeps a separate ray widget
 * aligned with it. A click just runs the caller's action; the state changes when setOn is called,
 * which starts the spring, plays the feedback and notifies assistive technology. The rays live in
 * the toggle's window instead of in the toggle, so event filters on the ancestors tell it when to
 * move, hide or recreate them. Those filters and the ray widget are both undone in the destructor.
 */
#include "UI/Seasonal/HalloweenPumpkinToggle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <mutex>

#include "UI/Strings.h"
#include "UI/widgets/ImageAssets.h"
#include "UI/widgets/KitModifiers.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/ImageBlur.h"

namespace lumora::ui {

namespace uic = uicomponents;

namespace pumpkin_toggle {

QColor rgb(int r, int g, int b, double opacity = 1) {
    QColor color(r, g, b);
    color.setAlphaF(float(opacity));
    return color;
}

QString text(const core::LocalizedText& localized) { return QString::fromStdString(localized.resolved()); }

// Does not clamp t, so a progress beyond 1 overshoots: from 10 to 20 at 1.1 gives 21. The poses
// rely on this to show the spring's bounce.
double mix(double a, double b, double t) { return a + (b - a) * t; }

HalloweenPumpkinToggle::Pose mix(const HalloweenPumpkinToggle::Pose& a, const HalloweenPumpkinToggle::Pose& b, double t) {
    return {QSizeF(mix(a.size.width(), b.size.width(), t), mix(a.size.height(), b.size.height(), t)),
            QPointF(mix(a.center.x(), b.center.x(), t), mix(a.center.y(), b.center.y(), t)), mix(a.rotation, b.rotation, t)};
}

QPainterPath capsuleIn(const QRectF& rect) {
    QPainterPath path;
    // Half the shorter side gives fully round ends, 20 for a face of 80 x 40.
    const double radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The pumpkin pair (unlit under lit), cross-faded by `on`, in a pose.
void drawPumpkins(QPainter& painter, const HalloweenPumpkinToggle::Pose& pose, double on) {
    painter.save();
    // Moving the origin to the pose's centre first makes the rotation turn the pumpkin about its
    // own middle.
    painter.translate(pose.center);
    painter.rotate(pose.rotation);
    const QRectF frame(QPointF(-pose.size.width() / 2, -pose.size.height() / 2), pose.size);
    // The fade multiplies the opacity the painter already has. It is read once because the first
    // setOpacity replaces it.
    const double opacity = painter.opacity();
    painter.setOpacity(opacity * (1 - on));
    drawImageAsset(painter, QString::fromUtf8(ImageResources::halloweenPumpkinOff.data()), frame);
    painter.setOpacity(opacity * on);
    drawImageAsset(painter, QString::fromUtf8(ImageResources::halloweenPumpkinOn.data()), frame);
    painter.restore();
}

void drawCaption(QPainter& painter, const QString& caption, QPointF offset, const QColor& color, double opacity) {
    if (opacity <= 0) return;
    painter.save();
    QFont font = painter.font();
    font.setPixelSize(13);
    font.setBold(true);
    painter.setFont(font);
    painter.setOpacity(painter.opacity() * opacity);
    painter.setPen(color);
    // The width is measured from the caption itself, so translations of any length fit on one
    // line; the extra point leaves room for rounding.
    const double width = QFontMetricsF(font).horizontalAdvance(caption);
    painter.drawText(QRectF(offset, QSizeF(width + 1, 16)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, caption);
    painter.restore();
}

void drawBorder(QPainter& painter, const QRectF& face, double width, const QColor& color, double opacity) {
    if (opacity <= 0 || width <= 0) return;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    // A pen draws half its width on either side of the path. Insetting by that half keeps the
    // whole stroke inside the face: a border of 3 follows a path 1.5 points in.
    painter.drawPath(capsuleIn(face.adjusted(width / 2, width / 2, -width / 2, -width / 2)));
    painter.restore();
}

// The switch for assistive technology: a check box with the title as its
// name and the state caption as its value (Qt 6.4 has no switch role).
class Accessible final : public QAccessibleWidget {
public:
    explicit Accessible(HalloweenPumpkinToggle* toggle) : QAccessibleWidget(toggle, QAccessible::CheckBox) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        // Read from the toggle because the button itself is not checkable and its own checked flag
        // does not follow the state.
        state.checked = toggle()->isOn();
        return state;
    }
    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name: return pumpkin_toggle::text(Strings::halloweenTitle());
            case QAccessible::Value:
                return pumpkin_toggle::text(toggle()->isOn() ? Strings::halloweenToggleOn() : Strings::halloweenToggleOff());
            default: return QAccessibleWidget::text(kind);
        }
    }

private:
    // The cast holds because the constructor accepts nothing but this toggle type.
    HalloweenPumpkinToggle* toggle() const { return static_cast<HalloweenPumpkinToggle*>(widget()); }
};

// Returns null for other objects, which lets Qt go on to its other factories.
QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
    if (auto* toggle = dynamic_cast<HalloweenPumpkinToggle*>(object)) return new Accessible(toggle);
    return nullptr;
}

}  // namespace pumpkin_toggle

// Positions are relative to the face's top left corner. The records are static, so the returned
// reference stays valid.
const HalloweenPumpkinToggle::Layout& HalloweenPumpkinToggle::layoutFor(Size size) {
    static const Layout regular{QSizeF(80, 40), 3, QPointF(45, 12), QPointF(12, 12),
                                {QSizeF(36.13, 39.03), QPointF(20.36, 19.61), 7.04},
                                {QSizeF(41.75, 45.11), QPointF(57.58, 19.55), -6.31},
                                {QSizeF(36.73, 39.68), QPointF(21.87, 21.36), 12.32},
                                {QSizeF(41.75, 45.11), QPointF(58.98, 22.74), -6.31},
                                QPointF(-46.23, -41.34)};
    static const Layout compact{QSizeF(64, 28), 2, QPointF(32.5, 6), QPointF(9, 6),
                                {QSizeF(27.49, 29.7), QPointF(15.16, 13.45), 7.0},
                                {QSizeF(25.93, 28.01), QPointF(48.39, 12.37), -6.31},
                                {QSizeF(25.93, 28.01), QPointF(16.55, 15.51), 7.04},
                                {QSizeF(25.93, 28.01), QPointF(49.26, 14.35), -6.31},
                                QPointF(-57.23, -41.34)};
    return size == Size::regular ? regular : compact;
}

// Progress starts at its end value, so a toggle created on appears on without animating. Without a
// parent no rays are made yet; the later parent change makes them.
HalloweenPumpkinToggle::HalloweenPumpkinToggle(Size size, bool isOn, int burstCount, std::function<void()> action,
                                               QWidget* parent)
    : QAbstractButton(parent),
      size_(size),
      isOn_(isOn),
      burstCount_(burstCount),
      action_(std::move(action)),
      progress_(isOn ? 1 : 0),
      driver_(this) {
    static std::once_flag accessible;
    // The factory is global to the process, so it is installed once, however many toggles are
    // made.
    std::call_once(accessible, [] { QAccessible::installFactory(pumpkin_toggle::accessibleFor); });
    // Keeps QAbstractButton from flipping a state of its own on a click, which leaves setOn as the
    // way the state changes.
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
    placeRays();
}

// The ray widget is a child of the window, so Qt would not delete it along with the toggle, and
// its update closure holds a pointer to this object. If the window has already destroyed it, the
// guarded pointer is null and the delete does nothing.
HalloweenPumpkinToggle::~HalloweenPumpkinToggle() {
    for (const QPointer<QWidget>& ancestor : watched_) {
        if (ancestor) ancestor->removeEventFilter(this);
    }
    delete rays_.data();
}

QSize HalloweenPumpkinToggle::sizeHint() const {
    const QSizeF face = layoutFor(size_).size;
    // The margin on each side leaves room around the face, where the shadow is drawn.
    return QSize(qCeil(face.width()) + 2 * margin, qCeil(face.height()) + 2 * margin);
}

QRectF HalloweenPumpkinToggle::faceRect() const { return QRectF(QPointF(margin, margin), layoutFor(size_).size); }

QPainterPath HalloweenPumpkinToggle::capsule() const { return pumpkin_toggle::capsuleIn(faceRect()); }

double HalloweenPumpkinToggle::progress() const { return progress_.value(driver_.now()); }

// Clicks in the margin or in the corners outside the rounded ends do not count.
bool HalloweenPumpkinToggle::hitButton(const QPoint& position) const { return capsule().contains(QPointF(position)); }

void HalloweenPumpkinToggle::setOn(bool isOn) {
    // Setting the same state again starts no animation, no feedback and no accessibility event.
    if (isOn == isOn_) return;
    isOn_ = isOn;
    progress_.animateTo(isOn ? 1 : 0, uic::Curve::spring(0.35, 0.7), driver_.now());
    // The callback tells the driver whether the spring is still moving at a given instant.
    driver_.run([this](uic::FrameTicker::Instant now) { return progress_.isAnimating(now); });
    // Played through the environment's player, silent on the desktop.
    using Weight = core::SensoryFeedback::Weight;
    uic::environmentValue<FeedbackPlayerKey>(this).play(
        core::SensoryFeedback::impact(isOn ? Weight::medium : Weight::light, 1.0));
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        // In this event the flag marks which state changed, not its new value, so it is true when
        // switching off too. The new value is read through the accessible interface.
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

void HalloweenPumpkinToggle::setBurstCount(int count) {
    // Stored even without a ray widget. The next one then receives it as its first known count,
    // which plays no burst.
    burstCount_ = count;
    if (rays_) rays_->refresh();
}

// The rays' host: a child of the toggle's window laid over everything in it,
// from the face's corner plus the rays' origin, so the burst overhangs the
// toggle and whatever holds it unclipped.
void HalloweenPumpkinToggle::placeRays() {
    // A toggle without a parent is its own window and has nothing to lay the rays over.
    QWidget* host = parentWidget() != nullptr ? window() : nullptr;
    if (rays_ && rays_->parentWidget() != host) {
        // Later: the old window may be walking its children (showing them) now.
        rays_->hide();
        rays_->deleteLater();
        // Cleared at once, so that a replacement can be made below while the old widget still
        // waits for its deletion.
        rays_ = nullptr;
    }
    // Comes before the early return, so a toggle that lost its parent also drops its filters on
    // the former ancestors.
    watchAncestors();
    if (host == nullptr) return;
    if (!rays_) {
        rays_ = new HalloweenLayerView<HalloweenRays>(HalloweenRays::make, [this](HalloweenRays& rays) {
            // The widget itself is placed at the rays' origin, so inside it the origin stays at
            // zero.
            rays.setOrigin({0, 0});
            rays.setBurstCount(burstCount_);
        }, host);
    }
    moveRays();
}

void HalloweenPumpkinToggle::moveRays() {
    // While a re-parenting is under way the rays may still belong to the former window, where this
    // mapping would not apply.
    if (!rays_ || parentWidget() == nullptr || rays_->parentWidget() != window()) return;
    // For the regular size, a face corner at (200, 100) in the window gives (153.77, 58.66),
    // rounded to (154, 59).
    const QPointF origin = QPointF(mapTo(window(), QPoint(0, 0))) + faceRect().topLeft() + layoutFor(size_).raysOrigin;
    rays_->setGeometry(QRect(origin.toPoint(), raysExtent));
    rays_->setVisible(isVisible());
    // Keeps the rays above siblings that were added or raised since.
    rays_->raise();
}

// The ancestors up to the window: moving, resizing, showing, hiding or
// re-parenting any of them moves the toggle in the window. Only a new parent
// may make a new host: a window tearing down hides its children after their
// host is gone.
void HalloweenPumpkinToggle::watchAncestors() {
    // The chain of parents may have changed, so the old filters go before the new ones are
    // installed. An ancestor destroyed meanwhile has a null guarded pointer and is skipped.
    for (const QPointer<QWidget>& ancestor : watched_) {
        if (ancestor) ancestor->removeEventFilter(this);
    }
    watched_.clear();
    // The window too: it may be put into another window.
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
        watched_.emplace_back(ancestor);
        // The rays are positioned within this window, so nothing above it can shift the toggle
        // relative to them.
        if (ancestor->isWindow()) break;
    }
}

bool HalloweenPumpkinToggle::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: moveRays(); break;
        case QEvent::ParentChange: placeRays(); break;
        default: break;
    }
    // Nothing is consumed here, so the ancestors still get their events.
    return QAbstractButton::eventFilter(watched, event);
}

void HalloweenPumpkinToggle::moveEvent(QMoveEvent* event) {
    QAbstractButton::moveEvent(event);
    moveRays();
}

void HalloweenPumpkinToggle::changeEvent(QEvent* event) {
    // The filters cover just the ancestors, so the toggle's own change of parent has to be caught
    // here.
    if (event->type() == QEvent::ParentChange) placeRays();
    QAbstractButton::changeEvent(event);
}

void HalloweenPumpkinToggle::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    // Runs after the base class because the rays copy the toggle's visibility, and it also picks
    // up a window that differs from the last one.
    placeRays();
}

void HalloweenPumpkinToggle::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    // As children of the window, the rays would otherwise stay visible after the toggle is hidden.
    if (rays_) rays_->hide();
}

void HalloweenPumpkinToggle::paintEvent(QPaintEvent*) {
    using namespace pumpkin_toggle;
    const Layout& layout = layoutFor(size_);
    const double p = progress();
    // Opacities need a value from 0 to 1, but the poses take the raw progress. At 1.08 the pumpkin
    // swings past its end pose while the colours stay fully on.
    const double on = std::clamp(p, 0.0, 1.0);
    const QRectF face = faceRect();
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    // The drop shadow, blurred once per size and scale.
    const QImage shadow = uic::pathShadow(capsuleIn(QRectF(QPointF(0, 0), layout.size)), 2.5, devicePixelRatioF());
    const qreal spread = uic::shadowMargin(2.5);
    painter.save();
    painter.setOpacity(0.25);
    // Grows the face by the blur's spread on all sides, so that the shadow image lands unscaled
    // around it. It comes before the clip, which would cut it off.
    painter.drawImage(QRectF(face.topLeft() - QPointF(spread, spread), layout.size + QSizeF(2 * spread, 2 * spread)), shadow);
    painter.restore();

    painter.save();
    // Cuts the backgrounds, pumpkins and captions to the capsule until the restore below.
    painter.setClipPath(capsuleIn(face));
    painter.translate(face.topLeft());
    const QRectF local(QPointF(0, 0), layout.size);
    // The off and on backgrounds are both painted and cross-faded by opacity.
    painter.setOpacity(1 - on);
    painter.fillRect(local, rgb(0, 0, 0, 0.4));
    painter.setOpacity(on);
    if (size_ == Size::regular) {
        QLinearGradient gradient(local.topLeft(), local.topRight());
        gradient.setColorAt(0, rgb(253, 215, 8));
        gradient.setColorAt(1, rgb(240, 115, 21));
        painter.fillRect(local, gradient);
        painter.fillRect(local, rgb(253, 215, 8, 0.2));
    } else {
        painter.fillRect(local, rgb(253, 215, 8));
    }
    // drawPumpkins and drawCaption multiply by the current opacity, so the background's fade must
    // be reset first.
    painter.setOpacity(1);
    // The overlay mode blends the first pair into the background as its shadow. Normal blending
    // has to return before the second pair and the captions.
    painter.setCompositionMode(QPainter::CompositionMode_Overlay);
    drawPumpkins(painter, mix(layout.offShadow, layout.onShadow, p), on);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    drawPumpkins(painter, mix(layout.offPumpkin, layout.onPumpkin, p), on);
    drawCaption(painter, pumpkin_toggle::text(Strings::halloweenToggleOff()), layout.offLabel, rgb(102, 62, 59), 1 - on);
    drawCaption(painter, pumpkin_toggle::text(Strings::halloweenToggleOn()), layout.onLabel, rgb(255, 136, 0), on);
    painter.restore();

    // Drawn after the restore, outside the clip, so the capsule's clip edge does not roughen the
    // stroke.
    drawBorder(painter, face, 2, rgb(241, 237, 242, 0.15), 1 - on);
    drawBorder(painter, face, layout.onBorder, rgb(255, 136, 0), on);
}

}  // namespace lumora::ui
