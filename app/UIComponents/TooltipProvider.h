#pragma once

// The tooltip kit's logic: at most one tooltip in the whole application. A
// request waits for its delay, replaces a visible tooltip at once, or takes
// over a fade-out; any click (here or in another application) hides it.
// The panel itself is behind `TooltipPanelHost`: the widgets library drives a
// real panel, and the phases here decide when. Main thread only; the delay
// and the fade-out are tasks on the given executor that sleep on its clock.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "UIComponents/MonitorToken.h"
#include "UIComponents/PanelPositionController.h"

namespace lumora::uicomponents {

using TooltipID = std::uint64_t;

// What a tooltip belongs to: the host knows the real view behind it. The
// provider holds it weakly; once it is gone the tooltip has no anchor.
class TooltipAnchor {
public:
    virtual ~TooltipAnchor() = default;
};

struct TooltipElement {
    TooltipID id = 0;
    std::weak_ptr<TooltipAnchor> anchor;
    std::string text;
    PanelEdge edge = PanelEdge::bottom;
    EdgeAlignment alignment = EdgeAlignment::leading;
    // The position controller's offset: across the edge a gap, along it a shift.
    Point spacing;
    concurrencykit::Clock::Duration delay{};
};

inline constexpr concurrencykit::Clock::Duration kTooltipDefaultDelay = std::chrono::milliseconds(400);
inline constexpr concurrencykit::Clock::Duration kTooltipFade = std::chrono::milliseconds(120);

class TooltipProvider {
public:
    virtual ~TooltipProvider() = default;
    virtual TooltipID show(std::weak_ptr<TooltipAnchor> anchor, std::string text, PanelEdge edge = PanelEdge::bottom,
                           EdgeAlignment alignment = EdgeAlignment::leading, Point spacing = {},
                           concurrencykit::Clock::Duration delay = kTooltipDefaultDelay) = 0;
    // Only the current request's id hides anything.
    virtual void hide(TooltipID id) = 0;
};

// A provider passed on unchanged.
template <typename Provider>
struct Tooltip final {
    std::shared_ptr<Provider> provider;
    TooltipID show(std::weak_ptr<TooltipAnchor> anchor, std::string text, PanelEdge edge, EdgeAlignment alignment,
                   Point spacing, concurrencykit::Clock::Duration delay) const {
        return provider->show(std::move(anchor), std::move(text), edge, alignment, spacing, delay);
    }
    void hide(TooltipID id) const { provider->hide(id); }
};

// The one panel as the provider drives it.
class TooltipPanelHost {
public:
    virtual ~TooltipPanelHost() = default;
    // The anchor still exists and is in a window.
    virtual bool anchorPlaced(const TooltipElement& element) = 0;
    // Makes the panel a child above the anchor's window; false when it is in none.
    virtual bool attach(const TooltipElement& element) = 0;
    // A local and a global monitor of presses of any button; each calls `onClick`.
    virtual std::array<MonitorToken, 2> monitorClicks(std::function<void()> onClick) = 0;
    // The element's text in the panel, sized to fit and placed by the position controller.
    virtual void setContent(const TooltipElement& element) = 0;
    virtual bool isPanelVisible() = 0;
    virtual void orderFront() = 0;
    // To `alpha`, at once or along an ease-in of `fade`.
    virtual void setAlpha(double alpha, concurrencykit::Clock::Duration fade) = 0;
    // Out of its parent window and ordered out.
    virtual void detach() = 0;
};

class SingleTooltipProvider final : public TooltipProvider, public std::enable_shared_from_this<SingleTooltipProvider> {
public:
    enum class Phase { presenting, dismissing, hidden, shown };
    struct Options {
        std::shared_ptr<concurrencykit::Executor> executor;  // mainExecutor() when null
        std::shared_ptr<concurrencykit::Clock> clock;        // the system clock when null
    };

    static std::shared_ptr<SingleTooltipProvider> make(std::shared_ptr<TooltipPanelHost> panel, Options options = {});

    TooltipID show(std::weak_ptr<TooltipAnchor> anchor, std::string text, PanelEdge edge = PanelEdge::bottom,
                   EdgeAlignment alignment = EdgeAlignment::leading, Point spacing = {},
                   concurrencykit::Clock::Duration delay = kTooltipDefaultDelay) override;
    void hide(TooltipID id) override;
    // Removes whatever is pending or visible.
    void dismiss();

    Phase phase() const noexcept { return phase_; }
    const std::optional<TooltipElement>& currentTooltip() const noexcept { return current_; }
    bool hasMonitors() const noexcept { return localMouseToken_.isHeld() || globalMouseToken_.isHeld(); }

private:
    SingleTooltipProvider(std::shared_ptr<TooltipPanelHost> panel, Options options);
    void attach(const TooltipElement& element);
    void schedule(TooltipElement element);
    void showAtOnce(TooltipElement element);
    void present(TooltipID id);
    void finishDismissal(std::uint64_t dismissal);
    void tearDown();
    void stopTask();

    std::shared_ptr<TooltipPanelHost> panel_;
    std::shared_ptr<concurrencykit::Executor> executor_;
    std::shared_ptr<concurrencykit::Clock> clock_;
    Phase phase_ = Phase::hidden;
    std::optional<concurrencykit::TaskHandle<void>> task_;
    std::optional<TooltipElement> current_;
    MonitorToken localMouseToken_;
    MonitorToken globalMouseToken_;
    TooltipID lastID_ = 0;
    std::uint64_t dismissals_ = 0;
};

// One modified view's side: remembers its own request, so leaving the view
// only ever removes that view's tooltip.
class TooltipModifierViewModel {
public:
    explicit TooltipModifierViewModel(std::shared_ptr<SingleTooltipProvider> provider) : tooltip{std::move(provider)} {}
    ~TooltipModifierViewModel() { hide(); }
    TooltipModifierViewModel(const TooltipModifierViewModel&) = delete;
    TooltipModifierViewModel& operator=(const TooltipModifierViewModel&) = delete;

    // The pointer entered: asks for the tooltip once the view is in a window.
    void pointerEntered(std::string text, PanelEdge edge, EdgeAlignment alignment, Point spacing,
                        concurrencykit::Clock::Duration delay);
    // The pointer left or the view disappeared.
    void hide();

    std::weak_ptr<TooltipAnchor> anchor;
    std::optional<TooltipID> requestId;
    Tooltip<SingleTooltipProvider> tooltip;
};

}  // namespace lumora::uicomponents
