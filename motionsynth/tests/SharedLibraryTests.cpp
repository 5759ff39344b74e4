// The shared library itself: loaded with the dynamic loader, it finds the
// packs in the "bundles" folder beside its own image.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "motionsynth/runtime/BridgeRecords.h"
#include "motionsynth/tests/TestSupport.h"

namespace {

using Create = bool (*)(int32_t, LumCoreMLBridgeModel**, char*, size_t);
using Warmup = bool (*)(LumCoreMLBridgeModel*, char*, size_t);
using Destroy = void (*)(LumCoreMLBridgeModel*);
using Resource = bool (*)(int, std::string&);

TEST(SharedLibrary, OpensModelsThroughItsExports) {
    // RTLD_NOW resolves the library's undefined functions at load, so a missing one fails here
    // with a dlerror message instead of at a later call.
    void* library = dlopen(MOTIONSYNTH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = reinterpret_cast<Create>(dlsym(library, "lum_coreml_bridge_create_from_resource"));
    auto warmup = reinterpret_cast<Warmup>(dlsym(library, "lum_coreml_bridge_warmup"));
    auto destroy = reinterpret_cast<Destroy>(dlsym(library, "lum_coreml_bridge_destroy"));
    // The mangled name spells out lum::coreml::load_resource_bytes(int, std::string&) with
    // libstdc++'s __cxx11 string, so a change to the namespace or the parameters makes the lookup
    // fail. It does not encode the return type, which the Resource alias must state correctly.
    auto resource = reinterpret_cast<Resource>(
        dlsym(library, "_ZN3lum6coreml19load_resource_bytesEiRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"));
    ASSERT_TRUE(create && warmup && destroy && resource);
    EXPECT_EQ(dlsym(library, "_ZN3lum6coreml9modelNameEi"), nullptr);  // internals stay hidden
    std::string bytes;
    EXPECT_TRUE(resource(102, bytes));
    EXPECT_EQ(bytes.size(), 4900u);
    char error[512] = {};
    LumCoreMLBridgeModel* model = nullptr;
    ASSERT_TRUE(lum::testing::onWorker([&] { return create(208, &model, error, sizeof(error)); })) << error;
    EXPECT_TRUE(warmup(model, error, sizeof(error))) << error;
    // The model has to go before dlclose, because destroy is itself code inside the library and
    // its pointer is dead once the image is unloaded.
    destroy(model);
    dlclose(library);
}

}  // namespace
