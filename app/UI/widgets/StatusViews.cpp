/*
 * Draws the status widgets: a turning loader, a connection line, banners, a toast and a
 * confirmation alert. The loader repaints on a shared ticker while it is shown and takes its phase
 * from the clock; the connection line places one beside its text and caches a blurred shadow. The
 * banners hand their buttons to Banner and keep a pointer to them. The toast follows its schedule,
 * whose callbacks set the text and drive the fade. The alert mirrors a binding: presentedChanged
 * opens or closes the message box, and finish reports the user's choice exactly once.
 */
#include "UI/widgets/StatusViews.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>

#include <cmath>

#include "ConcurrencyKit/Executor.h"
#include "UI/Kit/LoaderArcs.h"
#include "UI/KitStrings.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/AnimationDriver.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/ImageBlur.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::ui {

namespace uic = uicomponents;

namespace status_views {

QString resolved(const core::LocalizedText& text) { return QString::fromStdString(text.resolved()); }

}  // namespace status_views

// --- Loader -------------------------------------------------------------------

InsiderLoaderView::InsiderLoaderView(QColor color, double lineWidthRatio, double duration, QWidget* parent)
    : QWidget(parent), color_(color), lineWidthRatio_(lineWidthRatio), duration_(duration),
      timeSource_([] { return std::chrono::system_clock::now(); }) {
    setAttribute(Qt::WA_TranslucentBackground);
}

InsiderLoaderView::~InsiderLoaderView() {
    // The ticker's callback holds `this`, so a subscription must not outlive the view.
    if (token_) uic::FrameTicker::shared().unsubscribe(*token_);
}

void InsiderLoaderView::setColor(QColor color) {
    color_ = color;
    update();
}

// Taken from the clock and not counted in frames: a late or missed tick does not slow the turn,
// and after hiding the loader goes on where the time says.
double InsiderLoaderView::phase() const { return loaderPhase(secondsSinceReferenceDate(timeSource_()), duration_); }

void InsiderLoaderView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show event can come again without a hide between; the test keeps one subscription only.
    if (!token_) {
        token_ = uic::FrameTicker::shared().subscribe(uic::FrameTicker::frameInterval, [this](auto) { update(); });
    }
}

void InsiderLoaderView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (token_) uic::FrameTicker::shared().unsubscribe(*token_);
    // Emptied so that the next show subscribes again and the destructor does not unsubscribe a
    // second time.
    token_.reset();
}

void InsiderLoaderView::paintEvent(QPaintEvent*) {
    const LoaderFrame frame = loaderFrame(width(), height(), lineWidthRatio_);
    // A view with no room has nothing to draw.
    if (frame.side <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color_, frame.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const QRectF square(frame.x, frame.y, frame.side, frame.side);
    const QPointF centre = square.center();
    // The stroke is centred on the inscribed circle's outline.
    const QRectF outline = square;
    const LoaderArcs arcs = loaderArcs(phase());
    // Start and end are fractions of a full turn. With start 0.25 and end 0.5 the path begins at
    // -90 degrees, the lowest point, and sweeps -90 degrees to the leftmost one, which is
    // clockwise on screen. The rotation then turns the arc about the centre.
    for (const auto& arc : {arcs.first, arcs.second}) {
        if (!arc) continue;
        const double start = std::clamp(arc->start, 0.0, 1.0);
        const double end = std::clamp(arc->end, 0.0, 1.0);
        // Each arc has its own rotation; without the restore below, the second would be turned by
        // the first one's as well.
        painter.save();
        painter.translate(centre);
        painter.rotate(arc->rotationDegrees);  // clockwise on screen
        painter.translate(-centre);
        QPainterPath path;
        // From the rightmost point clockwise on screen: Qt's angles run the other way.
        path.arcMoveTo(outline, -start * 360.0);
        path.arcTo(outline, -start * 360.0, -(end - start) * 360.0);
        if (end - start < 1e-6) {
            // A dot: what a zero-length stroke with round caps leaves.
            const QPointF at = path.currentPosition();
            painter.setPen(Qt::NoPen);
            painter.setBrush(color_);
            painter.drawEllipse(at, frame.strokeWidth / 2, frame.strokeWidth / 2);
            // The pen and brush are put back for a stroke, the state in which the other branch
            // draws.
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
        } else {
            painter.drawPath(path);
        }
        painter.restore();
    }
}

// --- Status line --------------------------------------------------------------

ConnectionStatusView::ConnectionStatusView(std::string message, QColor color, QWidget* parent)
    : QWidget(parent), message_(QString::fromStdString(message)), color_(color),
      loader_(new InsiderLoaderView(color, 0.125, 3.125, this)) {
    setFont(uic::tracked(uic::systemFont(17, QFont::Bold), -0.23));
    setAttribute(Qt::WA_TranslucentBackground);
}

// Side margins of 20, the loader's 18, a gap of 10 and the text, rounded up so that its last
// letter fits. A text 100.3 wide and 20.4 high gives 20 + 18 + 10 + 101 + 20 = 169 by 21 + 22 =
// 43.
QSize ConnectionStatusView::sizeHint() const {
    const QFontMetricsF metrics(font());
    const int text = static_cast<int>(std::ceil(metrics.horizontalAdvance(message_)));
    // Room for the shadow (radius 10, 1 px down) on every side.
    return {20 + 18 + 10 + text + 20, std::max(18, static_cast<int>(std::ceil(metrics.height()))) + 22};
}

// Centres the loader, gap and text as one group and returns the text's part, 28 to the right of
// the group's start. In a view of 169 x 43 with a text of 101 x 21, the group is 129 wide and
// starts at 20, so the text lies at (48, 11). resizeEvent works back from this rectangle, so the
// 28 has to agree in both.
QRect ConnectionStatusView::textRect() const {
    const QFontMetricsF metrics(font());
    const int textWidth = static_cast<int>(std::ceil(metrics.horizontalAdvance(message_)));
    const int lineHeight = std::max(18, static_cast<int>(std::ceil(metrics.height())));
    const int total = 18 + 10 + textWidth;
    const int x = (width() - total) / 2;
    const int y = (height() - lineHeight) / 2;
    return {x + 28, y, textWidth, lineHeight};
}

void ConnectionStatusView::resizeEvent(QResizeEvent*) {
    const QRect text = textRect();
    loader_->setGeometry(text.x() - 28, text.y() + (text.height() - 18) / 2, 18, 18);
    // The shadow is drawn from the text's and the loader's places, so it is dropped here and built
    // again at the next paint.
    shadow_ = QImage();
}

void ConnectionStatusView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRect text = textRect();
    // The stack's shadow: black at 43 %, radius 10, 1 px down, under the text and the loader's ring.
    if (shadow_.size() != size()) {
        QImage shape(size(), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        QPainter shadow(&shape);
        shadow.setRenderHint(QPainter::Antialiasing);
        shadow.setFont(font());
        shadow.setPen(QColor(0, 0, 0, 110));
        shadow.drawText(text.translated(0, 1), Qt::AlignVCenter | Qt::AlignLeft, message_);
        shadow.setPen(QPen(QColor(0, 0, 0, 110), 2.25));
        // The ring is inset by 1.1 and moved 1 px down, like the text: top 1.1 + 1 = 2.1, bottom
        // -1.1 + 1 = -0.1. The pen of 2.25 is the loader's ratio of 0.125 times its side of 18.
        shadow.drawEllipse(QRectF(loader_->geometry()).adjusted(1.1, 2.1, -1.1, -0.1));
        // Painting on the image has to end before the blur reads it.
        shadow.end();
        shadow_ = uic::blurred(shape, 10.0 / 3);
    }
    painter.drawImage(QPointF(0, 0), shadow_);
    painter.setFont(font());
    painter.setPen(color_);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, message_);
}

// --- Connection-failed banner -------------------------------------------------------

namespace status_views {

// The compact banner's warning sign: a 20 px symbol in a 36 x 36 frame.
class WarningSymbol : public QWidget {
public:
    WarningSymbol() {
        setFixedSize(36, 36);
        setAccessibleName(QString());
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // (36 - 20) / 2 = 8 centres the symbol in the frame.
        uic::drawSymbol(painter, QStringLiteral("exclamationmark.triangle.fill"), QRectF(8, 8, 20, 20),
                        qColor(Color::Label::primary));
    }
};

}  // namespace status_views

// Builds the child widgets and delegates, because the retry button is needed twice: Banner places
// it, and `retry_` keeps it. Only the compact form has a leading symbol; the other passes null.
// The casts give both branches one type, as the conditional operator requires.
ConnectionFailedBanner::ConnectionFailedBanner(Presentation presentation, std::function<void()> onReconnect, QWidget* parent)
    : ConnectionFailedBanner(
          presentation, presentation == Presentation::compact ? new status_views::WarningSymbol : nullptr,
          presentation == Presentation::compact
              ? static_cast<QWidget*>(new PillRetryButton(KitStrings::connectionFailedRetry(), onReconnect))
              : static_cast<QWidget*>(new BannerActionButton(KitStrings::connectionFailedRetry(), onReconnect)),
          parent) {}

ConnectionFailedBanner::ConnectionFailedBanner(Presentation presentation, QWidget* leading, QWidget* retry, QWidget* parent)
    : Banner(KitStrings::connectionFailedTitle(), KitStrings::connectionErrorMessage(),
             presentation == Presentation::compact ? BannerStyle::compact : BannerStyle::standard, leading, retry, parent),
      presentation_(presentation), retry_(retry) {}

PillRetryButton::PillRetryButton(core::LocalizedText title, std::function<void()> action, QWidget* parent)
    : BannerActionButton(std::move(title), std::move(action), qColor(Color::Background::deep), 36, parent) {}

// --- Microphone banner --------------------------------------------------------------

SystemSettingRouterKey::Value SystemSettingRouterKey::defaultValue() {
    // One router for the whole process, made at the first call and shared by all callers.
    static const auto router = std::make_shared<SystemSettingRouter>();
    return router;
}

// The button gets no action of its own, since the delegated constructor connects its click.
MicrophoneUnavailableBanner::MicrophoneUnavailableBanner(QWidget* parent)
    : MicrophoneUnavailableBanner(new BannerActionButton(KitStrings::micPermissionAction(), nullptr), parent) {}

MicrophoneUnavailableBanner::MicrophoneUnavailableBanner(QWidget* action, QWidget* parent)
    : Banner(KitStrings::micPermissionHeadline(), std::nullopt, BannerStyle::standard, nullptr, action, parent), action_(action) {
    // The cast is not checked: the widget passed as `action` must be a QAbstractButton. The router
    // is looked up at the click and not here, so one set in the environment after construction is
    // used; with a null router the click does nothing.
    connect(static_cast<QAbstractButton*>(action), &QAbstractButton::clicked, this, [this] {
        const auto router = uic::environmentValue<SystemSettingRouterKey>(this);
        if (router) router->open(SystemSettingPane::microphone);
    });
}

// --- Toast --------------------------------------------------------------------------

namespace status_views {

// The toast's role for assistive technology: an alert, not a plain pane.
QAccessibleInterface* toastAccessibility(const QString&, QObject* object) {
    auto* toast = dynamic_cast<ToastOverlay*>(object);
    return toast ? new QAccessibleWidget(toast, QAccessible::AlertMessage) : nullptr;
}

}  // namespace status_views

struct ToastOverlay::Driver {
    explicit Driver(QWidget* view) : animation(view) {}
    uic::AnimationDriver animation;
};

ToastOverlay::ToastOverlay(QWidget* host, uic::Binding<ToastSchedule::Message> message, ToastSchedule::Options options)
    : QWidget(host), host_(host),
      schedule_(std::move(message),
                {[this](const ToastSchedule::Message& text) {
                     // Compared before `text_` is overwritten. Only a new, non-empty message is
                     // announced; the same text again, or none, stays silent.
                     const bool announce = text.has_value() && text != text_;
                     text_ = text;
                     setAccessibleName(text_ ? QString::fromStdString(*text_) : QString());
                     // The geometry depends on the text, so the toast is placed after the text is
                     // stored and before it becomes visible.
                     place();
                     setVisible(text_.has_value());
                     update();
                     if (announce) {
                         QAccessibleEvent alert(this, QAccessible::Alert);
                         QAccessible::updateAccessibility(&alert);
                     }
                 },
                 [this](bool visible, const std::optional<uic::Curve>& curve) {
                     const auto now = driver_->animation.now();
                     // With a curve the visibility moves to its target over time, and the driver
                     // runs until the value is at rest. Without one it jumps there, and a single
                     // repaint is enough.
                     if (curve) {
                         visible_.animateTo(visible ? 1 : 0, *curve, now);
                         driver_->animation.run([this](auto at) { return visible_.isAnimating(at); });
                     } else {
                         visible_.setImmediately(visible ? 1 : 0);
                     }
                     update();
                 }},
                std::move(options)),
      driver_(std::make_unique<Driver>(this)) {
    // The static runs the installation once, however many toasts are made.
    static const bool accessible = [] {
        QAccessible::installFactory(&status_views::toastAccessibility);
        return true;
    }();
    (void)accessible;
    // The toast lies over the host's content, and clicks have to pass through to it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(uic::systemFont(13));
    host->installEventFilter(this);
    hide();
    // Last, because the schedule's callbacks use the driver, and placing the toast needs the font
    // set above.
    schedule_.messageChanged();
}

// Defined here because Driver is complete only in this source, and the unique_ptr needs the
// complete type to delete it.
ToastOverlay::~ToastOverlay() = default;

double ToastOverlay::visibility() const { return visible_.value(driver_->animation.now()); }

// The text wraps at the host's width less the outer padding and the bubble's own, and the bubble
// shrinks to the text when that is narrower. The wrap width is at least 1 on a very narrow host,
// and the height of 10000 only leaves the text free to grow downwards. The result is centred in
// width and sits kBottomGap above the host's bottom edge. An empty text leaves the padding alone
// as the height.
QRect ToastOverlay::restingRect() const {
    if (!host_) return {};
    const QFontMetrics metrics(font());
    const QString text = text_ ? QString::fromStdString(*text_) : QString();
    const int maxWidth = std::max(0, host_->width() - 2 * kPadding);
    const QRect textBounds = metrics.boundingRect(QRect(0, 0, std::max(1, maxWidth - 2 * kPadding), 10000),
                                                  Qt::TextWordWrap, text);
    const int width = std::min(maxWidth, textBounds.width() + 2 * kPadding);
    const int height = (text.isEmpty() ? 0 : textBounds.height()) + 2 * kPadding;
    return {(host_->width() - width) / 2, host_->height() - kBottomGap - height, width, height};
}

void ToastOverlay::place() {
    if (!host_) return;
    // Room for the 12 px slide below the resting place.
    const QRect resting = restingRect();
    setGeometry(resting.x(), resting.y(), resting.width(), resting.height() + 12);
    // Siblings added to the host since the last placing would otherwise cover the toast.
    raise();
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends the resize event after the host's size has changed, so place() already reads the
    // new one.
    if (watched == host_ && event->type() == QEvent::Resize) place();
    return false;
}

void ToastOverlay::paintEvent(QPaintEvent*) {
    if (!text_) return;
    // A value outside 0 to 1 would push the bubble out of the 12 px kept for the slide.
    const double shown = std::clamp(visibility(), 0.0, 1.0);
    if (shown <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(shown);
    // At 0.25 the bubble is drawn 9 px below its resting place at a quarter of its opacity; at 1
    // it rests at the top of the widget. Its height leaves out the 12 px that place() added.
    const QRectF bubble(0, 12 * (1 - shown), width(), height() - 12);
    painter.fillPath(uic::roundedRectangle(bubble, 8), QColor(0, 0, 0, 178));
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(bubble.adjusted(kPadding, kPadding, -kPadding, -kPadding), Qt::TextWordWrap | Qt::AlignCenter,
                     QString::fromStdString(*text_));
}

ToastOverlay* toast(QWidget* host, uic::Binding<ToastSchedule::Message> message) {
    return new ToastOverlay(host, std::move(message));
}

// --- Account deletion alert ---------------------------------------------------------

ConfirmationAlert::ConfirmationAlert(QWidget* host, uic::Binding<bool> isPresented, Texts texts, std::function<void()> confirm)
    : QObject(host), host_(host), isPresented_(std::move(isPresented)), texts_(std::move(texts)), confirm_(std::move(confirm)) {
    // A binding that is already true opens the box at once.
    presentedChanged();
}

// Compares the binding with the box and acts only when they differ, so calling it again without a
// change does nothing.
void ConfirmationAlert::presentedChanged() {
    const bool wanted = isPresented_.get();
    if (wanted && !box_) {
        auto* box = new QMessageBox(host_);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->setIcon(QMessageBox::NoIcon);
        box->setTextFormat(Qt::PlainText);
        box->setText(status_views::resolved(texts_.title));
        box->setInformativeText(status_views::resolved(texts_.message));
        QPushButton* confirm = nullptr;
        // An alert that is only acknowledged has no confirm button: `confirm` stays null, and the
        // test in the click handler then reports false for the one button left.
        const bool confirms = !texts_.acknowledgeOnly;
        if (confirms && texts_.destructiveFirst) confirm = box->addButton(status_views::resolved(texts_.destructive), QMessageBox::DestructiveRole);
        QPushButton* cancel = box->addButton(status_views::resolved(texts_.cancel), QMessageBox::RejectRole);
        // Reached with `confirm` still null when the destructive button was not to come first; the
        // test keeps it from being added twice.
        if (confirms && !confirm) confirm = box->addButton(status_views::resolved(texts_.destructive), QMessageBox::DestructiveRole);
        cancel->setObjectName(QStringLiteral("cancel"));
        if (confirm) confirm->setObjectName(QStringLiteral("confirm"));
        // Return on the newly opened box and Escape both choose cancel, so neither key confirms by
        // default.
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* button) { finish(confirm && button == confirm); });
        // Covers a box dismissed without a click. A click may lead here as well, but finish has
        // cleared `box_` by then and returns at once.
        connect(box, &QDialog::rejected, this, [this] { finish(false); });
        box_ = box;
        // Returns without waiting for an answer, which comes through the connections above.
        box->open();
    } else if (!wanted && box_) {
        QPointer<QMessageBox> box = box_;
        // Cleared before closing: the rejection that close() causes then finds no box in finish,
        // and the binding, already false, is not written again.
        box_ = nullptr;
        box->close();
    }
}

// The first call for a box wins. `box_` is cleared before the binding is set, so a change handler
// that calls presentedChanged finds nothing to close. The confirm action runs last, when the
// binding already reads false, so it may ask for the alert again.
void ConfirmationAlert::finish(bool confirmed) {
    if (!box_) return;
    box_ = nullptr;
    if (isPresented_.get()) isPresented_.set(false);
    if (confirmed && confirm_) confirm_();
}

AccountDeletionAlert::AccountDeletionAlert(QWidget* host, uic::Binding<bool> isPresented, std::function<void()> deleteAccount)
    : ConfirmationAlert(host, std::move(isPresented),
                        {KitStrings::deleteAccountTitle(), KitStrings::deleteAccountMessage(), KitStrings::deleteAccountConfirm(),
                         KitStrings::dialogCancel()},
                        std::move(deleteAccount)) {}

AccountDeletionAlert* accountDeletionAlert(QWidget* host, uic::Binding<bool> isPresented, std::function<void()> deleteAccount) {
    return new AccountDeletionAlert(host, std::move(isPresented), std::move(deleteAccount));
}

}  // namespace lumora::ui
