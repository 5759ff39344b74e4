/*
 * Floats one text panel at the pointer on behalf of many views. A CursorHintModifier turns its
 * view's show, hide, enter and leave events into view model calls, and the view model is built on
 * the controller's shared stack. The stack's refresh callback then either shows the panel and
 * takes the two pointer monitors, or releases them and hides the panel.
 */
#include "UIComponents/widgets/CursorHint.h"

#include <QCursor>
#include <QEvent>
#include <QWidget>

#include "UIComponents/widgets/PointerMonitors.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/TooltipKit.h"
#include "UIComponents/widgets/WindowFade.h"

namespace lumora::uicomponents {

CursorHintPanel::CursorHintPanel() : FloatingPanel(false), view_(new TooltipView({}, this)) {
    setObjectName(QStringLiteral("lumora-cursor-hint-panel"));
}

void CursorHintPanel::setText(const QString& text) {
    view_->setText(text);
    const QSize bubble = view_->sizeHint();
    // The top strip of the panel stays empty, so the panel's corner can sit exactly on the
    // pointer: at pointer y 100 the bubble starts at y 118.
    view_->setGeometry(QRect(QPoint(0, topInset), bubble));
    resize(bubble.width(), bubble.height() + topInset);
    setVisibleShape(roundedRectangle(QRectF(view_->geometry()), 4));
}

QString CursorHintPanel::text() const { return view_->text(); }

CursorHintController& CursorHintController::shared() {
    // Allocated once and not deleted, so modifiers and monitor handlers that run late during exit
    // still find it.
    static CursorHintController* instance = new CursorHintController;
    return *instance;
}

CursorHintController::CursorHintController() {
    stack_.setRefresh([this](const std::optional<std::string>& shown) { refresh(shown); });
}

void CursorHintController::refresh(const std::optional<std::string>& shown) {
    if (shown) {
        // The QPointer turns null if the panel is deleted elsewhere, and the next hint then makes
        // a new one.
        if (!panel_) panel_ = new CursorHintPanel;
        panel_->setText(QString::fromStdString(*shown));
        setWindowAlpha(panel_, 1);
        orderWindowFront(panel_);
        moveToPointer();
        // The handlers find the controller through the process-wide slot, which outlives them.
        if (!globalMonitor_.isHeld()) globalMonitor_ = monitorGlobalMotion([] { shared().moveToPointer(); });
        if (!localMonitor_.isHeld()) localMonitor_ = monitorLocalMotion([] { shared().moveToPointer(); });
        return;
    }
    globalMonitor_.release();
    localMonitor_.release();
    if (panel_) orderWindowOut(panel_);
}

void CursorHintController::moveToPointer() {
    // A motion handler may run when no hint is requested, and then there is nothing to move.
    if (!panel_ || stack_.stack().empty()) return;
    panel_->move(QCursor::pos());
    panel_->update();
}

CursorHintModifier::CursorHintModifier(QWidget* view, std::optional<QString> hint)
    : QObject(view), vm_(CursorHintController::shared().stack()) {
    setObjectName(QStringLiteral("lumora-cursor-hint"));
    vm_.text = toText(hint);
    view->installEventFilter(this);
    // A view that is already on screen sends no further Show event, so its showing is reported
    // here.
    if (view->isVisible()) vm_.viewShown(vm_.text);
}

CursorHintModifier::~CursorHintModifier() { vm_.viewRemoved(); }

std::optional<std::string> CursorHintModifier::toText(const std::optional<QString>& hint) {
    if (!hint) return std::nullopt;
    return hint->toStdString();
}

void CursorHintModifier::setText(std::optional<QString> hint) { vm_.textChanged(toText(hint)); }

bool CursorHintModifier::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent()) {
        switch (event->type()) {
            case QEvent::Show: vm_.viewShown(vm_.text); break;
            case QEvent::Hide: vm_.viewRemoved(); break;
            case QEvent::Enter: vm_.hoverChanged(true); break;
            case QEvent::Leave: vm_.hoverChanged(false); break;
            default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

CursorHintModifier* cursorHint(QWidget* view, std::optional<QString> hint) { return new CursorHintModifier(view, std::move(hint)); }

}  // namespace lumora::uicomponents
