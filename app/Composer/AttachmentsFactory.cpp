#include "Composer/AttachmentsFactory.h"

#include <system_error>
#include <variant>

#include "Core/Messages/AttachmentUploadingError.h"

namespace lumora::composer {

namespace attachmentsfactory {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

std::string describe(const core::AttachmentUploadingError& error) {
    using E = core::AttachmentUploadingError;
    return std::visit(Overloaded{
                          [](const E::Oversize& c) {
                              return "the file is too large (" + std::to_string(c.actualBytes) + " bytes, the limit is " +
                                     std::to_string(c.limitBytes) + ")";
                          },
                          [](const E::Unsupported& c) {
                              return "the content type " + (c.contentType ? *c.contentType : std::string("(unknown)")) +
                                     " is not supported";
                          },
                          [](const E::UploadFailed&) { return std::string("the upload failed"); },
                          [](const E::InvalidImage&) { return std::string("the image cannot be read"); },
                      },
                      error.value());
}

}  // namespace attachmentsfactory

std::string describeConversionError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const core::AttachmentUploadingError& uploading) {
        return attachmentsfactory::describe(uploading);
    } catch (const concurrencykit::CancellationError&) {
        return "cancelled";
    } catch (const std::filesystem::filesystem_error& failed) {
        // The system's words for the failure, without the path.
        return failed.code().message();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace lumora::composer
