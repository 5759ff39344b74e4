#include "tests/KernelHarness.h"

namespace jobkernels::testing {

engine::KernelLoader& bundle() {
    static engine::KernelLoader loader(JOBKERNELS_LIBRARY);
    return loader;
}

engine::Kernel kernel(std::string_view job) { return bundle().initialised(job); }

Memory::~Memory() {
    for (auto& header : headers_)
        if (header->data != nullptr) engine::freeTracked(header->data, header->allocatorLabel);
}

Rig::Rig(int bones) {
    for (int i = 0; i < bones; ++i) {
        const int parent = i == 0 ? -1 : (i % 6 == 0 ? 0 : i - 1);
        engine.addBone("bone" + std::to_string(i), parent, Vector3{0, i == 0 ? 1.0f : 0.1f, 0});
        handles.push_back(engine.bindTransform("bone" + std::to_string(i)));
    }
}

} // namespace jobkernels::testing
