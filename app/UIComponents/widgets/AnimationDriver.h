#pragma once

// Repaints a view on every frame of the process's frame ticker while its
// animation runs, and lets the ticker stop when it ends.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "UIComponents/FrameTicker.h"

namespace lumora::uicomponents {

class AnimationDriver {
public:
    explicit AnimationDriver(QWidget* view) : view_(view) {}
    ~AnimationDriver() { stop(); }
    AnimationDriver(const AnimationDriver&) = delete;
    AnimationDriver& operator=(const AnimationDriver&) = delete;

    // Repaints while `animating(now)` holds (checked on each frame).
    void run(std::function<bool(FrameTicker::Instant)> animating);
    void stop();
    bool isRunning() const noexcept { return token_.has_value(); }
    FrameTicker::Instant now() const { return FrameTicker::shared().now(); }

private:
    QPointer<QWidget> view_;
    std::function<bool(FrameTicker::Instant)> animating_;
    std::optional<FrameTicker::Token> token_;
};

}  // namespace lumora::uicomponents
