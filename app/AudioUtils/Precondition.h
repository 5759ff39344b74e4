#pragma once

// A condition that valid input cannot produce (an overflowing size, a null
// sample pointer with a count) stops the process at once: continuing would
// corrupt audio memory on a real-time thread.

#include <cstdio>
#include <cstdlib>

#define LUMORA_AUDIO_PRECONDITION(condition, message)                                              \
    do {                                                                                           \
        if (!(condition)) [[unlikely]] {                                                           \
            std::fprintf(stderr, "audio precondition failed: %s (%s:%d)\n", message, __FILE__, __LINE__); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
