#pragma once

// The one request the browser sends to the loopback redirect (RFC 8252): its
// request line and headers read from the bytes received so far, bounded, and
// what the redirect's query means for the waiting attempt. Everything here is
// outside input: any local program may connect to the port.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::platform {

// A request head larger than this is refused.
inline constexpr std::size_t maxLoopbackRequestBytes = 8 * 1024;

struct LoopbackRequest {
    std::string method;
    // The request target as sent ("/?code=...&state=...").
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct LoopbackRead {
    enum class Status {
        incomplete,  // the head has not ended yet: read on
        complete,
        tooLarge,    // more than maxLoopbackRequestBytes without the head's end
        malformed,   // not an HTTP/1.x request head
    };
    Status status = Status::incomplete;
    LoopbackRequest request;  // set when complete
};

// Reads `bytes` (everything received on one connection so far).
LoopbackRead readLoopbackRequest(std::string_view bytes);

// What an accepted redirect carries.
struct LoopbackRedirect {
    std::optional<std::string> code;
    std::optional<std::string> error;
};

// The redirect for the attempt whose state is `expectedState`: a GET of the
// path "/" whose query holds "state" equal to it; nothing for any other
// request (another method or path, a wrong, missing or repeated state, a
// query that does not parse), which is answered 400 while the attempt waits on.
std::optional<LoopbackRedirect> acceptRedirect(const LoopbackRequest& request, std::string_view expectedState);

// The whole reply on the connection: status line, a short page, closed.
std::string loopbackReply(int status, std::string_view message);

}  // namespace lumora::platform
