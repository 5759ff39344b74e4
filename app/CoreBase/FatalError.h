#pragma once

#include <string_view>

namespace lumora::core {

// Stops the process for a state it cannot run in (a broken build). The message
// goes straight to standard error: the log hub delivers asynchronously and
// would lose it.
[[noreturn]] void fatalError(std::string_view message) noexcept;

}  // namespace lumora::core
