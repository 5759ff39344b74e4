/*
 * Gets an exception's text by rethrowing it and catching it by type, since an exception_ptr gives
 * no direct access to what it holds.
 */
#include "FernhollowLogger/ExceptionText.h"

namespace lumora::fernhollowlogger {

std::string describeException(const std::exception_ptr& error, std::string_view otherwise) {
    if (!error) return "no error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        // Not a std::exception: nothing in it to say.
        return std::string(otherwise);
    }
}

std::string describeCurrentException(std::string_view otherwise) {
    // With no exception being handled the pointer is null and the result is "no error".
    return describeException(std::current_exception(), otherwise);
}

}  // namespace lumora::fernhollowlogger
