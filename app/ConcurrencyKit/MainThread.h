#pragma once

#include <source_location>

// Debug and sanitizer builds check that main-thread code runs on the main
// thread; release builds check nothing.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMORA_CHECKS_MAIN_THREAD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMORA_CHECKS_MAIN_THREAD 1
#endif
#endif
#ifndef LUMORA_CHECKS_MAIN_THREAD
#define LUMORA_CHECKS_MAIN_THREAD 0
#endif

namespace lumora::concurrencykit {

// True on the process's first thread (where the Qt event loop runs, and a
// test's own body) and in any job of the main executor, wherever a test runs
// that executor.
bool isMainThread() noexcept;

namespace detail {
[[noreturn]] void mainThreadViolated(const std::source_location& where) noexcept;
}

// What a header means by "main thread": the caller must be on it. Stops the
// process with the caller's place when it is not (debug and sanitizer builds).
inline void assertMainThread(const std::source_location& where = std::source_location::current()) noexcept {
#if LUMORA_CHECKS_MAIN_THREAD
    if (!isMainThread()) detail::mainThreadViolated(where);
#else
    (void)where;
#endif
}

}  // namespace lumora::concurrencykit
