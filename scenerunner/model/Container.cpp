/*
 * Turns a model file's bytes into a tinygltf model and the JSON document it was built from.
 * parseContainer finds the JSON text and the optional binary buffer, checks nesting, version,
 * required extensions and counts, drops the sections the figure ignores, and hands tinygltf a
 * freshly written document instead of the bytes it received. While tinygltf loads, it reaches
 * buffer files through the callbacks here, which share one Folder living on parseContainer's
 * stack. Refusals go through reject, which throws, so a step may rely on the checks before it.
 */
#include "scenerunner/model/Container.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

namespace lumora::scenerunner::model::detail {

// Because this throws, the code after a check may assume the checked condition holds; returning
// instead would let the reads below run past their bounds.
void reject(std::string why) { throw Rejected{std::move(why)}; }

namespace container {

constexpr std::uint32_t glbMagic = 0x46546C67;  // "glTF"
// A chunk's type is its letters read as a little-endian number: the bytes 4A 53 4F 4E spell
// "JSON", and the binary chunk's spell "BIN" followed by a zero.
constexpr std::uint32_t jsonChunk = 0x4E4F534A;
constexpr std::uint32_t binChunk = 0x004E4942;

// Copies rather than casts, since `at` need not be aligned for a 4-byte read. No range is checked
// here: the caller must know that `at` + 4 bytes exist.
std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The inverse of u32: both use the same byte order, so what this appends u32 reads back unchanged.
void put32(std::string& out, std::uint32_t value) {
    char raw[4];
    std::memcpy(raw, &value, 4);
    out.append(raw, 4);
}

// The JSON's deepest nesting, counted outside strings; stops counting past `limit`.
std::size_t depthOf(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    // Brackets inside a string are plain text. An escape covers just the next character, so \"
    // does not end the string while \\" does.
    bool quoted = false, escaped = false;
    for (const char c : text) {
        if (quoted) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // One level past the limit is enough for the caller's comparison: with a limit of 2,
            // "[[[" returns 3 and the rest is not scanned.
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A closing bracket with nothing open is skipped above, so the unsigned depth cannot
            // wrap; such text is left for the JSON parser to refuse.
            --depth;
        }
    }
    return deepest;
}

// Required extensions that change only what the figure does not read
// (textures, shading details, the character's metadata), or that it reads.
bool understood(std::string_view extension) {
    // Compared as prefixes, so KHR_materials_unlit passes, while KHR_draco_mesh_compression
    // matches none and is refused: its geometry could not be read.
    constexpr std::array<std::string_view, 5> prefixes = {"KHR_materials_", "KHR_texture_", "EXT_texture_", "VRMC_",
                                                          "KHR_mesh_quantization"};
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view prefix) { return extension.starts_with(prefix); });
}

// Buffer files resolve inside one folder: tinygltf joins the URI to the base
// folder (and tries the working folder too); what lands outside the model's
// folder, through "..", an absolute path or a link, does not exist for it.
struct Folder {
    std::filesystem::path root;  // canonical; empty: no files at all
    // Applies to each buffer file by itself, not to their sum.
    std::size_t maxBytes = 0;
};

// Resolves links and ".." first, then compares component by component: under the root /m/fox,
// /m/fox/a.bin is inside and /m/foxes/a.bin is not, though its text begins the same. `out` is
// meaningful only when this returns true.
bool inside(const Folder& folder, const std::string& name, std::filesystem::path& out) {
    if (folder.root.empty() || name.empty()) return false;
    std::error_code error;
    out = std::filesystem::weakly_canonical(std::filesystem::path(name), error);
    if (error) return false;
    const auto [rootEnd, _] = std::mismatch(folder.root.begin(), folder.root.end(), out.begin(), out.end());
    return rootEnd == folder.root.end() && std::filesystem::is_regular_file(out, error) && !error;
}

bool fileExists(const std::string& name, void* user) {
    std::filesystem::path path;
    return inside(*static_cast<const Folder*>(user), name, path);
}

// Names are taken literally: no home folder or environment variable is expanded.
std::string expandFilePath(const std::string& name, void*) { return name; }

// Asks inside() again rather than relying on an earlier fileExists call, and opens the resolved
// path, not the name it was given.
bool readWholeFile(std::vector<unsigned char>* out, std::string* error, const std::string& name, void* user) {
    const auto& folder = *static_cast<const Folder*>(user);
    std::filesystem::path path;
    if (!inside(folder, name, path)) {
        *error = "not in the model's folder";
        return false;
    }
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(path, sizeError);
    // The size is checked before the resize below, so a huge file is refused without the memory
    // being asked for.
    if (sizeError || size > folder.maxBytes) {
        *error = sizeError ? sizeError.message() : fmt::format("{} bytes, more than the {} allowed", size, folder.maxBytes);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    out->resize(size);
    if (!in.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(size))) {
        *error = "could not be read";
        return false;
    }
    return true;
}

bool writeWholeFile(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
    *error = "the loader writes no files";
    return false;
}

// Images are never decoded: the figure's colours come from its materials.
bool skipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    // Reports success, since a failure here would make tinygltf refuse the whole model for an
    // image nobody draws.
    return true;
}

// Skips leading blank space, so "\nERR: a\nb" gives "ERR: a".
std::string firstLine(const std::string& text) {
    const auto begin = text.find_first_not_of(" \n\r\t");
    if (begin == std::string::npos) return "no reason given";
    const auto end = text.find_first_of("\r\n", begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace container

Parsed parseContainer(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder, const Limits& limits) {
    using namespace container;
    if (bytes.size() > limits.fileBytes)
        reject(fmt::format("the file has {} bytes, more than the {} a model may have", bytes.size(), limits.fileBytes));
    if (bytes.empty()) reject("the file is empty");

    // The JSON and, in a binary container, the buffer that follows it.
    std::string_view text;
    std::span<const std::uint8_t> bin;
    // With fewer than 4 bytes there is no magic to read; such a file is taken as JSON text.
    const bool binary = bytes.size() >= 4 && u32(bytes, 0) == glbMagic;
    if (binary) {
        // 12 bytes of file header, then 8 of the first chunk's length and type.
        if (bytes.size() < 20)
            reject(fmt::format("the file is truncated: {} bytes, a binary glTF header takes 20", bytes.size()));
        if (const auto version = u32(bytes, 4); version != 2)
            reject(fmt::format("binary glTF version {}; only version 2 is read", version));
        // From here the header's length sets the bounds, and bytes after it are ignored. It must
        // be at least 20, or `length - 20` below would wrap.
        const std::size_t length = u32(bytes, 8);
        if (length > bytes.size())
            reject(fmt::format("the file is truncated: its header says {} bytes, {} are there", length, bytes.size()));
        if (length < 20) reject(fmt::format("the binary glTF header says {} bytes, fewer than the header itself", length));
        const std::size_t jsonLength = u32(bytes, 12);
        if (u32(bytes, 16) != jsonChunk) reject("the binary glTF's first chunk is not its JSON");
        if (jsonLength > length - 20)
            reject(fmt::format("the file is truncated: its JSON chunk says {} bytes, {} are there", jsonLength, length - 20));
        text = {reinterpret_cast<const char*>(bytes.data()) + 20, jsonLength};
        // Chunks start on multiples of 4: 21 bytes of JSON put the next chunk at 20 + 24 = 44. A
        // chunk of another type there leaves `bin` empty and is no error.
        const std::size_t next = 20 + (jsonLength + 3) / 4 * 4;
        if (next + 8 <= length && u32(bytes, next + 4) == binChunk) {
            const std::size_t binLength = u32(bytes, next);
            if (binLength > length - next - 8)
                reject(fmt::format("the file is truncated: its binary chunk says {} bytes, {} are there", binLength,
                                   length - next - 8));
            bin = bytes.subspan(next + 8, binLength);
        }
    } else {
        text = {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }

    // Measured on the raw text, before a tree exists, so recursive walks over it, such as dump
    // below, have a bounded depth.
    if (const auto depth = depthOf(text, limits.jsonDepth); depth > limits.jsonDepth)
        reject(fmt::format("the JSON nests deeper than the {} levels a model may have", limits.jsonDepth));
    Parsed parsed;
    parsed.json = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    auto& json = parsed.json;
    if (json.is_discarded()) reject("the file's JSON does not parse");
    if (!json.is_object()) reject("the file's JSON is not an object");
    const auto asset = json.find("asset");
    // The dot matters: "2.0" passes, "20.0" does not.
    if (asset == json.end() || !asset->is_object() || !asset->contains("version") || !(*asset)["version"].is_string() ||
        !(*asset)["version"].get<std::string>().starts_with("2."))
        reject("the file is not glTF 2 (its asset.version is missing or not 2.x)");
    // Only required extensions count; one that is merely listed as used may be ignored by a
    // reader.
    if (const auto required = json.find("extensionsRequired"); required != json.end() && required->is_array())
        for (const auto& extension : *required)
            if (!extension.is_string() || !understood(extension.get<std::string>()))
                reject(fmt::format("the file needs the extension {}, which the loader does not read", extension.dump()));

    const std::array<std::pair<const char*, std::size_t>, 8> counted = {{
        {"nodes", limits.nodes},
        {"meshes", limits.meshes},
        {"skins", limits.skins},
        {"accessors", limits.accessors},
        {"bufferViews", limits.accessors},
        {"materials", limits.accessors},
        {"buffers", limits.buffers},
        {"scenes", limits.nodes},
    }};
    for (const auto& [name, limit] : counted)
        if (const auto found = json.find(name); found != json.end() && found->is_array() && found->size() > limit)
            reject(fmt::format("the file has {} {}, more than the {} a model may have", found->size(), name, limit));

    // `json` refers to parsed.json, so the caller gets the stripped document too. Erasing a
    // missing key does nothing.
    for (const char* unused : {"images", "textures", "samplers", "animations", "cameras"}) json.erase(unused);
    const std::string cleaned = json.dump();

    // Without a folder the root stays empty and inside() refuses each name, so the model must
    // carry its own buffers. A root that cannot be resolved is cleared to the same effect.
    Folder files;
    if (!folder.empty()) {
        std::error_code error;
        files.root = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, error), error);
        if (error) files.root.clear();
    }
    files.maxBytes = limits.fileBytes;
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(&skipImage, nullptr);
    loader.SetFsCallbacks({&fileExists, &expandFilePath, &readWholeFile, &writeWholeFile, &files});
    std::string error, warning;
    const std::string base = files.root.string();
    bool ok;
    if (binary) {
        // The container again, around the stripped JSON.
        std::string repacked;
        // The stripped JSON has a new length, so the sizes are computed afresh, each rounded up to
        // 4.
        const std::size_t jsonLength = (cleaned.size() + 3) / 4 * 4;
        const std::size_t binLength = (bin.size() + 3) / 4 * 4;
        const std::size_t total = 12 + 8 + jsonLength + (bin.empty() ? 0 : 8 + binLength);
        repacked.reserve(total);
        put32(repacked, glbMagic);
        put32(repacked, 2);
        put32(repacked, static_cast<std::uint32_t>(total));
        put32(repacked, static_cast<std::uint32_t>(jsonLength));
        put32(repacked, jsonChunk);
        repacked += cleaned;
        // Padding is spaces for JSON, which stay valid blank space to its parser, and zeros for
        // the binary chunk.
        repacked.append(jsonLength - cleaned.size(), ' ');
        if (!bin.empty()) {
            put32(repacked, static_cast<std::uint32_t>(binLength));
            put32(repacked, binChunk);
            repacked.append(reinterpret_cast<const char*>(bin.data()), bin.size());
            repacked.append(binLength - bin.size(), '\0');
        }
        ok = loader.LoadBinaryFromMemory(&parsed.gltf, &error, &warning, reinterpret_cast<const unsigned char*>(repacked.data()),
                                         static_cast<unsigned int>(repacked.size()), base);
    } else {
        ok = loader.LoadASCIIFromString(&parsed.gltf, &error, &warning, cleaned.data(), static_cast<unsigned int>(cleaned.size()),
                                        base);
    }
    if (!ok) reject("the glTF parser refused it: " + firstLine(error));
    return parsed;
}

}  // namespace lumora::scenerunner::model::detail
