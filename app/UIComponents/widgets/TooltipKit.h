#pragma once

// The tooltip kit's widgets: the dark label (TooltipView), the one
// click-through panel (TooltipPanel), the provider's host that drives it, and
// the modifier that asks for a view's tooltip on hover. One provider serves
// the whole process (`sharedTooltipProvider()`); tests install one on their
// own clock. Main thread only.

#include <QObject>
#include <QString>
#include <QWidget>

#include <memory>

#include "UIComponents/TooltipProvider.h"
#include "UIComponents/widgets/FloatingPanel.h"

namespace lumora::uicomponents {

class TooltipView final : public QWidget {
public:
    explicit TooltipView(QString text = {}, QWidget* parent = nullptr);
    void setText(QString text);
    const QString& text() const noexcept { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// One panel for every tooltip of the process: only its text changes.
class TooltipPanel final : public FloatingPanel {
public:
    TooltipPanel();
    void setText(const QString& text);
    TooltipView* view() const noexcept { return view_; }

private:
    TooltipView* view_;
};

// The widget a tooltip belongs to, held weakly by the provider.
struct WidgetTooltipAnchor final : TooltipAnchor {
    QPointer<QWidget> widget;
};

std::shared_ptr<TooltipPanelHost> makeTooltipPanelHost(TooltipPanel* panel,
                                                       std::shared_ptr<concurrencykit::Clock> clock = {});
// A provider over a new panel (the kit's panel host), for the shared slot or tests.
std::shared_ptr<SingleTooltipProvider> makeTooltipProvider(SingleTooltipProvider::Options options = {});
std::shared_ptr<SingleTooltipProvider> sharedTooltipProvider();
void setSharedTooltipProvider(std::shared_ptr<SingleTooltipProvider> provider);
// The panel of a provider made by makeTooltipProvider (for tests and screenshots).
TooltipPanel* tooltipPanelOf(const SingleTooltipProvider& provider);

// Asks for `view`'s tooltip while the pointer rests on it; leaving, hiding or
// destroying the view withdraws only its own request. Owned by `view`.
class TooltipModifier final : public QObject {
public:
    struct Options {
        PanelEdge edge = PanelEdge::bottom;
        EdgeAlignment alignment = EdgeAlignment::leading;
        Point spacing;
        concurrencykit::Clock::Duration delay = kTooltipDefaultDelay;
    };
    TooltipModifier(QWidget* view, QString text, Options options, std::shared_ptr<SingleTooltipProvider> provider);
    void setText(QString text);
    const QString& text() const noexcept { return text_; }
    TooltipModifierViewModel& viewModel() noexcept { return vm_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString text_;
    Options options_;
    std::shared_ptr<WidgetTooltipAnchor> anchor_;
    TooltipModifierViewModel vm_;
};

TooltipModifier* tooltip(QWidget* view, QString text, TooltipModifier::Options options = {},
                         std::shared_ptr<SingleTooltipProvider> provider = {});

}  // namespace lumora::uicomponents
