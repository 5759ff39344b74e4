// Playback and microphone families the renderer binds on every platform;
// here they do nothing and report "none" or "failed".

#include <cstdint>

extern "C" {
// With a count of 0, a loop over the endpoints makes no pass; the id and name lookups below answer
// -1 for whoever asks anyway.
int32_t AudioRender_GetEndpointCount(void) { return 0; }
int32_t AudioRender_GetEndpointId(void) { return -1; }
int32_t AudioRender_GetEndpointName(void) { return -1; }
int32_t AudioRender_GetDefaultEndpointId(void) { return -1; }
int32_t AudioRender_GetActiveEndpointName(void) { return -1; }
// A constant, so two readings compare equal and no device change is ever seen.
int32_t AudioRender_GetDeviceEpoch(void) { return 0; }
// Refuses with -1 and keeps no state, which is why IsRendering stays 0 and Stop and Clear have
// nothing to undo.
int32_t AudioRender_Start(void) { return -1; }
// Zero samples accepted, in step with GetQueuedSamples, which has no queue to report.
int32_t AudioRender_Push(void) { return 0; }
void AudioRender_Stop(void) {}
int32_t AudioRender_IsRendering(void) { return 0; }
int32_t AudioRender_WasDeviceLost(void) { return 0; }
int32_t AudioRender_GetQueuedSamples(void) { return 0; }
int32_t AudioRender_GetPlayedFrames(void) { return 0; }
void AudioRender_Clear(void) {}
int32_t AudioRender_SetSessionVolume(void) { return -1; }
int32_t AudioRender_GetSessionVolume(void) { return -1; }
int32_t AudioMic_GetEndpointCount(void) { return 0; }
int32_t AudioMic_GetEndpointId(void) { return -1; }
int32_t AudioMic_GetEndpointName(void) { return -1; }
int32_t AudioMic_GetDefaultEndpointId(void) { return -1; }
int32_t AudioMic_GetActiveEndpointId(void) { return -1; }
int32_t AudioMic_Start(void) { return -1; }
void AudioMic_Stop(void) {}
int32_t AudioMic_IsCapturing(void) { return 0; }
int32_t AudioMic_GetSampleRate(void) { return 0; }
// Zero samples read rather than an error, matching IsCapturing, which stays 0 because Start fails.
int32_t AudioMic_Read(void) { return 0; }
int32_t AudioMic_WasDeviceLost(void) { return 0; }
int32_t AudioRenderAux_Start(void) { return -1; }
int32_t AudioRenderAux_Push(void) { return 0; }
void AudioRenderAux_Stop(void) {}
int32_t AudioRenderAux_IsRendering(void) { return 0; }
int32_t AudioRenderAux_GetQueuedSamples(void) { return 0; }
void AudioRenderAux_Clear(void) {}
void AudioRenderAux_SetGain(void) {}
}
