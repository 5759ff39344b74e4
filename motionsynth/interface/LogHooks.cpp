/*
 * Writes host-visible log lines with a severity prefix, information and warnings to stdout and
 * errors to stderr, flushing after each one so that no line waits in a buffer; a null message
 * prints as (null).
 */
#include "motionsynth/interface/LogHooks.h"

#include <cstdio>

namespace {
void writeLine(std::FILE* stream, const char* format, const char* message) {
    std::fprintf(stream, format, message ? message : "(null)");
    std::fflush(stream);
}
}  // namespace

void UnityLog_Info(const char* message) noexcept {
    lum::barrier([&] { writeLine(stdout, "[INFO][MOTIONSYNTH] %s\n", message); });
}

void UnityLog_Warn(const char* message) noexcept {
    lum::barrier([&] { writeLine(stdout, "[WARN][MOTIONSYNTH] %s\n", message); });
}

void UnityLog_Error(const char* message) noexcept {
    lum::barrier([&] { writeLine(stderr, "[ERROR][MOTIONSYNTH] %s\n", message); });
}
