/*
 * Prints the message with an explicit length, since a view need not end in a zero byte, then
 * flushes and aborts.
 */
#include "CoreBase/FatalError.h"

#include <cstdio>
#include <cstdlib>

namespace lumora::core {

void fatalError(std::string_view message) noexcept {
    std::fprintf(stderr, "Fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace lumora::core
