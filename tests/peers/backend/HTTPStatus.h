/*
 * Gives the reason phrase that follows the code in a peer's HTTP status line, as in "HTTP/1.1 404
 * Not Found".
 */
#pragma once

// Reason phrases for the statuses the peers answer with.

namespace lumora::peers {

inline const char* reasonPhrase(int status) {
    switch (status) {
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        // A code without a case still yields a well-formed status line: 418 goes out as "418
        // Status".
        default: return "Status";
    }
}

}  // namespace lumora::peers
