#pragma once
// The records and callback types the renderer shares with libScreenTap, laid
// out byte for byte as the renderer reads them.

#include <cstddef>
#include <cstdint>

extern "C" {

typedef void (*FrameCallback)(const uint8_t* jpeg, uint64_t length, int32_t width, int32_t height);
struct FaceDetectionList;
typedef void (*FaceCallback)(const FaceDetectionList* faces);
struct ForegroundWindowInfo;
typedef void (*WindowFocusCallback)(const ForegroundWindowInfo* window);
typedef void (*DebugCallback)(const char* line);

struct FaceDetection {
    float x;  // normalised, origin lower-left
    float y;
    float width;
    float height;
    float confidence;  // 0 ... 1
    uint8_t reserved[40];
    int32_t index;
};

struct FaceDetectionList {
    const FaceDetection* faces;  // null when count is 0
    int32_t count;
    int32_t zero0;
    uint64_t frameId;
    float processingMs;
    int32_t zero1;
};

struct ForegroundWindowInfo {
    char16_t name[256];      // at most 255 used, zero-terminated
    char16_t bundleId[260];  // at most 259 used, zero-terminated
};
}

static_assert(sizeof(FaceDetection) == 64);
static_assert(offsetof(FaceDetection, confidence) == 16 && offsetof(FaceDetection, reserved) == 20 &&
              offsetof(FaceDetection, index) == 60);
static_assert(sizeof(FaceDetectionList) == 32);
static_assert(offsetof(FaceDetectionList, count) == 8 && offsetof(FaceDetectionList, frameId) == 16 &&
              offsetof(FaceDetectionList, processingMs) == 24 && offsetof(FaceDetectionList, zero1) == 28);
static_assert(sizeof(ForegroundWindowInfo) == 1032);
static_assert(offsetof(ForegroundWindowInfo, bundleId) == 512);
