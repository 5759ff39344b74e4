// Character models come from outside: any bytes give a model or one line of
// error, never a crash, and no file is read (there is no folder).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "scenerunner/model/Loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora::scenerunner::model;
    LoadOptions options;
    options.rigJointsOnly = false;
    const auto loaded = loadModel({data, size}, {}, options);
    if (loaded.model.has_value() == !loaded.error.empty()) std::abort();  // exactly one of the two
    if (loaded) {
        for (const auto& primitive : loaded.model->primitives)
            for (const auto index : primitive.indices)
                if (index >= primitive.vertexCount()) std::abort();
        options.rigJointsOnly = true;
        (void)loadModel({data, size}, {}, options);
    }
    return 0;
}
