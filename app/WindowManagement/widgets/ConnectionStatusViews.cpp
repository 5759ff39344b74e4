/*
 * Shows how a connection attempt stands, as a pill or a failure banner, in a floating window.
 * QtConnectionStatusPanel builds new ConnectionStatusPanelContent on each setContent(), and that
 * content holds one of the two views. The pill measures itself from its text, so its size, spinner
 * place and text rectangle rest on the same inset constants. close() gives up the widget, after
 * which setContent() and a second close() do nothing.
 */
#include "WindowManagement/widgets/ConnectionStatusViews.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QtMath>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "UI/BannerMetrics.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/StatusViews.h"
#include "UIComponents/widgets/Materials.h"
#include "UIComponents/widgets/SystemFont.h"
#include "WindowManagement/widgets/Panels.h"
#include "WindowSystem/WindowLevels.h"
#include "UIComponents/widgets/QtManagedWindow.h"

namespace lumora::windowmanagement {

// MARK: Pill

ConnectionStatusPill::ConnectionStatusPill(const QString& message, QWidget* parent)
    : QWidget(parent), message_(message),
      spinner_(new ui::InsiderLoaderView(ui::qColor(ui::Color::Label::primary), 0.14, 1.0, this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(uicomponents::systemFont(12, QFont::Medium));
    spinner_->setAccessibleName({});
    setAccessibleName(message_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ConnectionStatusPill::setMessage(const QString& message) {
    // An unchanged message costs no layout or repaint. For a new one, updateGeometry() tells a
    // parent layout, while adjustSize() resizes a pill that no layout holds.
    if (message == message_) return;
    message_ = message;
    setAccessibleName(message_);
    updateGeometry();
    adjustSize();
    update();
}

QSize ConnectionStatusPill::sizeHint() const {
    const QFontMetrics metrics(font());
    // The exact advance, rounded up: a width rounded down elides the last letter.
    const int textWidth = qCeil(QFontMetricsF(font()).horizontalAdvance(message_));
    // The taller of spinner and text line sets the height: a 15-pixel line gives 6 * 2 + 15 = 27.
    // A text 100 wide gives a width of 10 * 2 + 12 + 6 + 100 = 138.
    const int content = std::max(kSpinnerSide, metrics.height());
    return {kHorizontalInset * 2 + kSpinnerSide + kSpacing + textWidth, kVerticalInset * 2 + content};
}

QRect ConnectionStatusPill::textRect() const {
    const int textX = kHorizontalInset + kSpinnerSide + kSpacing;
    // At 138 wide this leaves 138 - 28 - 10 = 100, just the text width that sizeHint() counted.
    // Change the two together, or text is elided at its natural size.
    return {textX, 0, width() - textX - kHorizontalInset, height()};
}

QString ConnectionStatusPill::shownText() const {
    return QFontMetricsF(font()).elidedText(message_, Qt::ElideRight, textRect().width());
}

void ConnectionStatusPill::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    spinner_->setGeometry(kHorizontalInset, (height() - kSpinnerSide) / 2, kSpinnerSide, kSpinnerSide);
}

void ConnectionStatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1-pixel border on pixel centres, so the widget's edge
    // does not cut it.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    uicomponents::fillMaterial(painter, capsule, uicomponents::Material::ultraThin);
    painter.setPen(QPen(ui::qColor(ui::Color::Fill::strong), 1));
    painter.drawPath(capsule);
    painter.setFont(font());
    painter.setPen(ui::qColor(ui::Color::Label::primary));
    painter.drawText(textRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownText());
}

// MARK: Content

ConnectionStatusPanelContent::ConnectionStatusPanelContent(const ConnectionStatusPresentation& presentation,
                                                           std::function<void()> onReconnect, QWidget* parent)
    : QWidget(parent), presentation_(presentation) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kInset, kInset, kInset, kInset);
    layout->setSpacing(0);
    if (presentation.kind == ConnectionStatusPresentation::Kind::failed) {
        auto* banner = new ui::ConnectionFailedBanner(ui::ConnectionFailedBanner::Presentation::compact, std::move(onReconnect));
        banner->setFixedWidth(kBannerWidth);
        shown_ = banner;
    } else {
        shown_ = new ConnectionStatusPill(QString::fromStdString(presentation.message));
    }
    layout->addWidget(shown_, 0, Qt::AlignCenter);
}

// MARK: Panel

QtConnectionStatusPanel::QtConnectionStatusPanel() {
    auto panel = overlaypanel::make(false, QRect(0, 0, 1, 1));
    widget_ = std::move(panel.widget);
    window_ = panel.window;
    panel.window->setLevel(windowsystem::windowlevel::floating);
    panel.window->setRole(windowsystem::WindowRole::notification);
}

QtConnectionStatusPanel::~QtConnectionStatusPanel() { close(); }

void QtConnectionStatusPanel::setContent(const ConnectionStatusPresentation& presentation, std::function<void()> onReconnect) {
    if (!widget_) return;
    auto* content = new ConnectionStatusPanelContent(presentation, std::move(onReconnect));
    overlaypanel::setContent(content, widget_.get());
    // The old content is deleted only from the event loop, since this call may come from its own
    // reconnect button's handler.
    if (content_) content_->deleteLater();
    content_ = content;
    // Without a compositor the clear corners would show black: the window cuts them.
    const bool failed = presentation.kind == ConnectionStatusPresentation::Kind::failed;
    // Read after the new content is in place. A pill gets half the height, a full capsule; a
    // banner gets its own radius plus the inset around it, but at most half the height.
    const double height = widget_->height();
    window_->setCornerRadius(failed ? std::min(height / 2, ui::bannerMetrics(ui::BannerStyle::compact).cornerRadius() +
                                                               ConnectionStatusPanelContent::kInset)
                                    : height / 2,
                             false);
}

void QtConnectionStatusPanel::show() {
    if (window_) window_->orderInBelowOthers();
}

void QtConnectionStatusPanel::close() {
    if (!widget_) return;
    window_->orderOut();
    widget_->close();
    // Deletion is deferred because close() may run inside an event of one of the panel's children.
    // Releasing leaves widget_ null, which marks the panel as closed for the destructor's call.
    widget_.release()->deleteLater();
    content_ = nullptr;
}

ConnectionStatusPanelFactory QtConnectionStatusPanel::factory() {
    return [] { return std::make_unique<QtConnectionStatusPanel>(); };
}

}  // namespace lumora::windowmanagement
