#pragma once

// What the connection-status panel shows: the pill (a small spinner and the
// status text, 12 pt medium, in a capsule with a translucent fill and a
// hairline border; there is no blur) while the call connects, or the
// compact failure banner, 440 points wide, with its reconnect button. The
// content is inset 2 points. QtConnectionStatusPanel is the floating panel
// that holds it under the character window.

#include <QWidget>

#include <functional>
#include <memory>

#include "WindowManagement/ConnectionStatusSurface.h"

namespace lumora::ui {
class InsiderLoaderView;
}

namespace lumora::windowsystem {
class QtManagedWindow;
}

namespace lumora::windowmanagement {

class ConnectionStatusPill : public QWidget {
public:
    explicit ConnectionStatusPill(const QString& message, QWidget* parent = nullptr);
    void setMessage(const QString& message);
    const QString& message() const noexcept { return message_; }
    // The text as it is drawn at the pill's size (elided only when the pill
    // is given less than it asked for).
    QString shownText() const;
    ui::InsiderLoaderView* spinner() const noexcept { return spinner_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kSpinnerSide = 12;
    static constexpr int kSpacing = 6;
    static constexpr int kHorizontalInset = 10;
    static constexpr int kVerticalInset = 6;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect textRect() const;
    QString message_;
    ui::InsiderLoaderView* spinner_;
};

class ConnectionStatusPanelContent : public QWidget {
public:
    static constexpr int kInset = 2;
    static constexpr int kBannerWidth = 440;

    ConnectionStatusPanelContent(const ConnectionStatusPresentation& presentation, std::function<void()> onReconnect,
                                 QWidget* parent = nullptr);
    const ConnectionStatusPresentation& presentation() const noexcept { return presentation_; }
    // The pill or the banner.
    QWidget* shown() const noexcept { return shown_; }

private:
    ConnectionStatusPresentation presentation_;
    QWidget* shown_;
};

class QtConnectionStatusPanel final : public ConnectionStatusPanel {
public:
    QtConnectionStatusPanel();
    ~QtConnectionStatusPanel() override;

    const std::shared_ptr<windowsystem::ManagedWindow>& window() const override { return window_; }
    void setContent(const ConnectionStatusPresentation& presentation, std::function<void()> onReconnect) override;
    void show() override;
    void close() override;

    QWidget* widget() const noexcept { return widget_.get(); }
    ConnectionStatusPanelContent* content() const noexcept { return content_; }

    static ConnectionStatusPanelFactory factory();

private:
    std::unique_ptr<QWidget> widget_;
    std::shared_ptr<windowsystem::ManagedWindow> window_;
    ConnectionStatusPanelContent* content_ = nullptr;
};

}  // namespace lumora::windowmanagement
