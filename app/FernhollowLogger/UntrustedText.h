#pragma once

// Text that came from outside the process (the renderer, a server, a file, a
// link) as it may enter a log line: it can neither break the line, nor move
// the terminal's cursor, nor fill the journal.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora::fernhollowlogger {

// The longest text `untrusted` keeps, in bytes of its result before the note
// of what was cut.
inline constexpr std::size_t kUntrustedTextLimit = 1024;

// `text` made safe for a log line: control characters escaped (\n, \r, \t,
// \xHH, \u0085 for C1), a backslash doubled, each byte of invalid UTF-8
// replaced by U+FFFD, and anything past `limit` bytes of the result cut off,
// with " … (N bytes cut)" naming how many bytes of `text` were left out.
// Never cuts inside a character or an escape.
std::string untrusted(std::string_view text, std::size_t limit = kUntrustedTextLimit);

}  // namespace lumora::fernhollowlogger
