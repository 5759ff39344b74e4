#pragma once

#include <stdexcept>
#include <string>

namespace lumora::http {

// A transport failure, with the URL-loading error codes the rest of the app
// (and the retry rules) reason about.
class URLError : public std::runtime_error {
public:
    enum class Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        dnsLookupFailed = -1006,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        cannotParseResponse = -1017,
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
        cannotCreateFile = -3000,
        cannotWriteToFile = -3003,
    };

    explicit URLError(Code code, std::string detail = {});

    Code code() const noexcept { return code_; }
    // The code as its number (-1001 ...).
    int errorCode() const noexcept { return static_cast<int>(code_); }
    // Extra text from the transport; never holds a URL query or a header value.
    const std::string& detail() const noexcept { return detail_; }

private:
    Code code_;
    std::string detail_;
};

// "timed out", "cannot find host", ...
const char* toString(URLError::Code code) noexcept;

}  // namespace lumora::http
