#include <QAccessible>
#include <QEvent>
#include <QPainter>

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

// The title and, large, the subtitle with its gear: one line each, with a
// soft dark shadow, read by screen readers as one element.
class HalloweenBannerText : public QWidget {
public:
    HalloweenBannerText(const HalloweenBannerLayout& layout, QWidget* parent) : QWidget(parent), layout_(layout) {
        title_ = QString::fromStdString(Strings::halloweenTitle().resolved());
        if (layout.hasSubtitle) subtitle_ = QString::fromStdString(Strings::halloweenBannerSubtitle().resolved());
        setAccessibleName(subtitle_.isEmpty() ? title_ : title_ + QStringLiteral(", ") + subtitle_);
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
        const double top = (height() - blockHeight()) / 2.0;
        const QRectF titleRect(0, top, width(), 20);
        const QRectF subtitleRect(0, top + 20, width(), 24);
        // The shadow: black at 0.35, one point down.
        QColor shadow(0, 0, 0);
        shadow.setAlphaF(0.35F);
        for (const bool isShadow : {true, false}) {
            const QPointF offset = isShadow ? QPointF(0, 1) : QPointF(0, 0);
            painter.setFont(titleFont());
            painter.setPen(isShadow ? shadow : qColor(Color::Label::primary));
            painter.drawText(titleRect.translated(offset), Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(title_, Qt::ElideRight, width()));
            if (subtitle_.isEmpty()) continue;
            painter.setFont(subtitleFont());
            const QColor secondary = isShadow ? shadow : qColor(Color::Label::secondary);
            painter.setPen(secondary);
            const double gear = 15;
            const int room = std::max(0, int(width() - 5 - gear));
            const QString line = painter.fontMetrics().elidedText(subtitle_, Qt::ElideRight, room);
            const double advance = painter.fontMetrics().horizontalAdvance(line);
            painter.drawText(subtitleRect.translated(offset), Qt::AlignLeft | Qt::AlignVCenter, line);
            const QRectF square(subtitleRect.left() + advance + 5, subtitleRect.center().y() - gear / 2, gear, gear);
            uic::drawSymbol(painter, QStringLiteral("gearshape"), square.translated(offset), secondary);
        }
    }

private:
    const HalloweenBannerLayout& layout_;
    QString title_;
    QString subtitle_;
};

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
        HalloweenBannerShadow::make, [&layout](HalloweenBannerShadow& shadow) { shadow.update(layout.cornerRadius); }, this);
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
            const double batsTop = (layout.height - layout.batsSize) / 2.0;
            particles.update({layout.cornerRadius, {double(layout.leadingPadding), batsTop}, double(layout.batsSize)},
                             reduceMotion());
        },
        this);
    for (QWidget* back : {static_cast<QWidget*>(shadow_), static_cast<QWidget*>(glow_), static_cast<QWidget*>(particles_)}) {
        back->setAccessibleName(QString());
        back->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    text_ = new HalloweenBannerText(layout, this);
    toggle_ = new HalloweenPumpkinToggle(layout.toggle, isOn, burstCount_, [this] {
        if (onToggle_) onToggle_();
    }, this);
    pushedReduceMotion_ = reduceMotion();
    place();
}

HalloweenBanner::~HalloweenBanner() = default;

QWidget* HalloweenBanner::textBlock() const { return text_; }

void HalloweenBanner::setOn(bool isOn) {
    if (isOn == isOn_) return;
    const bool wasOn = isOn_;
    isOn_ = isOn;
    if (isOn && !wasOn && !reduceMotion()) {
        ++burstCount_;
        toggle_->setBurstCount(burstCount_);
    }
    toggle_->setOn(isOn);
}

void HalloweenBanner::setOnToggle(std::function<void()> onToggle) { onToggle_ = std::move(onToggle); }

bool HalloweenBanner::reduceMotion() const { return uic::environmentValue<uic::ReduceMotionKey>(this); }

void HalloweenBanner::refresh() {
    pushedReduceMotion_ = reduceMotion();
    shadow_->refresh();
    glow_->refresh();
    particles_->refresh();
}

QSize HalloweenBanner::sizeHint() const { return QSize(386, layoutFor(style_).height); }

QSize HalloweenBanner::minimumSizeHint() const {
    const HalloweenBannerLayout& layout = layoutFor(style_);
    return QSize(layout.leadingPadding + layout.batsSize + 8 + 8 + int(toggle_->faceRect().width()) + layout.trailingPadding,
                 layout.height);
}

void HalloweenBanner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void HalloweenBanner::changeEvent(QEvent* event) {
    // A new parent may carry another reduce-motion setting.
    if (event->type() == QEvent::ParentChange) refresh();
    QWidget::changeEvent(event);
}

void HalloweenBanner::paintEvent(QPaintEvent*) {
    if (reduceMotion() != pushedReduceMotion_) refresh();
}

// The row: the bats slot, the text block taking the rest, the switch with
// its face's trailing edge at the trailing padding; the backs fill the banner.
void HalloweenBanner::place() {
    const HalloweenBannerLayout& layout = layoutFor(style_);
    const QRect bounds = rect();
    shadow_->setGeometry(bounds);
    glow_->setGeometry(bounds);
    particles_->setGeometry(bounds);
    const QRectF face = toggle_->faceRect();
    const QSize toggleSize = toggle_->sizeHint();
    const int faceLeft = width() - layout.trailingPadding - int(face.width());
    toggle_->setGeometry(QRect(QPoint(faceLeft - int(face.left()), int((layout.height - face.height()) / 2 - face.top())),
                               toggleSize));
    const int textLeft = layout.leadingPadding + layout.batsSize + 8;
    text_->setGeometry(QRect(textLeft, 0, std::max(0, faceLeft - 8 - textLeft), layout.height));
    toggle_->raise();
    if (toggle_->raysView() != nullptr) toggle_->raysView()->raise();
}

}  // namespace lumora::ui
