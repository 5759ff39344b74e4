#pragma once

// What turns one attachment source into an attachment: a captured screen
// area, an image file, or an item of a drop. Failures are thrown
// (core::AttachmentUploadingError, the system's own errors, cancellation).

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "Composer/DropItem.h"
#include "ConcurrencyKit/Task.h"
#include "CoreBase/Attachment.h"

namespace lumora::images {
struct RawImage;
}

namespace lumora::composer {

// A captured screen area; shared, since its pixels are handed on as they are.
using ScreenshotImage = std::shared_ptr<const images::RawImage>;

class AttachmentsFactory {
public:
    virtual ~AttachmentsFactory() = default;

    virtual concurrencykit::Task<core::Attachment> makeAttachment(ScreenshotImage screenshot) = 0;
    virtual concurrencykit::Task<core::Attachment> makeAttachment(std::filesystem::path fileURL) = 0;
    virtual concurrencykit::Task<core::Attachment> makeAttachment(DropItem item) = 0;
};

// A conversion that did not end in time (a stalled file system, a drop that
// never delivers).
class AttachmentConversionTimedOut : public std::runtime_error {
public:
    explicit AttachmentConversionTimedOut(std::chrono::seconds after)
        : std::runtime_error("timed out after " + std::to_string(after.count()) + " s") {}
};

// The text a failed conversion is logged with; never the file's contents.
std::string describeConversionError(const std::exception_ptr& error);

}  // namespace lumora::composer
