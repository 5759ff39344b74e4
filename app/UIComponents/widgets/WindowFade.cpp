#include "UIComponents/widgets/WindowFade.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <mutex>

#include "UIComponents/Animation.h"
#include "UIComponents/FrameTicker.h"
#include "WindowSystem/X11Display.h"

namespace lumora::uicomponents {

namespace windowfade {

// One running fade, a child of its window so that it ends with it.
class Fade final : public QObject {
public:
    Fade(QWidget* window, double opacity, double delay, double duration, std::function<void()> completion)
        : QObject(window), window_(window), completion_(std::move(completion)) {
        setObjectName(QStringLiteral("lumora.windowFade"));
        auto& ticker = FrameTicker::shared();
        const auto start = ticker.now() + std::chrono::duration_cast<FrameTicker::Duration>(std::chrono::duration<double>(delay));
        start_ = start;
        value_ = AnimatedValue(window->windowOpacity());
        value_.animateTo(opacity, Curve::easeIn(duration), start);
        token_ = ticker.subscribe(FrameTicker::frameInterval, [this](FrameTicker::Instant now) { tick(now); });
    }
    ~Fade() override { FrameTicker::shared().unsubscribe(token_); }

    // Ends it now and runs its completion (a newer fade took over).
    void interrupt() { finish(); }

private:
    void tick(FrameTicker::Instant now) {
        if (!window_) return finish();
        if (now < start_) return;
        window_->setWindowOpacity(value_.value(now));
        if (!value_.isAnimating(now)) finish();
    }
    void finish() {
        FrameTicker::shared().unsubscribe(token_);
        auto completion = std::move(completion_);
        completion_ = {};
        deleteLater();
        setParent(nullptr);
        if (completion) completion();
    }

    QPointer<QWidget> window_;
    std::function<void()> completion_;
    AnimatedValue value_;
    FrameTicker::Instant start_{};
    FrameTicker::Token token_ = 0;
};

// Windows this layer unmapped for opacity 0 without a compositor.
constexpr const char* kHiddenByFade = "lumora.hiddenByFade";

}  // namespace windowfade

bool compositorRunning() {
    static std::mutex mutex;
    static std::unique_ptr<windowsystem::X11Display> display;
    static bool tried = false;
    std::lock_guard lock(mutex);
    if (!tried || (display && !display->isConnected())) {
        tried = true;
        display = windowsystem::X11Display::open();
    }
    return display && display->hasCompositor();
}

namespace windowfade {

windowfade::Fade* runningFade(QWidget* window) {
    return window->findChild<windowfade::Fade*>(QStringLiteral("lumora.windowFade"), Qt::FindDirectChildrenOnly);
}

// Opacity without a compositor: 0 unmaps, more maps again what 0 unmapped.
void applyWithoutCompositor(QWidget* window, double opacity) {
    window->setWindowOpacity(opacity);
    if (opacity <= 0 && window->isVisible()) {
        window->setProperty(kHiddenByFade, true);
        window->hide();
    } else if (opacity > 0 && window->property(kHiddenByFade).toBool()) {
        window->setProperty(kHiddenByFade, false);
        window->show();
    }
}

}  // namespace windowfade

void setWindowOpacityNow(QWidget* window, double opacity) {
    if (!window) return;
    delete windowfade::runningFade(window);
    if (!compositorRunning()) return windowfade::applyWithoutCompositor(window, opacity);
    window->setWindowOpacity(opacity);
}

void fadeTo(QWidget* window, double opacity, double delay, double duration, std::function<void()> completion) {
    if (!window) {
        if (completion) QTimer::singleShot(0, std::move(completion));
        return;
    }
    if (auto* running = windowfade::runningFade(window)) running->interrupt();
    if (!compositorRunning()) {
        windowfade::applyWithoutCompositor(window, opacity);
        if (completion) QTimer::singleShot(0, std::move(completion));
        return;
    }
    if (opacity > 0 && window->property(windowfade::kHiddenByFade).toBool()) {
        window->setProperty(windowfade::kHiddenByFade, false);
        window->show();
    }
    new windowfade::Fade(window, opacity, delay, duration, std::move(completion));
}

void fadeIn(QWidget* window, double delay, double duration, std::function<void()> completion) {
    fadeTo(window, 1, delay, duration, std::move(completion));
}

void fadeOut(QWidget* window, double delay, double duration, std::function<void()> completion) {
    fadeTo(window, 0, delay, duration, std::move(completion));
}

}  // namespace lumora::uicomponents
