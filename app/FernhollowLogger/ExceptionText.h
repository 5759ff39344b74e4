#pragma once

// The one way to turn a caught error into text for a log line (or a message
// that shows it as it is).

#include <exception>
#include <string>
#include <string_view>

namespace lumora::fernhollowlogger {

// What `error` says: a std::exception's what(), `otherwise` for anything else
// that was thrown, "no error" for none. Text that came from outside the
// process still goes through `untrusted` on its way into a line.
std::string describeException(const std::exception_ptr& error, std::string_view otherwise = "unknown error");

// The same for the exception being handled (inside a catch block).
std::string describeCurrentException(std::string_view otherwise = "unknown error");

}  // namespace lumora::fernhollowlogger
