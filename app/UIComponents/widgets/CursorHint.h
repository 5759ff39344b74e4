#pragma once

// The cursor hint: a short text that floats by the pointer while it is over a
// hinted view, and follows it also over other applications' windows. One
// controller (`CursorHintController::shared()`) owns the one panel and shows
// the most recent request; while a hint shows it watches pointer motion here
// and on the rest of the desktop (raw motion, selected only then) and moves
// the panel on every event, unthrottled. The panel takes no input and never
// focus; its shadow is the compositor's. Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include "UIComponents/CursorHintStack.h"
#include "UIComponents/MonitorToken.h"
#include "UIComponents/widgets/FloatingPanel.h"

namespace lumora::uicomponents {

class TooltipView;

class CursorHintPanel final : public FloatingPanel {
public:
    CursorHintPanel();
    void setText(const QString& text);
    QString text() const;
    // The bubble starts this far below the pointer's hot spot.
    static constexpr int topInset = 18;

private:
    TooltipView* view_;
};

class CursorHintController {
public:
    static CursorHintController& shared();

    CursorHintStack& stack() noexcept { return stack_; }
    CursorHintPanel* panel() const noexcept { return panel_.data(); }
    bool hasMonitors() const noexcept { return localMonitor_.isHeld() || globalMonitor_.isHeld(); }
    // The panel's top-left corner to the pointer.
    void moveToPointer();

private:
    CursorHintController();
    void refresh(const std::optional<std::string>& shown);
    CursorHintStack stack_;
    QPointer<CursorHintPanel> panel_;
    MonitorToken localMonitor_;
    MonitorToken globalMonitor_;
};

// Shows `hint` while the pointer is over `view`; none: no hint. Owned by `view`.
class CursorHintModifier final : public QObject {
public:
    CursorHintModifier(QWidget* view, std::optional<QString> hint);
    ~CursorHintModifier() override;
    void setText(std::optional<QString> hint);
    CursorHintViewModel& viewModel() noexcept { return vm_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static std::optional<std::string> toText(const std::optional<QString>& hint);
    CursorHintViewModel vm_;
};

CursorHintModifier* cursorHint(QWidget* view, std::optional<QString> hint);

}  // namespace lumora::uicomponents
