// Log hooks for the host. They keep C++ linkage on purpose: the host binds
// them by their mangled names. Nothing inside the library calls them.
#pragma once

#include "motionsynth/interface/Barrier.h"

LUM_EXPORT void UnityLog_Info(const char* message) noexcept;
LUM_EXPORT void UnityLog_Warn(const char* message) noexcept;
LUM_EXPORT void UnityLog_Error(const char* message) noexcept;
