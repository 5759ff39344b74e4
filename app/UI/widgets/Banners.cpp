/*
 * Lays out and paints a notice strip, along with the buttons and the backdrop that go with it. One
 * routine, layoutFor, turns a width into clamped text lines, child rectangles and a height. Height
 * queries, child placement, painting and the shown-lines getters all call it anew, so they agree
 * without a cached layout that could go stale. The buttons measure and draw their own titles and
 * pass clicks to a stored callback, which may be empty.
 */
#include "UI/widgets/Banners.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "UI/Strings.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/ImageAssets.h"
#include "UIComponents/widgets/ClampedText.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/Materials.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::ui {

namespace uic = uicomponents;

namespace banners {

// Measuring and painting both take their font from here; if they differed, lines broken for one
// font would not fit when drawn in the other.
QFont bannerFont(const BannerMetrics& metrics) {
    return uic::tracked(uic::systemFont(metrics.fontSize, QFont::DemiBold), metrics.tracking);
}

QString text(const core::LocalizedText& text) { return QString::fromStdString(text.resolved()); }

// Null or hidden views count as 0 by 0, which layoutFor reads as absent through isEmpty. A fixed
// 24 by 24 widget without a hint goes from (-1, -1) to (24, 24) by way of its minimum size.
// isHidden is used rather than visibility because a shown child of a still unshown banner must
// already be measured.
QSize hint(const QWidget* widget) {
    if (widget == nullptr || widget->isHidden()) return QSize(0, 0);
    return widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize()).expandedTo(QSize(0, 0));
}

}  // namespace banners

// Rectangles are in the banner's own coordinates. `leading` and `trailing` stay empty when there
// is no view to place, and `message` is unset when there is nothing to draw for it.
struct Banner::Layout {
    uic::ClampedText headline;
    std::optional<uic::ClampedText> message;
    QRectF leading, text, trailing;
    int height = 0;
};

Banner::Banner(core::LocalizedText headline, std::optional<core::LocalizedText> message, BannerStyle style, QWidget* leading,
               QWidget* trailing, QWidget* parent)
    : QWidget(parent), headline_(std::move(headline)), message_(std::move(message)), style_(style), leading_(leading), trailing_(trailing) {
    for (QWidget* child : {leading_, trailing_}) {
        if (child != nullptr) {
            // setParent hides a widget, so show() has to follow; otherwise hint() would give it no
            // room.
            child->setParent(this);
            child->show();
        }
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void Banner::setTexts(core::LocalizedText headline, std::optional<core::LocalizedText> message) {
    headline_ = std::move(headline);
    message_ = std::move(message);
    // The new texts must be stored before this point, since the parent layout may then ask for a
    // new height.
    updateGeometry();
    // The children are centred on a height that depends on the text, and no resize event comes if
    // the widget keeps its size. The handler ignores its argument, so null is fine here.
    resizeEvent(nullptr);
    update();
}

Banner::Layout Banner::layoutFor(int width) const {
    const BannerMetrics metrics = bannerMetrics(style_);
    const QFont font = banners::bannerFont(metrics);
    Layout layout;
    const QSize leading = banners::hint(leading_);
    const QSize trailing = banners::hint(trailing_);
    const qreal contentWidth = width - 2 * metrics.horizontalPadding;
    qreal textWidth = contentWidth;
    // The gap beside a view is taken off only together with the view, so a banner without one
    // gives its text the full content width.
    if (!leading.isEmpty()) textWidth -= leading.width() + metrics.leadingSpacing;
    if (!trailing.isEmpty()) textWidth -= trailing.width() + metrics.spacing;
    // A very narrow banner would otherwise hand a zero or negative width to the text clamping.
    textWidth = std::max<qreal>(1, textWidth);
    layout.headline = uic::clampText(banners::text(headline_), font, textWidth, 2);
    qreal textHeight = layout.headline.height();
    if (message_) {
        layout.message = uic::clampText(banners::text(*message_), font, textWidth, 2);
        if (!layout.message->lines.isEmpty()) {
            textHeight += metrics.textSpacing + layout.message->height();
        } else {
            // Dropping it also keeps textSpacing out of the height, so the headline stays centred
            // alone.
            layout.message.reset();  // an empty message leaves no line
        }
    }
    const qreal contentHeight = std::max({textHeight, qreal(leading.height()), qreal(trailing.height())});
    // The tallest of text, leading and trailing decides the height before padding. std::clamp
    // needs minHeight to be no greater than maxHeight.
    layout.height = qRound(std::clamp(contentHeight + 2 * metrics.verticalPadding, metrics.minHeight, metrics.maxHeight));
    // All three parts are centred on this line: at a height of 60 it is 30, and a leading view 24
    // high runs from 18 to 42.
    const qreal middle = layout.height / 2.0;
    qreal x = metrics.horizontalPadding;
    if (!leading.isEmpty()) {
        layout.leading = QRectF(x, middle - leading.height() / 2.0, leading.width(), leading.height());
        x += leading.width() + metrics.leadingSpacing;
    }
    layout.text = QRectF(x, middle - textHeight / 2.0, textWidth, textHeight);
    if (!trailing.isEmpty()) {
        // Placed from the right edge rather than from the end of the text, so it stays put however
        // short the lines are.
        layout.trailing = QRectF(width - metrics.horizontalPadding - trailing.width(), middle - trailing.height() / 2.0,
                                 trailing.width(), trailing.height());
    }
    return layout;
}

int Banner::heightForWidth(int width) const { return layoutFor(width).height; }

QStringList Banner::shownHeadline() const { return layoutFor(width()).headline.lines; }

QStringList Banner::shownMessage() const {
    const Layout layout = layoutFor(width());
    return layout.message ? layout.message->lines : QStringList();
}

// Asks for at least 360 px but follows a wider banner: at 200 px it hints 360, at 500 px it hints
// 500, with the height worked out for that same width.
QSize Banner::sizeHint() const {
    const int width = std::max(this->width(), 360);
    return QSize(width, heightForWidth(width));
}

QSize Banner::minimumSizeHint() const { return QSize(0, qRound(bannerMetrics(style_).minHeight)); }

QPainterPath Banner::shape() const {
    return uic::roundedRectangle(QRectF(rect()), bannerMetrics(style_).cornerRadius());
}

// A view that is hidden or has an empty hint is handed an empty rectangle.
void Banner::resizeEvent(QResizeEvent*) {
    const Layout layout = layoutFor(width());
    if (leading_ != nullptr) leading_->setGeometry(layout.leading.toRect());
    if (trailing_ != nullptr) trailing_->setGeometry(layout.trailing.toRect());
}

// Qt offers an ignored press to the parent widget. With a corner radius of 25, a press at (1, 1)
// is about 34 px from the corner's centre and so falls outside.
void Banner::mousePressEvent(QMouseEvent* event) {
    // The hit shape is S: outside it the press is for what lies below.
    event->setAccepted(shape().contains(event->position()));
}

void Banner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath s = shape();
    if (style_ == BannerStyle::standard) {
        uic::fillMaterial(painter, s, uic::Material::contentBackground);
        painter.fillPath(s, QColor(255, 255, 255, qRound(0.05 * 255)));
    } else {
        painter.fillPath(s, qColor(Color::Background::elevated));
        QColor stroke(0xE0, 0xDB, 0xF5);
        stroke.setAlphaF(0.08F);
        QPen pen(stroke, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        // Moving the path in by half the pen width keeps the whole 1 px line inside the widget,
        // and taking the same 0.5 off the radius keeps it parallel to the outer edge.
        painter.drawPath(uic::roundedRectangle(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), bannerMetrics(style_).cornerRadius() - 0.5));
    }
    const BannerMetrics metrics = bannerMetrics(style_);
    const Layout layout = layoutFor(width());
    const QFont font = banners::bannerFont(metrics);
    painter.setPen(qColor(Color::Label::primary));
    uic::drawClampedText(painter, layout.headline, font, layout.text.topLeft());
    if (layout.message) {
        painter.setPen(qColor(Color::Label::secondary));
        // This offset repeats the sum layoutFor uses for the text height; change both together.
        uic::drawClampedText(painter, *layout.message, font,
                             layout.text.topLeft() + QPointF(0, layout.headline.height() + metrics.textSpacing));
    }
}

BannerActionButton::BannerActionButton(core::LocalizedText title, std::function<void()> action, QWidget* parent)
    : BannerActionButton(std::move(title), std::move(action), qColor(Color::Background::base), std::nullopt, parent) {}

BannerActionButton::BannerActionButton(core::LocalizedText title, std::function<void()> action, QColor textColor,
                                       std::optional<int> height, QWidget* parent)
    : ShapedButton(parent),
      title_(std::move(title)),
      action_(std::move(action)),
      textColor_(textColor),
      height_(height) {
    setFont(uic::systemFont(16, QFont::DemiBold));
    // The check matters because calling an empty std::function throws.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

// Adds 16 px at each side and 8 px above and below: a title 50.3 px wide gives 83. A fixed height
// replaces the text height and its padding altogether.
QSize BannerActionButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(qCeil(metrics.horizontalAdvance(banners::text(title_)) + 32),
                 height_ ? *height_ : qCeil(metrics.height() + 16));
}

QPainterPath BannerActionButton::hitShape() const { return uic::capsule(QRectF(rect())); }

void BannerActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(hitShape(), qColor(Color::Label::primary));
    painter.setPen(textColor_);
    painter.setFont(font());
    painter.drawText(QRectF(rect()), Qt::AlignCenter, banners::text(title_));
}

BlurButton* bannerDismissButton(bool isShown, std::function<void()> action, QWidget* parent) {
    if (!isShown) return nullptr;
    auto* button = new BlurButton(parent);
    button->setLabelSymbol(QStringLiteral("xmark"), QSizeF(20, 20), 9);
    button->setLabelColor(qColor(Color::Label::secondary));
    button->setAccessibleName(QString::fromStdString(Strings::bannerDismiss().resolved()));
    // The label has to be set first, since the hint comes from it: the 20 px frame plus 6 px of
    // padding on each side makes 32 by 32.
    button->resize(button->sizeHint());
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
        if (action) action();
    });
    return button;
}

// AlignCenter keeps the content at its own size instead of stretching it over the cell. Null
// content leaves just the empty backdrop.
DefaultBackground::DefaultBackground(QWidget* content, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content != nullptr) layout->addWidget(content, 0, 0, Qt::AlignCenter);
}

}  // namespace lumora::ui
