/*
 * Starts the two ways of adding an attachment by hand, a captured screen area and the file dialog,
 * and delivers both results to the coordinator. Each pending request holds copies of what it needs
 * instead of the router, so it can finish after the router is destroyed.
 */
#include "Composer/widgets/DefaultAttachmentsRouter.h"

#include <QGuiApplication>
#include <QWindow>

#include "Composer/AttachmentEntry.h"
#include "Composer/widgets/ScreenCaptureSurface.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::composer {

namespace {

// Brings the application forward so the dialog opens in front; a window
// manager may refuse, and the flow goes on.
void activateApplication() {
    if (auto* window = QGuiApplication::focusWindow()) window->requestActivate();
}

}  // namespace

DefaultAttachmentsRouter::DefaultAttachmentsRouter(std::shared_ptr<AttachmentsCoordinator> coordinator,
                                                   FilePicker filePicker, fernhollowlogger::Logger logger,
                                                   std::weak_ptr<ScreenCaptureSurface> screenCapture,
                                                   Activate activate)
    : coordinator_(std::move(coordinator)),
      filePicker_(filePicker),
      logger_(std::move(logger)),
      screenCapture_(std::move(screenCapture)),
      activate_(std::move(activate)) {
    concurrencykit::assertMainThread();
}

void DefaultAttachmentsRouter::requestShowArea(analytics::AnalyticsInteractionSource source) {
    // The surface is only borrowed: it is locked for this call, and if it is gone the request ends
    // with a warning.
    auto screenCapture = screenCapture_.lock();
    if (!screenCapture) {
        logger_.warning([] { return std::string("requestShowArea: screenCapture not available"); });
        return;
    }
    // The callback owns a reference to the coordinator, which therefore still exists when the
    // image arrives.
    screenCapture->requestCapture(source, [coordinator = coordinator_](std::shared_ptr<const images::RawImage> image) {
        coordinator->addImage(std::move(image));
    });
}

void DefaultAttachmentsRouter::requestSendFile() {
    // The task keeps the coordinator until the dialog has answered.
    concurrencykit::spawn(concurrencykit::mainExecutor(),
                          [coordinator = coordinator_, picker = filePicker_, activate = activate_]() -> concurrencykit::Task<void> {
                              activateApplication();
                              // The optional hook gets false before the dialog opens and true
                              // after the files have been added; an empty answer returns before
                              // the second call.
                              if (activate) activate(false);
                              auto files = co_await picker.pickFiles(AttachmentLimits::allowedTypes(),
                                                                     AttachmentLimits::maxFiles);
                              if (files.empty()) co_return;
                              // Files are added one by one in the order the picker returned them.
                              for (auto& file : files) coordinator->addFile(std::move(file));
                              if (activate) activate(true);
                          });
}

}  // namespace lumora::composer
