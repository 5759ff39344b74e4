#include "UI/widgets/FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <optional>

#include "ConcurrencyKit/MainThread.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/AccessibilityHidden.h"
#include "UIComponents/widgets/Shapes.h"

namespace lumora::ui {
namespace focus_ring {

constexpr const char* kRadius = "lumoraFocusRingRadius";
constexpr double kDefaultRadius = 6;

// Where a label draws the link that has the keyboard's focus, in the label's
// coordinates. The label moves the focus from link to link itself, as a
// selection of its text; its text is laid out in a document of its own,
// at the top of its contents (or centred, or at the bottom, as aligned).
std::optional<QRect> focusedLink(const QLabel& label) {
    if (!(label.textInteractionFlags() & Qt::LinksAccessibleByKeyboard) || !label.hasSelectedText()) return std::nullopt;
    const auto* document = label.findChild<QTextDocument*>();
    if (!document || !document->documentLayout()) return std::nullopt;
    const int start = label.selectionStart();
    const int end = start + static_cast<int>(label.selectedText().size());
    QRectF area;
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() < end; block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout) continue;
        const QPointF origin = document->documentLayout()->blockBoundingRect(block).topLeft();
        for (int index = 0; index < layout->lineCount(); ++index) {
            const QTextLine line = layout->lineAt(index);
            const int from = std::max(start - block.position(), line.textStart());
            const int to = std::min(end - block.position(), line.textStart() + line.textLength());
            if (from >= to) continue;
            const qreal left = line.cursorToX(from), right = line.cursorToX(to);
            area |= QRectF(origin.x() + std::min(left, right), origin.y() + line.y(), std::abs(right - left), line.height());
        }
    }
    if (area.isEmpty()) return std::nullopt;
    const int margin = label.margin();
    const QRect contents = label.contentsRect().adjusted(margin, margin, -margin, -margin);
    const qreal height = document->documentLayout()->documentSize().height();
    qreal top = contents.y();
    if (label.alignment() & Qt::AlignVCenter) top += std::max((contents.height() - height) / 2, 0.0);
    if (label.alignment() & Qt::AlignBottom) top += std::max(contents.height() - height, 0.0);
    return area.translated(contents.x(), top).toAlignedRect();
}

// The part of `control` the focus is on: a label's focused link, else the whole control.
QRect focusedArea(const QWidget& control) {
    if (const auto* label = qobject_cast<const QLabel*>(&control)) {
        if (const auto link = focusedLink(*label)) return *link;
    }
    return control.rect();
}

}  // namespace focus_ring

void setFocusRingRadius(QWidget* control, double radius) { control->setProperty(focus_ring::kRadius, radius); }

FocusRing::FocusRing(QWidget* host) : QWidget(host), host_(host) {
    concurrencykit::assertMainThread();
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
        // A control may move the focus within itself (a label from link to
        // link): the ring follows once the key is handled.
        if (widget && widget == target_) QMetaObject::invokeMethod(this, &FocusRing::refresh, Qt::QueuedConnection);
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
    const QRect around = focus_ring::focusedArea(*focused).translated(focused->mapTo(host_, QPoint(0, 0)));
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
