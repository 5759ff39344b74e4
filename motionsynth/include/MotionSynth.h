/* The C interface of libMotionSynth for hosts.
 *
 * Handles are opaque: the library allocates them in a create function and
 * frees them in the matching destroy function; destroying null does nothing.
 * No function lets an exception or a crash reach the caller for bad
 * arguments: null pointers and negative counts give the neutral result. */
#ifndef LUMORA_MOTIONSYNTH_H
#define LUMORA_MOTIONSYNTH_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Sample-rate converter ----
 * Mono float audio from one integer rate to another, block by block. Each
 * block restarts the output frame grid: feed blocks whose lengths are
 * multiples of origFreq / gcd(origFreq, newFreq) for a seamless stream (other
 * lengths drop the fraction of a frame at each boundary). A converter is
 * single-threaded: calls on one handle must not overlap. */
typedef struct LumSampleRateConverter LumSampleRateConverter;

/* windowKind 1 = Kaiser (beta used), any other value = Hann. Null when a rate
 * is not positive, lowpassFilterWidth < 1, rolloff is not positive, or the
 * kernel cannot be built. */
LumSampleRateConverter* ASR_Create(int origFreq, int newFreq, int lowpassFilterWidth, int windowKind, double rolloff,
                                   double beta);
void ASR_Destroy(LumSampleRateConverter* converter);
/* Forgets the carried history, as after creation. */
void ASR_Reset(LumSampleRateConverter* converter);
/* ceil(newFreq / origFreq * inputCount); 0 for null or inputCount <= 0. */
int ASR_GetMaxOutputLength(const LumSampleRateConverter* converter, int inputCount);
/* Converts inputCount samples as one block and writes min(outputCapacity,
 * produced) samples; returns the count written. A surplus beyond
 * outputCapacity is lost (size output with ASR_GetMaxOutputLength). A null
 * input is an empty block. */
int ASR_Process(LumSampleRateConverter* converter, const float* input, int inputCount, float* output,
                int outputCapacity);

#ifdef __cplusplus
}
#endif

#endif
