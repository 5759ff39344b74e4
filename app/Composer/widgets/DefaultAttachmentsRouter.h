#pragma once

// Turns the two requests that produce attachments without a drop, showing
// an area of the screen and sending a file, into work for the attachments
// coordinator, and moves the composer panel out of the file dialog's way and
// back. Keeps no state between requests. Main thread only.

#include <functional>
#include <memory>

#include "Composer/AttachmentsCoordinator.h"
#include "Composer/widgets/FilePicker.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::composer {

class ScreenCaptureSurface;

class DefaultAttachmentsRouter final : public AttachmentsRouter {
public:
    // false closes the composer panel, true shows it (front and key, or
    // opened for typing).
    using Activate = std::function<void(bool)>;

    DefaultAttachmentsRouter(std::shared_ptr<AttachmentsCoordinator> coordinator, FilePicker filePicker,
                             fernhollowlogger::Logger logger, std::weak_ptr<ScreenCaptureSurface> screenCapture,
                             Activate activate);

    void requestShowArea(analytics::AnalyticsInteractionSource source) override;
    // Returns at once; the dialog is a task of its own, not kept.
    void requestSendFile() override;

private:
    std::shared_ptr<AttachmentsCoordinator> coordinator_;
    FilePicker filePicker_;
    fernhollowlogger::Logger logger_;
    std::weak_ptr<ScreenCaptureSurface> screenCapture_;
    Activate activate_;
};

}  // namespace lumora::composer
