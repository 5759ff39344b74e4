// Model packs: one scrambled file per model ("<short>.bundle") holding, after
// unscrambling, the "LUMMDL02" container of the model file and its
// weight files. Packs are downloaded data: every length is checked against
// the bytes left before it is used.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "motionsynth/runtime/BridgeRecords.h"

namespace lum::coreml {

struct ModelAssetData {
    std::string modelFile;
    std::map<std::string, std::string> blobs;  // full path ("weights/...") to bytes
};

// The first non-empty pack of the model in directory order.
bool readEncodedModelPack(int32_t modelId, const std::vector<std::string>& directories, std::string& out);

// Parses an unscrambled pack; on failure `out` stays empty.
bool parse_model_asset_data(std::string_view bytes, ModelAssetData& out, std::string& error);

// True when `path` is a relative entry path a pack may hold.
bool isValidEntryPath(std::string_view path);

// Reads, unscrambles, parses and loads the model (CPU only). Refuses the
// process's main thread. Null with the error on failure.
std::shared_ptr<mlmodel::Model> load_model_asset(int32_t modelId, const std::vector<std::string>& directories,
                                                 KeepAlive& keepAlive, std::string& error);

// Whether the caller runs on the process's main thread.
bool isMainThread();

}  // namespace lum::coreml
