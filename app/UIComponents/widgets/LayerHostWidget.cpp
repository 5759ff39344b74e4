#include "UIComponents/widgets/LayerHostWidget.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QWindow>

#include <map>
#include <mutex>
#include <set>

#include "UIComponents/widgets/LayerPainter.h"
#include "WindowSystem/VisibilityWatcher.h"

namespace lumora::uicomponents::layers {
namespace layer_host {

namespace ws = windowsystem;

// One X connection for every host in the process: which windows are fully
// covered, by the server's visibility reports.
class Coverage {
public:
    static Coverage& shared() {
        static Coverage* coverage = new Coverage();
        return *coverage;
    }

    // Returns the window watched (0 when nothing reports coverage here).
    std::uint32_t watch(QWidget* window, LayerHostWidget* host) {
        if (!open()) return 0;
        const auto id = static_cast<ws::WindowId>(window->winId());
        if (!hosts_.contains(id) && !watcher_->watch(id)) return 0;
        hosts_[id].insert(host);
        // Reports the connection read while waiting for that reply wait in its queue.
        read();
        return id;
    }

    void unwatch(std::uint32_t window, LayerHostWidget* host) {
        const auto found = hosts_.find(window);
        if (found == hosts_.end()) return;
        found->second.erase(host);
        if (found->second.empty()) {
            hosts_.erase(found);
            covered_.erase(window);
            watcher_->unwatch(window);
        }
    }

    bool isCovered(std::uint32_t window) const { return covered_.contains(window); }

private:
    bool open() {
        if (watcher_) return true;
        if (tried_ || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
        tried_ = true;
        watcher_ = ws::VisibilityWatcher::open();
        if (!watcher_) return false;
        notifier_ = new QSocketNotifier(watcher_->fileDescriptor(), QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, [this] { read(); });
        return true;
    }

    void read() {
        watcher_->dispatch([this](ws::WindowId window, ws::WindowVisibility visibility) {
            const auto found = hosts_.find(window);
            if (found == hosts_.end()) return;
            const bool covered = visibility == ws::WindowVisibility::fullyObscured;
            if (covered) covered_.insert(window); else covered_.erase(window);
            const auto hosts = found->second;  // a host may unwatch while told
            for (LayerHostWidget* host : hosts) host->setWindowCovered(covered);
        });
    }

    bool tried_ = false;
    std::unique_ptr<ws::VisibilityWatcher> watcher_;
    QSocketNotifier* notifier_ = nullptr;
    std::map<std::uint32_t, std::set<LayerHostWidget*>> hosts_;
    std::set<std::uint32_t> covered_;
};

// Decorations are not announced: assistive technology sees an invisible element.
class Unannounced final : public QAccessibleWidget {
public:
    explicit Unannounced(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }
};

QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
    if (auto* host = dynamic_cast<LayerHostWidget*>(object)) return new Unannounced(host);
    return nullptr;
}

}  // namespace layer_host

LayerHostWidget::LayerHostWidget(std::shared_ptr<LayerContent> content, QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
    static std::once_flag accessible;
    std::call_once(accessible, [] { QAccessible::installFactory(layer_host::accessibleFor); });
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

LayerHostWidget::~LayerHostWidget() {
    if (token_) FrameTicker::shared().unsubscribe(*token_);
    if (coverageWindow_ != 0) layer_host::Coverage::shared().unwatch(coverageWindow_, this);
    if (window_) window_->removeEventFilter(this);
    if (handle_) handle_->removeEventFilter(this);
}

void LayerHostWidget::contentChanged() {
    update();
    updateTicking();
}

void LayerHostWidget::setWindowCovered(bool covered) {
    covered_ = covered;
    reportScreenState();
}

void LayerHostWidget::setOverhang(const QMargins& overhang) {
    if (overhang == overhang_) return;
    overhang_ = overhang;
    resizeEvent(nullptr);
}

QRect LayerHostWidget::contentRect() const { return rect().marginsRemoved(overhang_); }

void LayerHostWidget::resizeEvent(QResizeEvent*) {
    const QRect inner = contentRect();
    if (content_) content_->layout(Rect{{0, 0}, {double(std::max(0, inner.width())), double(std::max(0, inner.height()))}});
    contentChanged();
}

void LayerHostWidget::showEvent(QShowEvent*) {
    followWindow();
    reportScreenState();
}

void LayerHostWidget::hideEvent(QHideEvent*) { reportScreenState(); }

void LayerHostWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        followWindow();
        reportScreenState();
    }
    QWidget::changeEvent(event);
}

// The window's state, its exposure and its screen (for the scale).
bool LayerHostWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::WindowStateChange) {
        reportScreenState();
    } else if (watched == handle_ && (event->type() == QEvent::Expose || event->type() == QEvent::Hide ||
                                      event->type() == QEvent::ScreenChangeInternal)) {
        // The window's own handler updates its exposure first.
        const bool result = QWidget::eventFilter(watched, event);
        QMetaObject::invokeMethod(this, [this] { reportScreenState(); }, Qt::QueuedConnection);
        return result;
    }
    return QWidget::eventFilter(watched, event);
}

void LayerHostWidget::followWindow() {
    QWidget* window = this->window();
    if (window != window_) {
        if (window_) window_->removeEventFilter(this);
        if (coverageWindow_ != 0) layer_host::Coverage::shared().unwatch(coverageWindow_, this);
        coverageWindow_ = 0;
        covered_ = false;
        window_ = window;
        window_->installEventFilter(this);
    }
    QWindow* handle = window->windowHandle();
    if (handle != handle_) {
        if (handle_) handle_->removeEventFilter(this);
        disconnect(screenChange_);
        handle_ = handle;
        if (handle != nullptr) {
            handle->installEventFilter(this);
            screenChange_ = connect(handle, &QWindow::screenChanged, this, [this] { reportScreenState(); });
        }
    }
    if (coverageWindow_ == 0 && handle != nullptr) {
        coverageWindow_ = layer_host::Coverage::shared().watch(window, this);
        covered_ = coverageWindow_ != 0 && layer_host::Coverage::shared().isCovered(coverageWindow_);
    }
}

void LayerHostWidget::reportScreenState() {
    const bool hasWindow = handle_ != nullptr;
    onScreen_ = hasWindow && isVisible() && handle_->isExposed() && !(window_ && window_->isMinimized()) && !covered_;
    scale_ = hasWindow ? devicePixelRatioF() : 2.0;
    if (content_) content_->setScreenState(onScreen_, scale_);
    contentChanged();
}

void LayerHostWidget::updateTicking() {
    auto& ticker = FrameTicker::shared();
    const int rate = onScreen_ && content_ ? content_->layer()->preferredFramesPerSecond(mediaTime(ticker.now())) : 0;
    if (token_ && rate != tokenRate_) {
        ticker.unsubscribe(*token_);
        token_.reset();
    }
    if (rate > 0 && !token_) {
        tokenRate_ = rate;
        token_ = ticker.subscribe(std::chrono::nanoseconds(1'000'000'000 / rate), [this](FrameTicker::Instant now) {
            ++frames_;
            content_->layer()->removeFinishedAnimations(mediaTime(now));
            update();
            updateTicking();
        });
    }
}

void LayerHostWidget::paintEvent(QPaintEvent*) {
    if (!content_) return;
    QPainter painter(this);
    painter.translate(overhang_.left(), overhang_.top());
    paintPresentation(painter, content_->layer()->presentation(currentMediaTime()), devicePixelRatioF());
}

}  // namespace lumora::uicomponents::layers
