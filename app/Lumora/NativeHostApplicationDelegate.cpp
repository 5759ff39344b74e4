/*
 * Launching builds the coordinator, ties the renderer's end to a quit, and spawns the renderer
 * last, with the environment that the bootstrap returned. On quitting, the coordinator shuts down
 * at once, then a task awaits the renderer's shutdown before calling terminate. Flags record the
 * progress, so a launch or a quit runs once however often it is requested. The window lookup for
 * reopening and the dark palette do not touch that state.
 */
#include "Lumora/NativeHostApplicationDelegate.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "ConcurrencyKit/Task.h"
#include "Lumora/NativeHostActivityController.h"
#include "Lumora/NativeHostRenderer.h"
#include "RenderingHost/widgets/CharacterWindow.h"
#include "WindowManagement/WindowCoordinator.h"

namespace lumora::app {

namespace ck = concurrencykit;

std::shared_ptr<NativeHostApplicationDelegate> NativeHostApplicationDelegate::make(std::shared_ptr<NativeHostRenderer> renderer,
                                                                                   Launch launch) {
    return std::make_shared<NativeHostApplicationDelegate>(Private{}, std::move(renderer), std::move(launch));
}

NativeHostApplicationDelegate::NativeHostApplicationDelegate(Private, std::shared_ptr<NativeHostRenderer> renderer, Launch launch)
    : renderer_(std::move(renderer)), launch_(std::move(launch)) {
    concurrencykit::assertMainThread();
}

NativeHostApplicationDelegate::~NativeHostApplicationDelegate() = default;

void NativeHostApplicationDelegate::applicationDidFinishLaunching() {
    if (launched_) return;
    launched_ = true;
    applyDarkAppearance();
    const Environment environment = launch_.bootstrap ? launch_.bootstrap(renderer_->remoteTraces()) : Environment{};
    if (launch_.startUpdater) launch_.startUpdater();
    const auto& engine = renderer_->engine();
    if (launch_.compose) {
        coordinator_ = launch_.compose(engine, renderer_->characterWindow(), launch_.checkForUpdates, deferredQuit());
        observers_.notify();
    }
    std::weak_ptr<windowmanagement::WindowCoordinator> weakCoordinator = coordinator_;
    std::weak_ptr<NativeHostApplicationDelegate> weakSelf = weak_from_this();
    // Installed before the renderer is launched, so an early end is not missed. The handler is
    // stored in the renderer that this object owns, so a strong capture of the delegate would form
    // a cycle and neither would be freed.
    renderer_->closed = [weakCoordinator, weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->log_.error([] { return std::string("The renderer ended; quitting"); });
        if (auto coordinator = weakCoordinator.lock()) {
            coordinator->quitApplication();
        } else {
            // No coordinator to ask: the same deferred quit.
            self->deferredQuit()();
        }
    };
    if (coordinator_) coordinator_->start();
    if (launch_.remoteConfig) {
        if (const remoteconfig::Store* store = launch_.remoteConfig()) renderer_->activity()->start(*store);
    }
    // A quit that came first leaves the renderer unspawned.
    if (!renderer_->isStopping() && !isTerminating_) renderer_->launch(environment);
}

void NativeHostApplicationDelegate::applicationShouldTerminate() {
    if (isTerminating_) {
        log_.info([] { return std::string("A quit is already under way"); });
        return;
    }
    // Set before the coordinator and the observers are called: a quit requested from inside either
    // returns at the test above, and observers already see isTerminating() as true.
    isTerminating_ = true;
    log_.info([] { return std::string("Quitting"); });
    if (coordinator_) coordinator_->shutdown();
    observers_.notify();
    std::weak_ptr<NativeHostApplicationDelegate> weak = weak_from_this();
    auto renderer = renderer_;
    // The lambda captures nothing, as its closure is gone once this statement ends; the parameters
    // live in the coroutine's frame. The renderer is kept alive through its shutdown, while the
    // delegate is held weakly, so terminate is skipped if the delegate has gone.
    quitTask_ = ck::spawn(ck::mainExecutor(), [](std::shared_ptr<NativeHostRenderer> renderer,
                                                 std::weak_ptr<NativeHostApplicationDelegate> weak) -> ck::Task<void> {
        co_await NativeHostRenderer::shutdown(std::move(renderer));
        if (auto self = weak.lock()) {
            self->terminated_ = true;
            if (self->launch_.terminate) self->launch_.terminate();
        }
    }(std::move(renderer), std::move(weak)), {.name = "application quit"});
}

std::function<void()> NativeHostApplicationDelegate::deferredQuit() {
    // Several calls may queue several quits; the first to run does the work and later ones are
    // logged and dropped. Queueing lets the caller return before the coordinator is shut down.
    return [weak = weak_from_this()] {
        ck::mainExecutor()->enqueue([weak] {
            if (auto self = weak.lock()) self->applicationShouldTerminate();
        });
    };
}

QWidget* NativeHostApplicationDelegate::firstReopenableWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->isMinimized()) continue;
        const Qt::WindowType type = widget->windowType();
        // The whole type value is compared because other Qt kinds share the Window bit: Window is
        // 1 and Dialog 3, while Popup is 9 and Tool 11, so testing the bit alone would let popups
        // and tool windows through.
        if (type != Qt::Window && type != Qt::Dialog) continue;
        if (widget->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) continue;
        if (widget->testAttribute(Qt::WA_ShowWithoutActivating)) continue;
        return widget;
    }
    return nullptr;
}

bool NativeHostApplicationDelegate::applicationShouldHandleReopen() {
    if (QWidget* window = firstReopenableWindow()) {
        window->raise();
        window->activateWindow();
    }
    return false;
}

void applyDarkAppearance() {
    // The style goes first because changing it can reset the palette. If Fusion is unavailable,
    // create() gives null and the palette is applied over the current style.
    if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
    QPalette dark;
    const QColor window(40, 40, 44);
    const QColor base(28, 28, 31);
    const QColor text(236, 236, 240);
    const QColor disabledText(128, 128, 134);
    const QColor highlight(64, 128, 222);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::ToolTipBase, base);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::PlaceholderText, disabledText);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, Qt::white);
    // This scales the HSV value by 1.3: 222 becomes about 289, so it stops at 255 and the excess
    // is taken from the saturation, giving a paler blue.
    dark.setColor(QPalette::Link, highlight.lighter(130));
    dark.setColor(QPalette::Highlight, highlight);
    dark.setColor(QPalette::HighlightedText, Qt::white);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        // The calls above name no group and so set active, inactive and disabled alike; the
        // disabled greys have to come after them.
        dark.setColor(QPalette::Disabled, role, disabledText);
    }
    QApplication::setPalette(dark);
}

}  // namespace lumora::app
