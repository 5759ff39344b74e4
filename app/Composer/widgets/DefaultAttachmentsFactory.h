#pragma once

// The attachments factory: turns a captured screen area, an image file or a
// dropped item into a JPEG attachment of at most 1280 pixels a side, titled
// and timestamped. Files are sniffed by content (QMimeDatabase) and accepted
// when the type is an image one that Qt reads; only regular files are read,
// their size from stat. Decoding reads the header first, so an image claiming
// more than 100 megapixels or more than Qt's allocation limit is refused
// before any pixel is decoded. File work and encoding run on the global
// executor; callers continue where they were. Nothing is written to disk and
// titles are display names only. Warnings go to "attachments.factory".

#include <chrono>
#include <functional>

#include "Composer/AttachmentsFactory.h"
#include "Images/ConversionOptions.h"
#include "Images/ImageConverter.h"

namespace lumora::composer {

class DefaultAttachmentsFactory final : public AttachmentsFactory {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;

    // The largest image decoded, in pixels.
    static constexpr std::int64_t maxDecodedPixels = 100'000'000;
    // Qt's reader refuses images needing more, in MiB.
    static constexpr int readerAllocationLimitMiB = 256;

    explicit DefaultAttachmentsFactory(Now now = [] { return std::chrono::system_clock::now(); },
                                       images::ImageConverter converter = {});

    concurrencykit::Task<core::Attachment> makeAttachment(ScreenshotImage screenshot) override;
    concurrencykit::Task<core::Attachment> makeAttachment(std::filesystem::path fileURL) override;
    concurrencykit::Task<core::Attachment> makeAttachment(DropItem item) override;

    // JPEG at 0.85 in a 1280 by 1280 box.
    static images::ConversionOptions conversionOptions();

private:
    concurrencykit::Task<core::Attachment> finish(QImage image, std::string title,
                                                  std::chrono::system_clock::time_point timestamp) const;

    Now now_;
    images::ImageConverter converter_;
};

// `time` as "yyyy-MM-dd_HH-mm-ss" in the process's time zone, POSIX digits.
std::string attachmentDateText(std::chrono::system_clock::time_point time);

// The preferred file-name extension of a MIME type, or "img" when it has none.
std::string preferredExtension(const std::string& mimeType);

}  // namespace lumora::composer
