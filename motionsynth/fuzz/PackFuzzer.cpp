// Unscrambled model packs: the container parser, then the model they hold.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "motionsynth/fuzz/FuzzModel.h"
#include "motionsynth/runtime/ModelPack.h"

// Parses the raw input as a pack and, if that succeeds, loads and runs its model with its blobs;
// input the parser rejects ends here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lum::coreml::ModelAssetData pack;
    std::string error;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!lum::coreml::parse_model_asset_data(bytes, pack, error)) return 0;
    lum::mlmodel::ModelAsset::BlobMapping blobs;
    for (auto& [path, blob] : pack.blobs) blobs.emplace(path, std::make_shared<const std::string>(std::move(blob)));
    // The model file goes in as a view, so `pack` must outlive this call.
    lum::fuzz::loadAndRun(pack.modelFile, std::move(blobs));
    return 0;
}
