/*
 * Turns a failed conversion's exception into a short text by rethrowing it and sorting it by type,
 * with upload errors split further by the case they carry.
 */
#include "Composer/AttachmentsFactory.h"

#include <system_error>
#include <variant>

#include "Core/Messages/AttachmentUploadingError.h"
#include "FernhollowLogger/ExceptionText.h"

namespace lumora::composer {

namespace attachmentsfactory {

std::string describe(const core::AttachmentUploadingError& error) {
    using E = core::AttachmentUploadingError;
    if (const auto* c = std::get_if<E::Oversize>(&error.value())) {
        return "the file is too large (" + std::to_string(c->actualBytes) + " bytes, the limit is " +
               std::to_string(c->limitBytes) + ")";
    }
    if (const auto* c = std::get_if<E::Unsupported>(&error.value())) {
        return "the content type " + c->contentType.value_or("(unknown)") + " is not supported";
    }
    if (std::holds_alternative<E::UploadFailed>(error.value())) return "the upload failed";
    // Reached for whatever case is not tested above, so a newly added one would get this text too.
    return "the image cannot be read";
}

}  // namespace attachmentsfactory

std::string describeConversionError(const std::exception_ptr& error) {
    try {
        // Rethrowing gives the handlers the exception's real type. The pointer must not be null,
        // since rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const core::AttachmentUploadingError& uploading) {
        return attachmentsfactory::describe(uploading);
    } catch (const concurrencykit::CancellationError&) {
        return "cancelled";
    } catch (const std::filesystem::filesystem_error& failed) {
        // The system's words for the failure, without the path.
        return failed.code().message();
    } catch (...) {
        // Has to run inside the handler, because it describes the exception being handled at that
        // moment.
        return fernhollowlogger::describeCurrentException();
    }
}

}  // namespace lumora::composer
