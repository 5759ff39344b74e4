#pragma once

// While a session is active, a small floating panel under the character says
// how the conversation connection is doing: a pill with a spinner and the
// call's status text while it connects or reconnects, or the failure banner
// with a reconnect button once it has failed. The observer follows the bound
// call view model and says what to show; the surface owns the panel (drawn
// by the widgets, ConnectionStatusPanel), shows, updates and hides it with
// fades, and keeps it in the coordinator's bottom overlay stack. Two
// generation counters drop stale notifications and stale fade-outs. Main
// thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "WindowManagement/AppSurface.h"

namespace lumora::core {
class CallViewModelType;
}
namespace lumora::windowsystem {
class ManagedWindow;
}

namespace lumora::windowmanagement {

struct ConnectionStatusPresentation {
    enum class Kind { progress, failed };
    Kind kind = Kind::progress;
    // The pill's text (progress only).
    std::string message;

    static ConnectionStatusPresentation progress(std::string text) { return {Kind::progress, std::move(text)}; }
    static ConnectionStatusPresentation failed() { return {Kind::failed, {}}; }
    bool operator==(const ConnectionStatusPresentation&) const = default;
};

class ConnectionStatusObserver : public std::enable_shared_from_this<ConnectionStatusObserver> {
public:
    explicit ConnectionStatusObserver(std::function<void()> onChange);
    ~ConnectionStatusObserver();

    // Stores the view model, moves the generation on, tells onChange, follows it.
    void observe(std::shared_ptr<core::CallViewModelType> callViewModel);
    // Without a view model: nothing.
    void reset();
    // Failed wins over a status text; none without a view model or text.
    std::optional<ConnectionStatusPresentation> presentation() const;

    const std::shared_ptr<core::CallViewModelType>& callViewModel() const noexcept { return callViewModel_; }
    std::int64_t generation() const noexcept { return generation_; }

private:
    void track();
    void stopTracking();

    std::function<void()> onChange_;
    std::shared_ptr<core::CallViewModelType> callViewModel_;
    std::int64_t generation_ = 0;
    std::optional<concurrencykit::ChangeObservers::Token> token_;
};

// The panel and its content, as the widgets make them: hidden at alpha 0
// until shown; sized to its content at each change.
class ConnectionStatusPanel {
public:
    virtual ~ConnectionStatusPanel() = default;
    virtual const std::shared_ptr<windowsystem::ManagedWindow>& window() const = 0;
    virtual void setContent(const ConnectionStatusPresentation& presentation, std::function<void()> onReconnect) = 0;
    virtual void show() = 0;
    // Detaches the content, orders the panel out and closes it.
    virtual void close() = 0;
};
using ConnectionStatusPanelFactory = std::function<std::unique_ptr<ConnectionStatusPanel>()>;

class ConnectionStatusSurface final : public ConversationBindingSurface,
                                      public std::enable_shared_from_this<ConnectionStatusSurface> {
public:
    static constexpr double kFadeInSeconds = 0.18;
    static constexpr double kFadeOutSeconds = 0.14;

    // Without a factory (a process without a display) nothing is shown.
    explicit ConnectionStatusSurface(ConnectionStatusPanelFactory makePanel);
    ~ConnectionStatusSurface() override;

    void stop() override;
    void phaseDidChange(const AppPhase& phase) override;
    void bind(const ui::ConversationComposition& composition, const std::shared_ptr<ui::MainCoordinator>& main) override;
    void unbind() override;

    // The panel while it exists.
    ConnectionStatusPanel* panel() const noexcept { return panel_.get(); }
    const std::shared_ptr<ConnectionStatusObserver>& statusObserver();
    // The reconnect action the content gets: retries the current call.
    void reconnect();

private:
    void render();
    void hide();
    void removePanel(const ConnectionStatusPanel* which);

    ConnectionStatusPanelFactory makePanel_;
    std::unique_ptr<ConnectionStatusPanel> panel_;
    bool isSessionActive_ = false;
    std::int64_t visibilityAnimationGeneration_ = 0;
    bool isFadingOut_ = false;
    std::shared_ptr<ConnectionStatusObserver> statusObserver_;
};

}  // namespace lumora::windowmanagement
