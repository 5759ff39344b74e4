#pragma once

// Views that tell the user about the conversation connection and other
// short notices: the two-arc loader, the status line, the connection-failed
// and microphone banners (the latter reads the settings router from the
// environment), the toast and the account deletion alert.

#include <QColor>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "UI/Kit/SystemSettingRouter.h"
#include "UI/Kit/ToastSchedule.h"
#include "UI/widgets/Banners.h"
#include "UIComponents/Animation.h"
#include "UIComponents/Binding.h"
#include "UIComponents/FrameTicker.h"

namespace lumora::ui {

// Two arcs chasing each other round a circle; repaints on every frame while
// shown. Keeps 1:1 and fits the space offered.
class InsiderLoaderView : public QWidget {
public:
    using TimeSource = std::function<std::chrono::system_clock::time_point()>;
    InsiderLoaderView(QColor color, double lineWidthRatio, double duration, QWidget* parent = nullptr);
    ~InsiderLoaderView() override;

    void setColor(QColor color);
    // The wall clock by default; tests pin the time.
    void setTimeSource(TimeSource source) { timeSource_ = std::move(source); }
    double phase() const;
    bool isTicking() const noexcept { return token_.has_value(); }
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor color_;
    double lineWidthRatio_;
    double duration_;
    TimeSource timeSource_;
    std::optional<uicomponents::FrameTicker::Token> token_;
};

// The loader beside a plain text, both in `color`, with a soft shadow.
class ConnectionStatusView : public QWidget {
public:
    ConnectionStatusView(std::string message, QColor color, QWidget* parent = nullptr);
    InsiderLoaderView* loader() const noexcept { return loader_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect textRect() const;
    QString message_;
    QColor color_;
    InsiderLoaderView* loader_;
    // The stack's shadow, blurred once per size (the loader repaints every frame).
    QImage shadow_;
};

class ConnectionFailedBanner : public Banner {
public:
    enum class Presentation { standard, compact };
    ConnectionFailedBanner(Presentation presentation, std::function<void()> onReconnect, QWidget* parent = nullptr);
    Presentation presentation() const noexcept { return presentation_; }
    QWidget* retryButton() const noexcept { return retry_; }

private:
    ConnectionFailedBanner(Presentation presentation, QWidget* leading, QWidget* retry, QWidget* parent);
    Presentation presentation_;
    QWidget* retry_;
};

// The compact banner's retry: a dark word on a white pill, 36 px high.
class PillRetryButton : public BannerActionButton {
public:
    PillRetryButton(core::LocalizedText title, std::function<void()> action, QWidget* parent = nullptr);
};

// The router views read; the desktop's by default.
struct SystemSettingRouterKey {
    using Value = std::shared_ptr<SystemSettingRouter>;
    static Value defaultValue();
};

class MicrophoneUnavailableBanner : public Banner {
public:
    explicit MicrophoneUnavailableBanner(QWidget* parent = nullptr);
    QWidget* actionButton() const noexcept { return action_; }

private:
    MicrophoneUnavailableBanner(QWidget* action, QWidget* parent);
    QWidget* action_;
};

// The toast over `host`: a notice at the bottom centre, its lower edge 60 px
// above the host's; it takes no pointer input. The owner writes its binding
// and calls messageChanged(). Assistive technology reads it as an alert
// whose name is the notice, announced when it appears.
class ToastOverlay : public QWidget {
public:
    static constexpr int kPadding = 16;
    static constexpr int kBottomGap = 60;
    ToastOverlay(QWidget* host, uicomponents::Binding<ToastSchedule::Message> message, ToastSchedule::Options options = {});
    ~ToastOverlay() override;

    void messageChanged() { schedule_.messageChanged(); }
    const ToastSchedule& schedule() const noexcept { return schedule_; }
    // The bubble's rectangle in the host, where it rests.
    QRect restingRect() const;
    double visibility() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QPointer<QWidget> host_;
    ToastSchedule schedule_;
    ToastSchedule::Message text_;
    uicomponents::AnimatedValue visible_{0};
    struct Driver;
    std::unique_ptr<Driver> driver_;
};

ToastOverlay* toast(QWidget* host, uicomponents::Binding<ToastSchedule::Message> message);

// A confirmation, window-modal over `host`, while the binding holds true: a
// title, a message, a destructive button and a cancel button (the
// destructive one first when asked). Cancel closes it; the destructive
// button calls `confirm` once; either sets the binding back to false.
class ConfirmationAlert : public QObject {
public:
    struct Texts {
        core::LocalizedText title;
        core::LocalizedText message;
        core::LocalizedText destructive;
        core::LocalizedText cancel;
        bool destructiveFirst = false;
        // A notice: only the cancel button, which acknowledges it.
        bool acknowledgeOnly = false;
    };
    ConfirmationAlert(QWidget* host, uicomponents::Binding<bool> isPresented, Texts texts, std::function<void()> confirm);
    // Reads the binding again: the owner wrote it.
    void presentedChanged();
    QMessageBox* box() const noexcept { return box_; }

private:
    void finish(bool confirmed);
    QWidget* host_;
    uicomponents::Binding<bool> isPresented_;
    Texts texts_;
    std::function<void()> confirm_;
    QPointer<QMessageBox> box_;
};

// The confirmation before an account is deleted: cancel first, then the
// destructive button, which calls `deleteAccount`.
class AccountDeletionAlert : public ConfirmationAlert {
public:
    AccountDeletionAlert(QWidget* host, uicomponents::Binding<bool> isPresented, std::function<void()> deleteAccount);
};

AccountDeletionAlert* accountDeletionAlert(QWidget* host, uicomponents::Binding<bool> isPresented,
                                           std::function<void()> deleteAccount);

}  // namespace lumora::ui
