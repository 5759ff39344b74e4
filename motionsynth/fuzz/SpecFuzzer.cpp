// Model files: a 4-byte little-endian length, the model file,
// then the bytes of its weight file "weights/weight.bin".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "motionsynth/fuzz/FuzzModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t length = 0;
    std::memcpy(&length, data, 4);
    const std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
    const std::string_view modelFile = rest.substr(0, length);
    const std::string_view weights = length < rest.size() ? rest.substr(length) : std::string_view{};
    lum::mlmodel::ModelAsset::BlobMapping blobs;
    blobs.emplace("weights/weight.bin", std::make_shared<const std::string>(weights));
    lum::fuzz::loadAndRun(modelFile, std::move(blobs));
    return 0;
}
