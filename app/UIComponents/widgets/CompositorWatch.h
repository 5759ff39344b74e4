#pragma once

// Tells when a compositing manager starts or stops on a window's screen, from
// the XFixes selection events on Qt's own X connection (nothing is polled).
// Off X11 it never tells. Main thread only.

#include <QAbstractNativeEventFilter>

#include <functional>
#include <optional>

#include "WindowSystem/CompositorSelection.h"

class QWidget;

namespace lumora::uicomponents {

class CompositorWatch final : private QAbstractNativeEventFilter {
public:
    // Watches the screen of `window`, a top-level widget (its native window is
    // made now); `changed` gets whether one runs after each start or stop.
    CompositorWatch(QWidget* window, std::function<void(bool running)> changed);
    ~CompositorWatch() override;
    CompositorWatch(const CompositorWatch&) = delete;
    CompositorWatch& operator=(const CompositorWatch&) = delete;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    std::optional<windowsystem::CompositorSelection> selection_;
    std::function<void(bool)> changed_;
};

}  // namespace lumora::uicomponents
