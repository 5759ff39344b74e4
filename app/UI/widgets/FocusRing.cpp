#include "UI/widgets/FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/AccessibilityHidden.h"
#include "UIComponents/widgets/Shapes.h"

namespace lumora::ui {
namespace focus_ring {

constexpr const char* kRadius = "lumoraFocusRingRadius";
constexpr double kDefaultRadius = 6;

}  // namespace focus_ring

void setFocusRingRadius(QWidget* control, double radius) { control->setProperty(focus_ring::kRadius, radius); }

FocusRing::FocusRing(QWidget* host) : QWidget(host), host_(host) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    uicomponents::setAccessibilityHidden(this);
    hide();
    // Focus and key events go to the focused control, never to the host, so
    // the ring hears them application-wide and keeps to its own host's.
    qApp->installEventFilter(this);
}

FocusRing::~FocusRing() { qApp->removeEventFilter(this); }

QWidget* FocusRing::target() const { return isVisible() ? target_.data() : nullptr; }

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && host_->isAncestorOf(widget) && !byKeyboard_) {
            byKeyboard_ = true;
            refresh();
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == host_->window() && byKeyboard_) {
            byKeyboard_ = false;
            refresh();
        }
        break;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (event->type() == QEvent::FocusIn &&
            (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)) {
            byKeyboard_ = true;
        }
        refresh();
        break;
    }
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::EnabledChange:
        // The control or one of its holders moved, or came or went.
        if (target_ && watched != this) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && (widget == target_ || widget->isAncestorOf(target_))) refresh();
        }
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::refresh() {
    QWidget* focused = QApplication::focusWidget();
    const bool ours = focused && focused != host_ && host_->isAncestorOf(focused) && focused->isVisible();
    target_ = ours ? focused : nullptr;
    if (!ours || !byKeyboard_) {
        if (isVisible()) hide();
        return;
    }
    const int outset = gap + lineWidth;
    const QRect around(focused->mapTo(host_, QPoint(0, 0)), focused->size());
    const QVariant radius = focused->property(focus_ring::kRadius);
    radius_ = radius.isValid() ? radius.toDouble() : focus_ring::kDefaultRadius;
    setGeometry(around.adjusted(-outset, -outset, outset, outset));
    raise();
    if (!isVisible()) show();
    update();
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double half = lineWidth / 2.0;
    const QRectF line = QRectF(rect()).adjusted(half, half, -half, -half);
    QPen pen(qColor(Color::Label::primary));
    pen.setWidthF(lineWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (radius_ < 0) {
        painter.drawPath(uicomponents::capsule(line));
    } else {
        const double corner = std::min(radius_ + gap + half, std::min(line.width(), line.height()) / 2);
        painter.drawRoundedRect(line, corner, corner);
    }
}

}  // namespace lumora::ui
