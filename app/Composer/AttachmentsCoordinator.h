#pragma once

// The interfaces through which the composer, the side menu and the
// screen-area capture add, remove and collect attachments, and through which
// the attach menu asks for a screen area or the file picker. Main thread only.

#include <filesystem>
#include <functional>
#include <vector>

#include "Analytics/AnalyticsInteractionSource.h"
#include "Composer/AttachmentStore.h"
#include "Composer/AttachmentsFactory.h"
#include "Composer/DropItem.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"
#include "CoreBase/Attachment.h"

namespace lumora::composer {

class AttachmentInput {
public:
    virtual ~AttachmentInput() = default;
    // A captured screen area.
    virtual void addImage(ScreenshotImage image) = 0;
    // A file the user picked.
    virtual void addFile(std::filesystem::path fileURL) = 0;
    // The items of a drop, one conversion each.
    virtual void addItems(std::vector<DropItem> items) = 0;
};

class AttachmentsController {
public:
    virtual ~AttachmentsController() = default;
    // Throws AttachmentsControllerError (notFound) for an id the store lacks.
    virtual void remove(const std::string& id) = 0;
    virtual void removeAll() = 0;
};

class AttachmentsCoordinator : public AttachmentInput, public AttachmentsController {
public:
    // The store's entries; observers are told after each change.
    virtual const AttachmentEntries& entries() const = 0;
    virtual concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) = 0;
    virtual void removeObserver(concurrencykit::ChangeObservers::Token token) = 0;
    // The store's snapshots.
    virtual EventBus<AttachmentStore::Snapshot> changes() const = 0;
    // Waits until no conversion runs, then gives the ready attachments in
    // entry order. Ends with CancellationError when its caller is cancelled.
    virtual concurrencykit::Task<std::vector<core::Attachment>> readyAttachments() = 0;
};

class AttachmentsRouter {
public:
    virtual ~AttachmentsRouter() = default;
    // A screen-area capture, reported with where the request came from.
    virtual void requestShowArea(analytics::AnalyticsInteractionSource source) = 0;
    // The file picker.
    virtual void requestSendFile() = 0;
};

}  // namespace lumora::composer
