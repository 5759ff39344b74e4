/*
 * Each makeAttachment() overload obtains a QImage and a title in its own way, then hands both to
 * finish(), which converts the image and adds the id. Files and dropped bytes first hop to the
 * global executor, where cheap checks (file kind, type, byte size) run before the decoder.
 * Refusals surface as AttachmentUploadingError: unsupported type, too many bytes, or an invalid
 * image. A failed stat is the exception and surfaces as a filesystem_error.
 */
#include "Composer/widgets/DefaultAttachmentsFactory.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QMimeDatabase>

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "ConcurrencyKit/Executor.h"
#include "Core/Messages/AttachmentUploadingError.h"
#include "Composer/AttachmentEntry.h"
#include "FernhollowLogger/Logger.h"
#include "Foundation/UUID.h"
#include "Images/ImageConverterError.h"
#include "Images/RawImage.h"

namespace lumora::composer {

using concurrencykit::Task;
using core::AttachmentUploadingError;

namespace defaultattachmentsfactory {

// Built on first use; the language makes that initialization thread-safe, which matters as callers
// may be on different executors.
const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger shared("attachments.factory");
    return shared;
}

[[noreturn]] void throwInvalidImage() { throw AttachmentUploadingError(AttachmentUploadingError::InvalidImage{}); }

[[noreturn]] void throwUnsupported(std::optional<std::string> type) {
    throw AttachmentUploadingError(AttachmentUploadingError::Unsupported{std::move(type)});
}

// The limit itself is allowed: only a size above maxFileBytes throws, and the error carries both
// numbers.
void checkSize(std::int64_t bytes) {
    if (bytes > AttachmentLimits::maxFileBytes) {
        throw AttachmentUploadingError(AttachmentUploadingError::Oversize{bytes, AttachmentLimits::maxFileBytes});
    }
}

// Reads the header, then the first image, within the pixel and allocation bounds.
QImage decode(QImageReader& reader) {
    // In Qt this setting is static, so it holds for the whole process and not just this reader. An
    // image over it makes read() return null, which ends as an invalid image below.
    reader.setAllocationLimit(DefaultAttachmentsFactory::readerAllocationLimitMiB);
    reader.setAutoTransform(false);
    if (!reader.canRead()) throwInvalidImage();
    const QSize size = reader.size();
    // A format that does not give its size in the header yields an invalid QSize, and then only
    // the allocation limit applies. The factors are widened before multiplying, since 65536 by
    // 65536 is already past 32 bits. 10000 by 10000 is exactly 100,000,000 and passes this test,
    // but at 4 bytes a pixel it needs about 381 MiB and read() refuses it.
    if (size.isValid() &&
        std::int64_t(size.width()) * std::int64_t(size.height()) > DefaultAttachmentsFactory::maxDecodedPixels) {
        throwInvalidImage();
    }
    QImage image = reader.read();
    if (image.isNull()) throwInvalidImage();
    return image;
}

bool isImageType(const QMimeType& type) { return type.isValid() && type.name().startsWith(QLatin1String("image/")); }

// The MIME database and Qt's image plugins may use different names for one format, so the aliases
// and the direct parents are tried after the name itself. Parents outside image/ do not count.
bool qtReads(const QMimeType& type) {
    const auto supported = QImageReader::supportedMimeTypes();
    if (supported.contains(type.name().toLatin1())) return true;
    for (const auto& alias : type.aliases()) {
        if (supported.contains(alias.toLatin1())) return true;
    }
    for (const auto& parent : type.parentMimeTypes()) {
        if (parent.startsWith(QLatin1String("image/")) && supported.contains(parent.toLatin1())) return true;
    }
    return false;
}

// The content type of something that is not a regular file.
std::string specialFileType(mode_t mode) {
    if (S_ISDIR(mode)) return "inode/directory";
    if (S_ISFIFO(mode)) return "inode/fifo";
    if (S_ISCHR(mode)) return "inode/chardevice";
    if (S_ISBLK(mode)) return "inode/blockdevice";
    if (S_ISSOCK(mode)) return "inode/socket";
    return "application/octet-stream";
}

struct Decoded {
    QImage image;
    std::string title;
};

// Every step of a file that touches the file system; on the global executor.
Decoded readFile(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // Saved at once, because building the exception's message may allocate and overwrite
        // errno.
        const int error = errno;
        throw std::filesystem::filesystem_error("cannot read the file's attributes", std::error_code(error, std::generic_category()));
    }
    if (!S_ISREG(info.st_mode)) throwUnsupported(specialFileType(info.st_mode));
    const QString name = QString::fromStdString(path.string());
    // MatchContent ignores the file name, so a PNG named photo.txt is still taken as image/png.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchContent);
    if (!isImageType(type) || !qtReads(type)) {
        throwUnsupported(type.isValid() ? std::optional(type.name().toStdString()) : std::nullopt);
    }
    checkSize(std::int64_t(info.st_size));
    QImageReader reader(name);
    QImage image = decode(reader);
    return {std::move(image), path.filename().string()};
}

QImage readData(const platform::SharedBytes& bytes) {
    checkSize(std::int64_t(bytes.size()));
    // fromRawData borrows the bytes without copying, so they have to outlive the buffer and the
    // reader; the caller's reference covers this whole function.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = decode(reader);
    return image.copy();  // detached from the borrowed bytes
}

// The path is taken by value so that the coroutine owns it across the switch of executor; a
// reference could dangle by the time readFile() runs.
Task<Decoded> readFileOffMain(std::filesystem::path path) {
    co_await concurrencykit::on(concurrencykit::globalExecutor());
    co_return readFile(path);
}

// The reader sniffs the bytes itself: the type the drop named only picks the title's extension.
Task<QImage> readDataOffMain(platform::SharedBytes bytes) {
    co_await concurrencykit::on(concurrencykit::globalExecutor());
    co_return readData(bytes);
}

}  // namespace defaultattachmentsfactory

DefaultAttachmentsFactory::DefaultAttachmentsFactory(Now now, images::ImageConverter converter)
    : now_(std::move(now)), converter_(converter) {}

images::ConversionOptions DefaultAttachmentsFactory::conversionOptions() {
    return {images::ConversionFormat::jpeg(0.85),
            images::ImageSize{AttachmentLimits::maxPixelDimension, AttachmentLimits::maxPixelDimension}};
}

Task<core::Attachment> DefaultAttachmentsFactory::makeAttachment(ScreenshotImage screenshot) {
    // The clock is read once, so the title and the attachment's timestamp name the same moment.
    const auto timestamp = now_();
    std::string title = "Screenshot_" + attachmentDateText(timestamp) + ".jpg";
    if (!screenshot || screenshot->cgImage.isNull()) defaultattachmentsfactory::throwInvalidImage();
    co_return co_await finish(screenshot->cgImage, std::move(title), timestamp);
}

Task<core::Attachment> DefaultAttachmentsFactory::makeAttachment(std::filesystem::path fileURL) {
    auto decoded = co_await defaultattachmentsfactory::readFileOffMain(std::move(fileURL));
    co_return co_await finish(std::move(decoded.image), std::move(decoded.title), now_());
}

Task<core::Attachment> DefaultAttachmentsFactory::makeAttachment(DropItem item) {
    // A dropped file takes the same route as a picked one and keeps its file name as title; raw
    // image data gets a title made from the time.
    if (auto* file = std::get_if<DropItem::File>(&item.value)) co_return co_await makeAttachment(file->path);
    const auto* data = std::get_if<DropItem::ImageData>(&item.value);
    // Neither a file nor image data: there is no type to report, so the error carries none.
    if (!data) defaultattachmentsfactory::throwUnsupported(std::nullopt);
    QImage image = co_await defaultattachmentsfactory::readDataOffMain(data->bytes);
    const auto timestamp = now_();
    std::string title = "Image_" + attachmentDateText(timestamp) + "." + preferredExtension(data->mimeType);
    co_return co_await finish(std::move(image), std::move(title), timestamp);
}

// The last step shared by the three overloads. Only converter errors are turned into an invalid
// image; other exceptions, cancellation among them, pass through unchanged.
Task<core::Attachment> DefaultAttachmentsFactory::finish(QImage image, std::string title,
                                                         std::chrono::system_clock::time_point timestamp) const {
    // Checked before the conversion, so a cancelled task does not pay for scaling and encoding.
    concurrencykit::checkCancellation();
    images::CompressedImage compressed;
    try {
        compressed = co_await converter_.convert(std::move(image), conversionOptions());
    } catch (const images::ImageConverterError& error) {
        // The reason is logged here because InvalidImage has no room for it.
        defaultattachmentsfactory::logger().warning([&] { return std::string("image compress failed: ") + error.what(); });
        defaultattachmentsfactory::throwInvalidImage();
    }
    co_return core::Attachment{platform::makeUUIDString(), timestamp, std::move(title), std::move(compressed)};
}

std::string attachmentDateText(std::chrono::system_clock::time_point time) {
    // Fractions of a second are lost, so two images made within the same second get the same time
    // text.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::tzset();
    // localtime_r need not read the TZ setting itself, hence the tzset call before it. It returns
    // null when the year does not fit, and the fallback keeps the usual shape.
    if (!::localtime_r(&seconds, &local)) return "0000-00-00_00-00-00";
    // tm_year counts from 1900 and tm_mon from 0, so 99 and 11 give 1999-12.
    return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
}

std::string preferredExtension(const std::string& mimeType) {
    const QMimeType type = QMimeDatabase().mimeTypeForName(QString::fromStdString(mimeType));
    // preferredSuffix() comes without a dot, as in png, so the caller puts the dot in the title.
    const QString suffix = type.isValid() ? type.preferredSuffix() : QString();
    return suffix.isEmpty() ? std::string("img") : suffix.toStdString();
}

}  // namespace lumora::composer
