// Writes synthetic model packs and resources of the exact layouts the
// library reads: ML programs with each catalogue model's input and output
// names, shapes and types and seeded random weights, weight blobs in the
// public blob-storage layout, "LUMMDL02" containers, scrambled. The trained
// packs are not available; these exercise every path with real shapes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lum::packgen {

enum class Fault { None, UnknownOperation, WrongOutputShape, TruncatedWeights, OldMagic };

struct PackOptions {
    bool fp16Inputs = false;  // declare the inputs as half precision
    bool tiny = false;        // small widths, the token streams too (fuzz seeds, not catalogue shapes)
    Fault fault = Fault::None;
};

// The model file and weight file of one model.
struct ModelFiles {
    std::string modelFile;
    std::map<std::string, std::string> weights;  // pack path -> bytes
};

ModelFiles buildModel(int32_t modelId, const PackOptions& options);

// A pack container of the given entries, unscrambled.
std::string packContainer(const std::vector<std::pair<std::string, std::string>>& entries,
                          const char* magic = "LUMMDL02");
// The scrambled pack of a model, as written to disk.
std::string encodedPack(int32_t modelId, const PackOptions& options);
// Beside the packs, outside their format: a file of this name says they are
// synthetic (seeded random weights that make no meaningful motion), so a
// renderer can choose what of their motion to show.
inline constexpr const char* syntheticMarker = "synthetic-packs";
// Writes "<short>.bundle" for each id into the directory (created), and the marker.
void writePacks(const std::string& directory, const std::vector<int32_t>& ids, const PackOptions& options);

// The unscrambled resources 102, 103 and 104.
std::string resourceBytes(int32_t id);
// Writes 102.bin, 103.bin and 104.bin, scrambled.
void writeResources(const std::string& directory);

// Seeds for the fuzz targets: tiny packs and model file+blob inputs.
void writeFuzzSeeds(const std::string& packDirectory, const std::string& specDirectory);

// All model ids of the catalogue.
std::vector<int32_t> catalogueIds();

}  // namespace lum::packgen
