#pragma once

// The address of an error-reporting project:
//
//     <scheme>://<publicKey>@<host>[:<port>][/<path prefix>]/<projectId>
//
// The scheme is http or https; the public key and the project id are
// non-empty runs of letters, digits, '-' and '_'; there is no password, query
// or fragment. Reports go to
//
//     <scheme>://<host>[:<port>][/<path prefix>]/api/<projectId>/envelope
//
// with the public key in a header, never in the URL.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::platform {

struct ErrorReportingDsnParseResult;

struct ErrorReportingDsn {
    std::string scheme;
    std::string publicKey;
    std::string host;
    std::optional<std::uint16_t> port;
    std::string pathPrefix;  // empty, or starts with "/" and does not end with one
    std::string projectId;

    // Leading and trailing white space is ignored.
    static ErrorReportingDsnParseResult parse(std::string_view text);

    std::string envelopeUrl() const;

    bool operator==(const ErrorReportingDsn&) const = default;
};

// The parsed address, or why the text is not one (the reason never repeats
// the text, which holds the key).
struct ErrorReportingDsnParseResult {
    std::optional<ErrorReportingDsn> dsn;
    std::string error;
};

}  // namespace lumora::platform
