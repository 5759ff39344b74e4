#include "ConcurrencyKit/MainThread.h"

#include "ConcurrencyKit/Executor.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace lumora::concurrencykit {

bool isMainThread() noexcept {
    // The first thread's id is the process's; asking once per thread keeps
    // the check off the system call.
    static thread_local const bool first = ::syscall(SYS_gettid) == ::getpid();
    if (first) return true;
    return mainExecutor()->isCurrent();
}

namespace detail {

void mainThreadViolated(const std::source_location& where) noexcept {
    std::fprintf(stderr, "lumora: %s (%s:%u) must run on the main thread\n", where.function_name(), where.file_name(),
                 static_cast<unsigned>(where.line()));
    std::fflush(stderr);
    std::abort();
}

}  // namespace detail

}  // namespace lumora::concurrencykit
