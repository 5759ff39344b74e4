/*
 * Takes a capture request from the hotkey or a caller through to the finished image.
 * requestCapture spawns a task that passes the access gate and waits for fading windows, then
 * beginCapture makes the session, and finished receives its result. A set session_ means that a
 * selection is running, and isEnabled_ follows the app's phase; both are checked before and after
 * the wait. Tasks and callbacks hold the surface weakly, so it can go away while they are pending.
 */
#include "Composer/widgets/ScreenCaptureSurface.h"

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Hotkeys/HotkeyBinding.h"
#include "WindowManagement/ShortcutRegistrySurface.h"
#include "UIComponents/widgets/WindowFade.h"
#include "WindowManagement/WindowCoordinator.h"

namespace lumora::composer {

using windowmanagement::AppPhase;

ScreenCaptureSurface::ScreenCaptureSurface(std::shared_ptr<const screenshotkit::ScreenshotSessionFactory> factory,
                                           ui::ScreenRecordingAccess access,
                                           std::shared_ptr<screencapture::ScreenCaptureAnalyticsProtocol> analytics)
    : factory_(std::move(factory)), access_(std::move(access)), analytics_(std::move(analytics)) {
    concurrencykit::assertMainThread();
}

ScreenCaptureSurface::~ScreenCaptureSurface() = default;

void ScreenCaptureSurface::start() {
    auto coordinator = this->coordinator();
    if (!coordinator) return;
    std::weak_ptr<ScreenCaptureSurface> weak = weak_from_this();
    // Installed under the same hotkey ID that stop uninstalls.
    coordinator->requireSurface<windowmanagement::ShortcutRegistrySurface>()->install(
        hotkeys::HotkeyID::captureScreenshot(), [weak] {
            if (auto self = weak.lock()) self->requestShowAreaFromHotkey();
        });
}

void ScreenCaptureSurface::requestShowAreaFromHotkey() {
    auto coordinator = this->coordinator();
    if (!coordinator) return;
    // The hotkey goes through the attachment intent instead of calling requestCapture, because
    // only the requester can supply the callback that takes the image. Without such a surface the
    // key does nothing.
    if (auto intent = coordinator->surface<windowmanagement::AttachmentInputIntent>()) {
        intent->requestShowArea(analytics::AnalyticsInteractionSource::hotkey);
    }
}

void ScreenCaptureSurface::stop() {
    if (auto coordinator = this->coordinator()) {
        coordinator->requireSurface<windowmanagement::ShortcutRegistrySurface>()->uninstall(
            hotkeys::HotkeyID::captureScreenshot());
    }
    // Taken out first: the session reports cancelled synchronously.
    if (auto session = std::move(session_)) session->cancel();
    session_.reset();
}

void ScreenCaptureSurface::phaseDidChange(const AppPhase& phase) {
    if (phase.kind() == AppPhase::Kind::sessionActive) {
        // A repeated active phase leaves a running selection alone.
        isEnabled_ = true;
        return;
    }
    // Cleared before the cancel, so a request made while the session reports its end is already
    // refused.
    isEnabled_ = false;
    if (auto session = std::move(session_)) session->cancel();
    session_.reset();
}

void ScreenCaptureSurface::requestCapture(analytics::AnalyticsInteractionSource source, OnCaptured onCaptured) {
    // session_ is set only in beginCapture, so two quick requests can both pass here; the check
    // there drops the later one.
    if (!isEnabled_ || session_) return;
    std::weak_ptr<ScreenCaptureSurface> weak = weak_from_this();
    // The gate may show a prompt or an alert: never inside the caller.
    concurrencykit::spawn(concurrencykit::mainExecutor(), [weak, source, onCaptured = std::move(onCaptured)]() mutable -> concurrencykit::Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        // A refusal ends the request without calling onCaptured.
        if (!self->access_.ensureAccess(source)) co_return;
        // The strong reference is dropped before suspending, so that the wait for the fade does
        // not keep the surface alive; it is locked again afterwards.
        self.reset();
        // A menu still fading out would be caught half drawn in the screen's picture.
        co_await concurrencykit::withContinuation<void>(
            [](concurrencykit::Continuation<void> done) { uicomponents::whenWindowFadesEnd([done]() mutable { done.resume(); }); });
        if (auto surface = weak.lock()) surface->beginCapture(source, std::move(onCaptured));
    });
}

void ScreenCaptureSurface::beginCapture(analytics::AnalyticsInteractionSource source, OnCaptured onCaptured) {
    // Another request may have won while this one was at the gate.
    if (!isEnabled_ || session_ || !factory_) return;
    std::weak_ptr<ScreenCaptureSurface> weak = weak_from_this();
    auto session = factory_->makeSession(
        [weak] {
            auto self = weak.lock();
            if (self && self->composerPanel_.closePanel) self->composerPanel_.closePanel();
        },
        [weak, source, onCaptured = std::move(onCaptured)](screenshotkit::ScreenCaptureResult result) {
            if (auto self = weak.lock()) self->finished(source, onCaptured, std::move(result));
        });
    if (!session) return;
    // Stored before start: a session that ends within start is then cleared by finished. Stored
    // afterwards, the ended session would stay here and block later requests.
    session_ = session;
    session->start();
}

void ScreenCaptureSurface::finished(analytics::AnalyticsInteractionSource source, const OnCaptured& onCaptured,
                                    screenshotkit::ScreenCaptureResult result) {
    // Cleared first, so that the callbacks below see no selection running and a new request made
    // from them is not dropped.
    session_.reset();
    auto* screenshot = std::get_if<screenshotkit::Screenshot>(&result);
    // Any result other than a screenshot stops here, with nothing logged and the requester not
    // called.
    if (!screenshot) return;
    if (analytics_) {
        analytics_->log({screencapture::ScreenCaptureAnalytics::ScreenCaptureRegionSelected{source}});
    }
    if (onCaptured) onCaptured(screenshot->image);
    // Shown after onCaptured, so the requester has the image before the panel comes back.
    if (composerPanel_.showPanel) composerPanel_.showPanel();
}

void ScreenCaptureSurface::cancelSelection() {
    if (session_) session_->cancel();
}

}  // namespace lumora::composer
