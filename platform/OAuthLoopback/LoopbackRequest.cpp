/*
 * Reads an HTTP request head out of raw bytes, decides whether it is the redirect an attempt waits
 * for, and formats the page sent back. readLoopbackRequest keeps no state between calls: it takes
 * the bytes received so far and reports incomplete until a blank line ends the head. A complete
 * request can then go to acceptRedirect, which matches its query against the expected state.
 */
#include "OAuthLoopback/LoopbackRequest.h"

#include "Foundation/URLComponents.h"

namespace lumora::platform {

namespace loopbackrequest {

// Narrower than HTTP's own token rule: just A to Z, so "get" makes the head malformed.
bool isToken(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < 'A' || c > 'Z') return false;
    }
    return true;
}

// Bytes from 0x80 up fail on either kind of char: negative when signed, caught by the first test,
// or large when unsigned, caught by the second. Space is refused too.
bool isVisibleASCII(std::string_view text) {
    for (char c : text) {
        if (c <= 0x20 || c >= 0x7F) return false;
    }
    return !text.empty();
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace loopbackrequest

LoopbackRead readLoopbackRequest(std::string_view bytes) {
    using namespace loopbackrequest;
    LoopbackRead read;
    const std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        // Exactly 8192 bytes without an end still reads on; 8193 is too large.
        read.status = bytes.size() > maxLoopbackRequestBytes ? LoopbackRead::Status::tooLarge
                                                             : LoopbackRead::Status::incomplete;
        return read;
    }
    // The 4 bytes of the blank line count towards the limit: an end at 8188 passes, one at 8189
    // does not. This catches a large head that arrived complete in one read.
    if (end + 4 > maxLoopbackRequestBytes) {
        read.status = LoopbackRead::Status::tooLarge;
        return read;
    }
    std::string_view head = bytes.substr(0, end);
    // Set ahead of the checks so that each early return below reports it; the request is handed
    // over only at the end.
    read.status = LoopbackRead::Status::malformed;
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    // The target is what lies between the first and last space. In "GET / HTTP/1.1" these are at 3
    // and 5, giving "/"; a further space would fall inside the target and fail the check below.
    const std::size_t firstSpace = line.find(' ');
    const std::size_t lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace) return read;
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = line.substr(lastSpace + 1);
    if (!isToken(method) || !isVisibleASCII(target) || (version != "HTTP/1.1" && version != "HTTP/1.0")) return read;
    LoopbackRequest request{std::string(method), std::string(target), {}};
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
    while (!rest.empty()) {
        const std::size_t next = rest.find("\r\n");
        const std::string_view field = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 2);
        const std::size_t colon = field.find(':');
        // Refuses a line without a colon or with an empty name. The name check after it also
        // refuses a space before the colon and a folded line, which starts with a space or tab.
        if (colon == 0 || colon == std::string_view::npos) return read;
        const std::string_view name = field.substr(0, colon);
        if (!isVisibleASCII(name)) return read;
        for (char c : field) {
            // Fields were split at CR LF pairs, so a CR or LF found here stands alone.
            if (c == '\0' || c == '\r' || c == '\n') return read;
        }
        request.headers.emplace_back(std::string(name), std::string(trimmed(field.substr(colon + 1))));
    }
    read.status = LoopbackRead::Status::complete;
    read.request = std::move(request);
    return read;
}

std::optional<LoopbackRedirect> acceptRedirect(const LoopbackRequest& request, std::string_view expectedState) {
    // With an empty expected state, a query of "state=" would match, so such an attempt accepts
    // nothing.
    if (request.method != "GET" || expectedState.empty()) return std::nullopt;
    const std::optional<URLComponents> components = URLComponents::parse(request.target);
    if (!components || components->scheme() || components->percentEncodedHost() || components->percentEncodedPath() != "/" ||
        components->percentEncodedFragment()) {
        return std::nullopt;
    }
    const std::optional<std::vector<URLQueryItem>> items = components->queryItems();
    if (!items) return std::nullopt;
    std::optional<std::string> state;
    LoopbackRedirect redirect;
    for (const URLQueryItem& item : *items) {
        if (!item.value) continue;
        if (item.name == "state") {
            // A repeated state is no answer to this attempt.
            if (state) return std::nullopt;
            state = *item.value;
        } else if (item.name == "code") {
            redirect.code = *item.value;
        } else if (item.name == "error") {
            redirect.error = *item.value;
        }
    }
    // A missing state is an empty optional, which equals no string, so it is refused here as well.
    // Checking after the loop leaves the order of the query items free.
    if (state != expectedState) return std::nullopt;
    // An empty code counts as none, so the result may hold neither code nor error, and callers
    // must expect that.
    if (redirect.code && redirect.code->empty()) redirect.code.reset();
    return redirect;
}

std::string loopbackReply(int status, std::string_view message) {
    const std::string body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Lumora</title></head>"
                             "<body style=\"font-family: sans-serif; text-align: center; margin-top: 4em;\"><p>" +
                             std::string(message) + "</p></body></html>";
    const char* reason = status == 200 ? "OK" : status == 400 ? "Bad Request" : "Error";
    // The length is the body's size in bytes, not characters, so a message with non-ASCII UTF-8
    // text is still counted correctly.
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace lumora::platform
