/*
 * Checks, stages and installs downloaded bundles, where a version is itself the digest of its
 * files. A manifest is decoded and validated, each download passes through stage into the
 * version's staging folder, and promote hashes that folder again, renames it into place and clears
 * the other bundles. combinedDigest ties both ends together: isValid feeds it the declared hashes
 * and directoryDigest the real ones, and either must give the version.
 */
#include "Core/Models/InferenceModels.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <span>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Core/App/ApplicationSupport.h"
#include "Core/Models/ModelBundleDigest.h"
#include "Foundation/UntrustedJSON.h"

namespace lumora::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBundlePrefix = "bundles_";
constexpr std::string_view kStagingSuffix = ".download";
constexpr std::string_view kBundleExtension = ".bundle";
constexpr std::size_t kReadChunk = 1024 * 1024;

bool hasBundleExtension(const fs::path& path) { return path.extension() == kBundleExtension; }

}  // namespace

// A bare ".bundle" is too short to pass. Names with a leading dot are refused because
// directoryDigest skips them, so a version listing one could not be promoted; "/" is refused so
// that a name cannot lead out of its folder.
bool isBundleFileName(std::string_view name) {
    return name.size() > kBundleExtension.size() && name.ends_with(kBundleExtension) && name.front() != '.' &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Checks shape and types only, and one bad item rejects the whole manifest. Ranges, names and the
// digest are left to isValid.
std::optional<InferenceModelsManifest> InferenceModelsManifest::decode(std::string_view json) {
    nlohmann::json root;
    try {
        root = platform::parseUntrustedJSON(json);
    } catch (const platform::DecodingError&) {
        return std::nullopt;
    }
    if (!root.is_object()) return std::nullopt;
    const auto version = root.find("version");
    const auto files = root.find("files");
    if (version == root.end() || !version->is_string() || files == root.end() || !files->is_array()) return std::nullopt;
    InferenceModelsManifest manifest;
    manifest.version = version->get<std::string>();
    for (const auto& item : *files) {
        if (!item.is_object()) return std::nullopt;
        const auto name = item.find("name");
        const auto bytes = item.find("bytes");
        const auto sha = item.find("sha256");
        if (name == item.end() || !name->is_string() || sha == item.end() || !sha->is_string() || bytes == item.end()) {
            return std::nullopt;
        }
        File file;
        // A fraction such as 5.0 is refused, and so is an unsigned value above the signed 64-bit
        // maximum, which would turn negative in get. A negative number passes here and is refused
        // by isValid.
        if (bytes->is_number_integer() && !(bytes->is_number_unsigned() && bytes->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))) {
            file.bytes = bytes->get<std::int64_t>();
        } else {
            return std::nullopt;
        }
        file.name = name->get<std::string>();
        file.sha256 = sha->get<std::string>();
        manifest.files.push_back(std::move(file));
    }
    return manifest;
}

bool InferenceModelsManifest::isValid(std::string_view forVersion) const {
    if (version != forVersion || files.empty()) return false;
    // The views point into this manifest's own file names, so the set must not outlive the loop's
    // entries; a failed insert means a duplicate name.
    std::set<std::string_view> names;
    std::int64_t total = 0;
    std::vector<std::pair<std::string, std::string>> entries;
    for (const File& entry : files) {
        if (!isBundleFileName(entry.name) || !names.insert(entry.name).second || entry.bytes < 0) return false;
        // Compared by subtraction before adding, because the sum itself could overflow. Sizes are
        // not negative at this point, so total only grows.
        if (entry.bytes > std::numeric_limits<std::int64_t>::max() - total) return false;
        total += entry.bytes;
        entries.emplace_back(entry.name, entry.sha256);
    }
    // The declared hashes must combine to the version itself, which ties every name and hash in
    // the manifest to it.
    return combinedDigest(std::move(entries)) == forVersion;
}

const InferenceModelsManifest::File* InferenceModelsManifest::file(std::string_view named) const {
    for (const File& entry : files) {
        if (entry.name == named) return &entry;
    }
    return nullptr;
}

double InferenceModelsManifest::fraction(const std::map<std::string, std::int64_t, std::less<>>& received) const {
    // In long double so that sizes near the 64-bit range neither overflow nor round up to 1.
    long double total = 0;
    long double got = 0;
    for (const File& entry : files) {
        total += static_cast<long double>(entry.bytes);
        const auto found = received.find(entry.name);
        const std::int64_t value = found == received.end() ? 0 : found->second;
        // Counts at most the declared size, so surplus bytes for one file cannot hide what another
        // still lacks; a file with no entry counts as 0.
        got += static_cast<long double>(std::min(entry.bytes, value));
    }
    if (total <= 0) return 0;
    // Rounded down to whole percents: sizes 100 and 300 with 100 and 98 received give 198 of 400,
    // 49.5 percent, returned as 0.49. So 99.9 percent does not show as finished.
    const long double percent = std::floor(got / total * 100.0L);
    return static_cast<double>(std::clamp(percent, 0.0L, 100.0L)) / 100.0;
}

// Reads in chunks of 1 MiB, so memory use does not grow with the file. Failures to open or read
// throw with the file's name but not its folder.
std::string fileDigest(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + file.filename().string());
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    SHA256 hasher;
    std::vector<std::byte> buffer(kReadChunk);
    while (true) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        // A signal can interrupt a read before any data arrives; that is not an error, and the
        // read is repeated.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "cannot read " + file.filename().string());
        }
        if (count == 0) break;
        // Only the bytes just read are hashed, since a read may return less than the buffer holds.
        hasher.update(std::span(buffer.data(), static_cast<std::size_t>(count)));
    }
    ::close(fd);
    return hexText(hasher.finalize());
}

// Hashes one line per file, the digest, two spaces, the name and a newline, after sorting by name,
// so the order of the input does not matter. Any change to this layout changes every version and
// makes installed ones unmatchable.
std::string combinedDigest(std::vector<std::pair<std::string, std::string>> entries) {
    std::vector<DigestEntry> sorted;
    sorted.reserve(entries.size());
    for (auto& [name, digest] : entries) sorted.push_back({std::move(name), std::move(digest)});
    sortEntriesByName(sorted);
    SHA256 hasher;
    for (const DigestEntry& entry : sorted) {
        hasher.update(entry.digest);
        hasher.update(std::string_view("  "));
        hasher.update(entry.name);
        hasher.update(std::string_view("\n"));
    }
    return hexText(hasher.finalize());
}

// Hashes the real contents of the folder's bundle files and ignores other entries. The listing
// order is unspecified, which combinedDigest's sorting makes harmless. A folder that cannot be
// listed throws.
std::string directoryDigest(const fs::path& folder) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!hasBundleExtension(entry.path()) || name.starts_with('.')) continue;
        entries.emplace_back(name, fileDigest(entry.path()));
    }
    return combinedDigest(std::move(entries));
}

InferenceModelsStorage::HashMismatch::HashMismatch(std::string e, std::string a)
    : std::runtime_error("the staged bundle is not version " + e), expected(std::move(e)), actual(std::move(a)) {}

InferenceModelsStorage InferenceModelsStorage::standard() {
    return {applicationSupportDirectory() / "InferenceModels"};
}

fs::path InferenceModelsStorage::bundleFolder(std::string_view version) const {
    return container / (std::string(kBundlePrefix) + std::string(version));
}

fs::path InferenceModelsStorage::stagingFolder(std::string_view version) const {
    return container / (std::string(kBundlePrefix) + std::string(version) + std::string(kStagingSuffix));
}

// One bundle entry is enough to count as installed; nothing is hashed here, as promote checks the
// digest before the folder gets this name. A missing folder sets the error code and so reads as
// not installed.
std::optional<fs::path> InferenceModelsStorage::installedBundle(std::string_view version) const {
    const fs::path folder = bundleFolder(version);
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (hasBundleExtension(it->path())) return folder;
    }
    return std::nullopt;
}

// A listing error ends the loop, and the names found so far are returned; a version with no
// staging folder gives an empty set.
std::set<std::string> InferenceModelsStorage::stagedFileNames(std::string_view version) const {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(stagingFolder(version), error), end; !error && it != end; it.increment(error)) {
        if (hasBundleExtension(it->path())) names.insert(it->path().filename().string());
    }
    return names;
}

fs::path InferenceModelsStorage::stagingDirectory(std::string_view version) const {
    const fs::path folder = stagingFolder(version);
    fs::create_directories(folder);
    return folder;
}

bool InferenceModelsStorage::stage(const fs::path& downloaded, const InferenceModelsManifest::File& entry,
                                   std::string_view version) const {
    // The name comes from a downloaded manifest: never a path of its own.
    if (!isBundleFileName(entry.name)) throw std::invalid_argument("not a bundle file name");
    // A wrong hash returns false and leaves the download where it is, while file errors throw, so
    // callers can tell the two apart.
    if (fileDigest(downloaded) != entry.sha256) return false;
    const fs::path destination = stagingDirectory(version) / entry.name;
    std::error_code ignored;
    // Clears an earlier copy, including a directory of that name, which the rename could not
    // replace.
    fs::remove_all(destination, ignored);
    // Moves the file, so it no longer exists at its old path; a rename works only within one file
    // system.
    fs::rename(downloaded, destination);
    return true;
}

// Turns a complete staging folder into the installed bundle. The digest covers the files as they
// lie on disk, so a missing, extra or altered bundle file is caught even though each was checked
// when staged.
fs::path InferenceModelsStorage::promote(std::string_view version) const {
    const fs::path staging = stagingFolder(version);
    const std::string digest = directoryDigest(staging);
    std::error_code ignored;
    if (digest != version) {
        // The staged files are dropped on a mismatch, so the next attempt starts from an empty
        // folder.
        fs::remove_all(staging, ignored);
        throw HashMismatch(std::string(version), digest);
    }
    const fs::path final = bundleFolder(version);
    // A directory cannot be renamed onto one that is not empty, so an older folder of this version
    // goes first.
    fs::remove_all(final, ignored);
    fs::rename(staging, final);
    // Other versions are removed only once the rename has succeeded; if it throws, they stay.
    removeBundles(final.filename().string());
    return final;
}

void InferenceModelsStorage::removeBundles(std::string_view exceptName) const {
    std::error_code error;
    // Paths are gathered before deleting, because changing a directory while iterating leaves it
    // open what the iterator still sees. Staging folders share the prefix: keeping "bundles_b"
    // removes "bundles_a" and also "bundles_b.download".
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(container, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(kBundlePrefix) && name != exceptName) doomed.push_back(it->path());
    }
    for (const fs::path& path : doomed) fs::remove_all(path, error);
}

// Compares only the fields that matter for the kind, so a leftover reason in a downloading state
// does not make two equal states differ.
bool InferenceModelsState::operator==(const InferenceModelsState& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
        case Kind::downloading: return fraction == other.fraction;
        case Kind::waiting: return waitReason == other.waitReason && fraction == other.fraction;
        case Kind::failed: return failReason == other.failReason && fraction == other.fraction;
        case Kind::installed: return true;
    }
    return false;
}

const char* toString(InferenceModelsState::WaitReason reason) noexcept {
    return reason == InferenceModelsState::WaitReason::offline ? "offline" : "stalled";
}

const char* telemetryCode(InferenceModelsState::FailReason::Kind kind) noexcept {
    using Kind = InferenceModelsState::FailReason::Kind;
    switch (kind) {
        case Kind::httpStatus: return "http";
        case Kind::fileHashMismatch: return "hash";
        case Kind::storage: return "storage";
        case Kind::fileSystem: return "file_system";
        case Kind::packMismatch: return "pack";
        case Kind::versionUnavailable: return "version";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so the compiler
    // can warn about a new kind left out.
    return "version";
}

}  // namespace lumora::core
