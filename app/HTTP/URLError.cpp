/*
 * Builds the what() text of a transport failure from its numeric code, its short name and any
 * detail, and supplies those short names. A timedOut error with the detail "read" gives "URL error
 * -1001 (timed out): read"; with an empty detail the text ends at the closing bracket.
 */
#include "HTTP/URLError.h"

namespace lumora::http {

namespace {
std::string describe(URLError::Code code, const std::string& detail) {
    std::string text = "URL error " + std::to_string(static_cast<int>(code)) + " (" + toString(code) + ")";
    if (!detail.empty()) text += ": " + detail;
    return text;
}
}  // namespace

// The base class is initialised before the members, so describe still sees the full detail before
// it is moved into detail_.
URLError::URLError(Code code, std::string detail)
    : std::runtime_error(describe(code, detail)), code_(code), detail_(std::move(detail)) {}

const char* toString(URLError::Code code) noexcept {
    switch (code) {
        case URLError::Code::unknown: return "unknown";
        case URLError::Code::cancelled: return "cancelled";
        case URLError::Code::badURL: return "bad URL";
        case URLError::Code::timedOut: return "timed out";
        case URLError::Code::cannotFindHost: return "cannot find host";
        case URLError::Code::cannotConnectToHost: return "cannot connect to host";
        case URLError::Code::networkConnectionLost: return "network connection lost";
        case URLError::Code::dnsLookupFailed: return "DNS lookup failed";
        case URLError::Code::notConnectedToInternet: return "not connected to the internet";
        case URLError::Code::badServerResponse: return "bad server response";
        case URLError::Code::cannotParseResponse: return "cannot parse response";
        case URLError::Code::dataLengthExceedsMaximum: return "reply too large";
        case URLError::Code::secureConnectionFailed: return "secure connection failed";
        case URLError::Code::cannotCreateFile: return "cannot create file";
        case URLError::Code::cannotWriteToFile: return "cannot write to file";
    }
    // Reached only by an int cast to Code that matches no enumerator; a new enumerator needs its
    // own case above or it is reported as unknown.
    return "unknown";
}

}  // namespace lumora::http
