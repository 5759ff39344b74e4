/*
 * Turns a model id into a loaded model. `load_model_asset` drives the steps in order: it finds the
 * pack in the given directories, unscrambles it in place, parses it into a model file and weight
 * blobs, builds an asset from them and loads the model from that. Large buffers are moved rather
 * than copied and dropped as soon as the next stage no longer needs them. Failures are reported
 * through the error string, and the caller's keep-alive list is filled only on success.
 */
#include "motionsynth/runtime/ModelPack.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "motionsynth/mlmodel/Model.h"
#include "motionsynth/runtime/ModelCatalogue.h"
#include "motionsynth/runtime/Scrambler.h"

namespace lum::coreml {

namespace {

constexpr std::string_view kMagic = "LUMMDL02";
constexpr std::string_view kModelFilePath = "model.mlmodel";
constexpr std::string_view kWeightsPrefix = "weights/";

// Entries follow paths of arbitrary length, so a number may sit at an unaligned address; memcpy
// reads it there without an alignment fault.
uint32_t readU32(const char* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;  // little-endian host
}

uint64_t readU64(const char* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, 8);
    return v;
}

// Returns false so that a parser check can set the message and leave in one statement.
bool fail(std::string& error, const char* why) {
    error = std::string("coreml asset: ") + why;
    return false;
}

// The characters a URL may carry unescaped: our stand-in of URL parsing.
bool isUrlText(std::string_view text) {
    for (const unsigned char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::strchr("-._~!$&'()*+,;=/@", c) != nullptr;
        // strchr also matches the terminator of its list, so a zero byte would count as allowed
        // without the second test.
        if (!ok || c == '\0') return false;
    }
    return !text.empty();
}

}  // namespace

// On Linux the main thread's id equals the process id; other threads have ids of their own.
bool isMainThread() { return gettid() == getpid(); }

bool readEncodedModelPack(int32_t modelId, const std::vector<std::string>& directories, std::string& out) {
    // An empty name means there is no pack to look for under this id.
    const std::string file = packFileName(modelId);
    if (file.empty()) return false;
    for (const auto& directory : directories) {
        std::string path = directory;
        if (!path.empty() && path.back() != '/') path += '/';
        path += file;
        struct stat status {};
        // A missing, irregular, unreadable or empty file does not end the search; the next
        // directory gets its turn.
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        // Read whole, in one piece: the size the status query gave, then
        // whatever more the file holds by now.
        std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // If the file shrank since the status query, gcount gives what was really read. With 100
        // bytes expected and 80 present, the string is cut to 80 and the stream is in a failed
        // state, so the append below is skipped. If it grew to 120, the read succeeds and the
        // append fetches the other 20.
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        if (in.bad()) continue;
        if (in) bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        out = std::move(bytes);
        if (!out.empty()) return true;
    }
    return false;
}

// Checks the path component by component. "weights/a.bin" passes; "weights/../a" fails at "..",
// "a//b" at the empty middle part, and "weights/" at the empty part after its last slash. A blob
// name therefore has text after the prefix.
bool isValidEntryPath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    for (const char c : path)
        if (c == '#' || c == '%' || c == ':' || c == '?' || c == '\\' || c == '\0') return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view component = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        if (component.empty() || component == "." || component == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

bool parse_model_asset_data(std::string_view bytes, ModelAssetData& out, std::string& error) {
    out = ModelAssetData{};
    error.clear();
    if (bytes.size() < 8 || bytes.substr(0, 8) != kMagic) return fail(error, "expected source model pack LUMMDL02");
    if (bytes.size() < 12) return fail(error, "missing model pack entries");
    // The count is not used to reserve memory, so an exaggerated one merely runs into the
    // truncated-header check.
    const uint32_t count = readU32(bytes.data() + 8);
    if (count == 0) return fail(error, "missing model pack entries");
    // Filled aside and moved to `out` after the last check, so an error halfway through leaves no
    // partial pack behind.
    ModelAssetData result;
    bool haveModelFile = false;
    std::size_t at = 12;
    for (uint32_t k = 0; k < count; ++k) {
        // `at` never passes the end, so this cannot wrap. The lengths below are compared with what
        // is left instead of being added to `at`, because a 64-bit data length could overflow such
        // a sum.
        const std::size_t left = bytes.size() - at;
        if (left < 12) return fail(error, "truncated entry header");
        const uint64_t pathLength = readU32(bytes.data() + at);
        const uint64_t dataLength = readU64(bytes.data() + at + 4);
        if (pathLength > left - 12) return fail(error, "truncated entry path");
        const std::string_view path = bytes.substr(at + 12, static_cast<std::size_t>(pathLength));
        if (!isValidEntryPath(path)) return fail(error, "invalid relative entry path");
        const std::size_t afterPath = left - 12 - static_cast<std::size_t>(pathLength);
        if (dataLength > afterPath) return fail(error, "truncated entry data");
        if (dataLength == 0) return fail(error, "empty model entry");
        const std::string_view data =
            bytes.substr(at + 12 + static_cast<std::size_t>(pathLength), static_cast<std::size_t>(dataLength));
        if (path == kModelFilePath) {
            if (haveModelFile) return fail(error, "duplicate specification");
            result.modelFile.assign(data);
            haveModelFile = true;
        } else if (path.size() < kWeightsPrefix.size() || path.substr(0, kWeightsPrefix.size()) != kWeightsPrefix) {
            return fail(error, "unexpected source model entry");
        } else if (!result.blobs.emplace(std::string(path), std::string(data)).second) {
            return fail(error, "duplicate blob");
        }
        // Steps over header, path and data. A first entry at 12 with the 13-byte path
        // "model.mlmodel" and 100 data bytes has its path at 24 and its data at 37, and the next
        // entry starts at 137.
        at += 12 + static_cast<std::size_t>(pathLength) + static_cast<std::size_t>(dataLength);
    }
    if (at != bytes.size()) return fail(error, "trailing model pack data");
    if (!haveModelFile) return fail(error, "missing model.mlmodel");
    if (result.blobs.empty()) return fail(error, "missing external weights");
    out = std::move(result);
    return true;
}

std::shared_ptr<mlmodel::Model> load_model_asset(int32_t modelId, const std::vector<std::string>& directories,
                                                 KeepAlive& keepAlive, std::string& error) {
    keepAlive.clear();
    error.clear();
    if (isMainThread()) {
        error = "coreml asset: models must be loaded on a background thread";
        return nullptr;
    }
    std::string bytes;
    if (!readEncodedModelPack(modelId, directories, bytes)) {
        const char* name = modelName(modelId);
        error = std::string("coreml asset: encoded model not found: ") + (name ? name : "unknown");
        return nullptr;
    }
    // Has to come before parsing: the magic is looked for in the unscrambled bytes.
    unscrambleResource(bytes);
    ModelAssetData parsed;
    if (!parse_model_asset_data(bytes, parsed, error)) return nullptr;

    auto modelFile = std::make_shared<const std::string>(std::move(parsed.modelFile));
    auto mapping = std::make_shared<mlmodel::ModelAsset::BlobMapping>();
    for (auto& [path, data] : parsed.blobs) {
        // Stricter than the entry path check: "weights/a b.bin" is a valid entry path but stops
        // here because of its space.
        if (!isUrlText(path)) {
            error = "coreml asset: invalid blob URL";
            return nullptr;
        }
        mapping->emplace(path, std::make_shared<const std::string>(std::move(data)));
    }
    // The strings were moved out and the raw pack is no longer needed, so both go before the asset
    // is built; otherwise the pack would add to peak memory during loading.
    parsed = ModelAssetData{};
    bytes.clear();
    bytes.shrink_to_fit();

    std::string why;
    auto asset = mlmodel::ModelAsset::create(*modelFile, *mapping, why);
    if (!asset) {
        error = "coreml asset: creation failed: " + (why.empty() ? std::string("unknown") : why);
        return nullptr;
    }
    mlmodel::ModelConfiguration configuration;
    configuration.computeUnits = mlmodel::ComputeUnits::CpuOnly;
    auto model = mlmodel::Model::load(*asset, configuration, why);
    if (!model) {
        error = "coreml asset: load failed: " + (why.empty() ? std::string("unknown") : why);
        return nullptr;
    }
    // The program holds its constants and steps now: the weight files'
    // bytes and the parsed program would be a second copy for as long as
    // the model lives.
    mapping->clear();
    asset->releaseAfterLoad();
    // Set only once the model has loaded; on each failure above, the caller's list stays as empty
    // as it was made at the start.
    keepAlive = {modelFile, mapping, asset};
    // The pack's copies are freed, but the allocator keeps such pages in its
    // arenas unless told: back to the system with them.
    malloc_trim(0);
    return model;
}

}  // namespace lum::coreml
