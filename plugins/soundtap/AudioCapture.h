#pragma once
// The entry points the renderer binds by name. Every one is noexcept at the
// boundary: nothing thrown inside ever reaches the caller.

#include <cstdint>

extern "C" {
int32_t AudioCapture_StartProcessLoopback(int32_t pid);
int32_t AudioCapture_Read(float* destination, int32_t capacity);
void AudioCapture_Stop(void);
int32_t AudioCapture_IsCapturing(void);
int32_t AudioCapture_GetSampleRate(void);
int32_t AudioCapture_GetProcessOutputState(int32_t pid);
const char* AudioCapture_GetLastError(void);
}
