/*
 * Supplies the kernel tests with loaded kernels and with the storage, rig and parameters they run
 * on. All kernels come from one loader, created at the first request and kept until the program
 * ends. List blocks are taken from the engine's tracked allocator and returned to it under the
 * label in their header.
 */
#include "tests/KernelHarness.h"

namespace jobkernels::testing {

engine::KernelLoader& bundle() {
    static engine::KernelLoader loader(JOBKERNELS_LIBRARY);
    return loader;
}

engine::Kernel kernel(std::string_view job) { return bundle().initialised(job); }

Memory::~Memory() {
    // Frees whatever block the header points at now, which may be one a kernel put there. Array
    // blocks free themselves.
    for (auto& header : headers_)
        if (header->data != nullptr) engine::freeTracked(header->data, header->allocatorLabel);
}

void assign(NativeList<float>& list, const std::vector<float>& values) {
    ListHeader* h = list.header;
    // The old contents are not copied, as they are overwritten below. A list that is large enough
    // keeps its block.
    if (int32_t(values.size()) > h->capacity) {
        if (h->data != nullptr) engine::freeTracked(h->data, h->allocatorLabel);
        h->data = engine::allocateTracked(int64_t(values.size() * sizeof(float)), int32_t(alignof(float)), h->allocatorLabel);
        h->capacity = int32_t(values.size());
    }
    if (!values.empty()) std::memcpy(h->data, values.data(), values.size() * sizeof(float));
    h->length = int32_t(values.size());
}

TransformHandleDriver identityDriver() {
    TransformHandleDriver d{};
    d.targetRotation = d.basis = d.sourceRotation = {0, 0, 0, 1};
    d.positionWeights = {1, 1, 1};
    return d;
}

FootIKParams footIKParameters() {
    FootIKParams p{};
    p.softReachStartRatio = 0.9f;
    p.pelvisReachRatio = 1;
    p.pelvisMaxDropRatio = 0.3f;
    p.pelvisDropRate = 5;
    p.pelvisRecoverRate = 5;
    p.footLock = true;
    p.contactEnterHeight = 0.02f;
    p.contactExitHeight = 0.05f;
    p.contactEnterSpeed = 0.5f;
    p.contactExitSpeed = 1;
    p.unlockDistanceRatio = 0.1f;
    p.maxYawDegrees = 30;
    p.easeBand = 0.02f;
    p.maxAngleDegrees = 30;
    p.heelOffsetScale = 1;
    return p;
}

Rig::Rig(int bones) {
    for (int i = 0; i < bones; ++i) {
        // Bones 6, 12 and so on hang from bone 0, the others from the bone before: 7 from 6.
        const int parent = i == 0 ? -1 : (i % 6 == 0 ? 0 : i - 1);
        engine.addBone("bone" + std::to_string(i), parent, Vector3{0, i == 0 ? 1.0f : 0.1f, 0});
        handles.push_back(engine.bindTransform("bone" + std::to_string(i)));
    }
}

} // namespace jobkernels::testing
