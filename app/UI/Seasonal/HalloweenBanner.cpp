/*
 * Builds a banner with a switch from stacked child widgets: glow, particles, text and toggle. The
 * shadow reaches past the banner's edges, so it is hosted by the parent of the banner or of its
 * anchor instead of being clipped inside. That is why moves, resizes, visibility and parent
 * changes are all relayed to it: hostShadow picks the parent, placeShadow the geometry, mask and
 * stacking, showShadow the visibility. The remaining geometry comes from the style's layout
 * through place. The reduce-motion setting is read again on paint and pushed to the layers when it
 * differs from the last one pushed.
 */
#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include "UI/Palette.h"
#include "UI/Seasonal/HalloweenBannerLayout.h"
#include "UI/Seasonal/HalloweenParticles.h"
#include "UI/Strings.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::ui {

namespace uic = uicomponents;

namespace {
// The shadow's blur and its fall: its host reaches this far past the banner.
constexpr QMargins shadowReach(30, 30, 30, 50);
}  // namespace

// The title and, large, the subtitle with its gear: one line each, with a
// soft dark shadow, read by screen readers as one element.
class HalloweenBannerText : public QWidget {
public:
    HalloweenBannerText(const HalloweenBannerLayout& layout, QWidget* parent) : QWidget(parent), layout_(layout) {
        title_ = QString::fromStdString(Strings::halloweenTitle().resolved());
        // Without a subtitle the string stays empty, which also shortens the accessible name and
        // ends each paint pass after the title.
        if (layout.hasSubtitle) subtitle_ = QString::fromStdString(Strings::halloweenBannerSubtitle().resolved());
        setAccessibleName(subtitle_.isEmpty() ? title_ : title_ + QStringLiteral(", ") + subtitle_);
        // Clicks on the text go through to the banner beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QFont titleFont() const {
        return uic::tracked(uic::systemFont(layout_.titleSize, layout_.titleWeight), layout_.titleTracking);
    }
    static QFont subtitleFont() { return uic::tracked(uic::systemFont(15, QFont::DemiBold), -0.43); }
    // The block's natural height: 20 for the title, 24 more for the subtitle row.
    int blockHeight() const { return layout_.hasSubtitle ? 44 : 20; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        // Centres the block: at a height of 76 with a subtitle, top is (76 - 44) / 2 = 16, the
        // title spans 16 to 36 and the subtitle row 36 to 60.
        const double top = (height() - blockHeight()) / 2.0;
        const QRectF titleRect(0, top, width(), 20);
        const QRectF subtitleRect(0, top + 20, width(), 24);
        // The shadow: black at 0.35, one point down.
        QColor shadow(0, 0, 0);
        shadow.setAlphaF(0.35F);
        // The shadow pass comes first so that the real text lands on top of it. Both share one
        // body, so they differ only in offset and colour.
        for (const bool isShadow : {true, false}) {
            const QPointF offset = isShadow ? QPointF(0, 1) : QPointF(0, 0);
            painter.setFont(titleFont());
            painter.setPen(isShadow ? shadow : qColor(Color::Label::primary));
            painter.drawText(titleRect.translated(offset), Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(title_, Qt::ElideRight, width()));
            // Ends this pass only; leaving the loop here would drop the visible title after its
            // shadow.
            if (subtitle_.isEmpty()) continue;
            painter.setFont(subtitleFont());
            const QColor secondary = isShadow ? shadow : qColor(Color::Label::secondary);
            painter.setPen(secondary);
            const double gear = 15;
            // Keeps 5 of gap and 15 of gear free, so a width of 200 leaves 180 for the text. The
            // clamp covers widgets narrower than 20.
            const int room = std::max(0, int(width() - 5 - gear));
            const QString line = painter.fontMetrics().elidedText(subtitle_, Qt::ElideRight, room);
            const double advance = painter.fontMetrics().horizontalAdvance(line);
            painter.drawText(subtitleRect.translated(offset), Qt::AlignLeft | Qt::AlignVCenter, line);
            // The gear follows the end of the elided line, not the widget's right edge.
            const QRectF square(subtitleRect.left() + advance + 5, subtitleRect.center().y() - gear / 2, gear, gear);
            uic::drawSymbol(painter, QStringLiteral("gearshape"), square.translated(offset), secondary);
        }
    }

private:
    // A reference, so the layout has to outlive the widget; the ones from layoutFor do.
    const HalloweenBannerLayout& layout_;
    QString title_;
    QString subtitle_;
};

// The layouts are function statics, so the references kept by the text widget and by the
// constructor's layer callbacks stay valid. A style other than nudge gets the settings layout.
const HalloweenBannerLayout& HalloweenBanner::layoutFor(ThemeBannerStyle style) {
    using Size = HalloweenPumpkinToggle::Size;
    static const HalloweenBannerLayout nudge{76, 38, 16, 16, 44, 16, QFont::DemiBold, -0.43, Size::regular, true};
    static const HalloweenBannerLayout settings{44, 16, 12, 8, 26, 14, QFont::Medium, 0, Size::compact, false};
    return style == ThemeBannerStyle::nudge ? nudge : settings;
}

HalloweenBanner::HalloweenBanner(ThemeBannerStyle style, bool isOn, std::function<void()> onToggle, QWidget* parent)
    : QWidget(parent), style_(style), isOn_(isOn), onToggle_(std::move(onToggle)) {
    const HalloweenBannerLayout& layout = layoutFor(style);
    setFixedHeight(layout.height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Back to front: the shadow, the glow in the rounded shape, the embers and bats.
    shadow_ = new uic::layers::LayerView<HalloweenBannerShadow>(
        HalloweenBannerShadow::make, [&layout](HalloweenBannerShadow& shadow) { shadow.update(layout.cornerRadius); },
        parent != nullptr ? parent : this);
    // The same margins by which placeShadow grows the geometry; the two have to agree.
    shadow_->setOverhang(shadowReach);
    glow_ = new uic::layers::LayerView<HalloweenBannerGlow>(
        HalloweenBannerGlow::make,
        [this, &layout](HalloweenBannerGlow& glow) {
            glow.layer()->model.masksToBounds = true;
            glow.layer()->model.cornerRadius = layout.cornerRadius;
            glow.update(reduceMotion());
        },
        this);
    particles_ = new uic::layers::LayerView<HalloweenBannerParticles>(
        HalloweenBannerParticles::make,
        [this, &layout](HalloweenBannerParticles& particles) {
            // Centres the bats slot vertically: a height of 44 and a bats size of 26 give 9.
            const double batsTop = (layout.height - layout.batsSize) / 2.0;
            particles.update({layout.cornerRadius, {double(layout.leadingPadding), batsTop}, double(layout.batsSize)},
                             reduceMotion());
        },
        this);
    // These layers are decoration: they carry no accessible name and let the mouse through.
    for (QWidget* back : {static_cast<QWidget*>(shadow_.data()), static_cast<QWidget*>(glow_), static_cast<QWidget*>(particles_)}) {
        back->setAccessibleName(QString());
        back->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    text_ = new HalloweenBannerText(layout, this);
    // The callback is looked up at the time of the toggle, so setOnToggle takes effect without
    // touching the switch, and an empty one is ignored. isOn_ does not change here; the new state
    // comes in through setOn.
    toggle_ = new HalloweenPumpkinToggle(layout.toggle, isOn, burstCount_, [this] {
        if (onToggle_) onToggle_();
    }, this);
    pushedReduceMotion_ = reduceMotion();
    // Comes last because place uses the glow, the particles, the text and the toggle.
    place();
}

// The parent deletes its children in turn: the shadow may be gone already.
HalloweenBanner::~HalloweenBanner() {
    if (shadowAnchor_ && shadowAnchor_ != this) shadowAnchor_->removeEventFilter(this);
    // A shadow hosted by another widget is not among the banner's children and would outlive it
    // without this. Deleting null does nothing.
    delete shadow_.data();
}

QWidget* HalloweenBanner::textBlock() const { return text_; }

uic::layers::LayerView<HalloweenBannerShadow>* HalloweenBanner::shadowView() const noexcept { return shadow_.data(); }

void HalloweenBanner::setOn(bool isOn) {
    if (isOn == isOn_) return;
    const bool wasOn = isOn_;
    isOn_ = isOn;
    // A burst belongs to a change from off to on with motion allowed. It is a growing count, so
    // turning on, off and on again gives two new values.
    if (isOn && !wasOn && !reduceMotion()) {
        ++burstCount_;
        toggle_->setBurstCount(burstCount_);
    }
    toggle_->setOn(isOn);
}

void HalloweenBanner::setOnToggle(std::function<void()> onToggle) { onToggle_ = std::move(onToggle); }

// Looked up from this widget, so the answer can change when the banner gets another parent.
bool HalloweenBanner::reduceMotion() const { return uic::environmentValue<uic::ReduceMotionKey>(this); }

void HalloweenBanner::refresh() {
    // Recorded on each push, so the next paint finds equal values and does not refresh again.
    pushedReduceMotion_ = reduceMotion();
    if (shadow_) shadow_->refresh();
    glow_->refresh();
    particles_->refresh();
}

QSize HalloweenBanner::sizeHint() const { return QSize(386, layoutFor(style_).height); }

// The narrowest row, in which the text gets nothing: with this width, place computes faceLeft - 8
// - textLeft = 0. The two 8s are the gaps on either side of the text.
QSize HalloweenBanner::minimumSizeHint() const {
    const HalloweenBannerLayout& layout = layoutFor(style_);
    return QSize(layout.leadingPadding + layout.batsSize + 8 + 8 + int(toggle_->faceRect().width()) + layout.trailingPadding,
                 layout.height);
}

void HalloweenBanner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void HalloweenBanner::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The shadow is positioned in its host's coordinates and does not travel with the banner.
    placeShadow();
}

// The banner's own show and hide, and its anchor's, show or hide the shadow;
// with the host's it shows and hides by itself.
bool HalloweenBanner::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ShowToParent:
        case QEvent::HideToParent: showShadow(); break;
        default: break;
    }
    return QWidget::event(event);
}

bool HalloweenBanner::eventFilter(QObject* watched, QEvent* event) {
    // When a widget around the banner moves, the banner gets no move event of its own, so its
    // anchor is watched instead. The banner's own events already arrive through the overrides
    // above.
    if (watched == shadowAnchor_ && watched != this) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize: placeShadow(); break;
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ShowToParent:
            case QEvent::HideToParent: showShadow(); break;
            // A new parent for the anchor means a new host for the shadow.
            case QEvent::ParentChange: hostShadow(); break;
            default: break;
        }
    }
    // The events are only observed; the base class's answer lets them carry on to the anchor.
    return QWidget::eventFilter(watched, event);
}

void HalloweenBanner::setShadowAnchor(QWidget* anchor) {
    // The old filter goes first, so a replaced anchor stops driving the shadow. A null anchor puts
    // the banner back in that role.
    if (shadowAnchor_ && shadowAnchor_ != this) shadowAnchor_->removeEventFilter(this);
    shadowAnchor_ = anchor;
    if (anchor != nullptr && anchor != this) anchor->installEventFilter(this);
    hostShadow();
}

// The host is the parent of the anchor, or of the banner when no anchor is set. Where that parent
// is missing, the banner holds the shadow itself.
QWidget* HalloweenBanner::shadowHost() const {
    const QWidget* anchor = shadowAnchor_ ? shadowAnchor_.data() : this;
    return anchor->parentWidget() != nullptr ? anchor->parentWidget() : const_cast<HalloweenBanner*>(this);
}

void HalloweenBanner::hostShadow() {
    if (!shadow_) return;
    QWidget* host = shadowHost();
    // setParent hides a widget and its geometry counts from the new parent, so placeShadow and
    // showShadow run after it. An unchanged host skips the call and the hiding that comes with it.
    if (shadow_->parentWidget() != host) shadow_->setParent(host);
    placeShadow();
    showShadow();
}

void HalloweenBanner::showShadow() {
    if (!shadow_ || shadow_->parentWidget() == this) return;
    // isVisibleTo asks whether the banner would show if the host did, so a host that is hidden for
    // now does not leave the shadow explicitly hidden.
    shadow_->setVisible(isVisibleTo(shadow_->parentWidget()));
}

void HalloweenBanner::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // The shadow moves along to the new parent (or back into the banner).
        hostShadow();
        // A new parent may carry another reduce-motion setting.
        refresh();
    }
    QWidget::changeEvent(event);
}

// Draws nothing itself; the children do. A repaint serves as the moment to notice a changed
// reduce-motion setting.
void HalloweenBanner::paintEvent(QPaintEvent*) {
    if (reduceMotion() != pushedReduceMotion_) refresh();
}

// The shadow's host spans the banner grown by the blur's reach (more below,
// where it falls), under the banner, and paints nothing inside the rounded
// shape, whose edge the glow draws; the corners outside it show what lies behind.
void HalloweenBanner::placeShadow() {
    if (!shadow_) return;
    QWidget* host = shadow_->parentWidget();
    const bool inBanner = host == this;
    // mapTo needs the host to be an ancestor, which may not hold while parents are changing;
    // hostShadow places the shadow again once it has set the new host.
    if (!inBanner && !host->isAncestorOf(this)) return;  // between hosts
    const QRect own = inBanner ? rect() : QRect(mapTo(host, QPoint(0, 0)), size());
    // A 300 by 76 banner at (20, 100) gives an area at (-10, 70) of 360 by 156.
    const QRect area = own.marginsAdded(shadowReach);
    shadow_->setGeometry(area);
    // Limited to half of each side, so a radius of 38 on a banner 60 high becomes 30.
    const double radius = std::min({layoutFor(style_).cornerRadius, own.width() / 2.0, own.height() / 2.0});
    QPainterPath shape;
    // Moves the banner's rectangle into the shadow's own coordinates, where it starts at (30, 30);
    // the mask is taken in those.
    shape.addRoundedRect(QRectF(own.translated(-area.topLeft())), radius, radius);
    shadow_->setMask(QRegion(QRect(QPoint(0, 0), area.size())) - QRegion(shape.toFillPolygon().toPolygon()));
    // stackUnder works between siblings, so the anchor is used only if it is a child of the host.
    if (!inBanner) shadow_->stackUnder(shadowAnchor_ && shadowAnchor_->parentWidget() == host ? shadowAnchor_.data() : this);
}

// The row: the bats slot, the text block taking the rest, the switch with
// its face's trailing edge at the trailing padding; the glow and particles fill
// the banner.
void HalloweenBanner::place() {
    const HalloweenBannerLayout& layout = layoutFor(style_);
    const QRect bounds = rect();
    placeShadow();
    glow_->setGeometry(bounds);
    particles_->setGeometry(bounds);
    const QRectF face = toggle_->faceRect();
    const QSize toggleSize = toggle_->sizeHint();
    const int faceLeft = width() - layout.trailingPadding - int(face.width());
    // The face may sit inside a larger toggle widget, so its offset is subtracted to put the face,
    // not the widget, at faceLeft. With a width of 386, trailing padding of 16 and a face 60 wide
    // at offset 10, faceLeft is 310 and the widget starts at 300.
    toggle_->setGeometry(QRect(QPoint(faceLeft - int(face.left()), int((layout.height - face.height()) / 2 - face.top())),
                               toggleSize));
    const int textLeft = layout.leadingPadding + layout.batsSize + 8;
    // Leaves a gap of 8 before the face and drops to zero width when the banner is too narrow.
    text_->setGeometry(QRect(textLeft, 0, std::max(0, faceLeft - 8 - textLeft), layout.height));
    // The toggle comes to the front, then the rays, if there are any, are raised after it.
    toggle_->raise();
    if (toggle_->raysView() != nullptr) toggle_->raysView()->raise();
}

}  // namespace lumora::ui
