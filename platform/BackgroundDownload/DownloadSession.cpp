/*
 * Tells whether a failure comes down to storage by walking from the outermost exception through
 * those nested in it and testing each one's code, so a full disk wrapped in a more general error
 * is still found.
 */
#include "BackgroundDownload/DownloadSession.h"

#include <cerrno>
#include <system_error>

#include "HTTP/URLError.h"

namespace lumora::platform {

namespace {

bool isStorageCode(const std::exception& error) {
    if (const auto* url = dynamic_cast<const http::URLError*>(&error)) {
        return url->code() == http::URLError::Code::cannotCreateFile ||
               url->code() == http::URLError::Code::cannotWriteToFile;
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const std::error_code code = system->code();
        // EDQUOT has no std::errc name, so it is compared by number, and only within categories
        // whose numbers are errno values.
        return code == std::errc::no_space_on_device ||
               (code.category() == std::generic_category() && code.value() == EDQUOT) ||
               (code.category() == std::system_category() && (code.value() == ENOSPC || code.value() == EDQUOT));
    }
    return false;
}

}  // namespace

bool isStorageError(std::exception_ptr error) {
    // Bounded: a cause chain this deep is not one of ours.
    for (int depth = 0; error && depth < 32; ++depth) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& caught) {
            if (isStorageCode(caught)) return true;
            const auto* nested = dynamic_cast<const std::nested_exception*>(&caught);
            // An exception that carries no cause makes the pointer null, which ends the loop.
            error = nested ? nested->nested_ptr() : nullptr;
        } catch (...) {
            return false;
        }
    }
    return false;
}

}  // namespace lumora::platform
