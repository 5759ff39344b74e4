#include "ScreenshotKit/SingleScreenshotSession.h"

#include <algorithm>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::screenshotkit {

namespace singlescreenshotsession {

const fernhollowlogger::Logger& sessionLog() {
    static const fernhollowlogger::Logger instance("screenshot.session");
    return instance;
}

}  // namespace singlescreenshotsession

using singlescreenshotsession::sessionLog;

SingleScreenshotSession::SingleScreenshotSession(Dependencies dependencies,
                                                 std::shared_ptr<displaycapture::DisplayTopology> topology,
                                                 CaptureRegion captureRegion)
    : dependencies_(std::move(dependencies)), topology_(std::move(topology)), captureRegion_(std::move(captureRegion)) {
    concurrencykit::assertMainThread();
}

SingleScreenshotSession::~SingleScreenshotSession() {
    pointerWatch_.release();
    if (panel_) panel_->orderOut();
}

std::optional<displaycapture::DisplayID> SingleScreenshotSession::shownDisplay() const {
    if (!panel_) return std::nullopt;
    return panel_->displayID();
}

std::optional<displaycapture::Display> SingleScreenshotSession::displayUnderPointer() {
    if (!topology_) return std::nullopt;
    const auto id = displaycapture::activeDisplayID(*topology_);
    if (!id) return std::nullopt;
    for (const auto& display : topology_->displays()) {
        if (display.id == *id) return display;
    }
    return std::nullopt;
}

void SingleScreenshotSession::start() {
    if (panel_) return;
    present();
    if (observing_ || !topology_) return;
    observing_ = true;
    // Told on any thread; the move itself is the main thread's.
    std::weak_ptr<SingleScreenshotSession> weak = weak_from_this();
    pointerWatch_ = topology_->watch([weak] {
        concurrencykit::mainExecutor()->enqueue([weak] {
            if (auto self = weak.lock()) self->follow();
        });
    });
}

void SingleScreenshotSession::present() {
    const auto screen = displayUnderPointer();
    if (panel_) {
        panel_->orderOut();
        panel_.reset();
    }
    if (!screen || !dependencies_.factory) return;
    std::weak_ptr<SingleScreenshotSession> weak = weak_from_this();
    CaptureOverlayViewModel::Dependencies deps;
    deps.screen = *screen;
    deps.captureRegion = captureRegion_;
    deps.onCapturing = [weak] {
        auto self = weak.lock();
        if (self && self->dependencies_.onCapturing) self->dependencies_.onCapturing();
    };
    deps.onSuccess = [weak](Screenshot screenshot) {
        if (auto self = weak.lock()) self->finish(std::move(screenshot));
    };
    deps.onCancel = [weak] {
        if (auto self = weak.lock()) self->finish(ScreenCaptureCancelled{});
    };
    panel_ = dependencies_.factory->makePanel(*screen, std::make_shared<CaptureOverlayViewModel>(std::move(deps)));
    shownScreen_ = screen;
    if (panel_) panel_->present();
}

void SingleScreenshotSession::follow() {
    if (!panel_) return;
    // The overlay's display was made larger or smaller, moved or taken
    // away: its frame and its picture of the screen are stale (and the
    // windows' own idea of the screens may not have caught up yet), so the
    // selection ends; the person selects again on the screen as it is now.
    if (shownScreen_ && topology_) {
        const auto displays = topology_->displays();
        if (std::find(displays.begin(), displays.end(), *shownScreen_) == displays.end()) {
            sessionLog().info([] { return "the overlay's display changed: the selection ends"; });
            finish(ScreenCaptureCancelled{});
            return;
        }
    }
    // A drag sends its moves to the overlay: it never moves while a button is held.
    if (panel_->buttonHeld()) return;
    const auto screen = displayUnderPointer();
    if (!screen || screen->id == panel_->displayID()) return;
    present();
}

void SingleScreenshotSession::cancel() {
    if (!panel_) return;
    finish(ScreenCaptureCancelled{});
}

void SingleScreenshotSession::finish(ScreenCaptureResult result) {
    // Only a shown overlay reports, so a late capture after Escape is ignored.
    if (!panel_) return;
    auto panel = std::move(panel_);
    panel->orderOut();
    pointerWatch_.release();
    observing_ = false;
    auto onFinished = dependencies_.onFinished;
    // The panel (and its view model) may be the caller: dropped after the report.
    if (onFinished) onFinished(std::move(result));
    concurrencykit::mainExecutor()->enqueue([panel = std::shared_ptr<CaptureOverlayPanel>(std::move(panel))] {});
}

std::shared_ptr<ScreenshotSession> DefaultScreenshotSessionFactory::makeSession(
    std::function<void()> onCapturing, std::function<void(ScreenCaptureResult)> onFinished) const {
    return std::make_shared<SingleScreenshotSession>(
        SingleScreenshotSession::Dependencies{overlays_, std::move(onCapturing), std::move(onFinished)}, topology_,
        captureRegion_);
}

}  // namespace lumora::screenshotkit
