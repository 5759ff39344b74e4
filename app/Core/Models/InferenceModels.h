#pragma once

// The renderer's model bundle: its manifest, the digests that prove it, the
// folders it is staged and installed in, and the state shown to the user.
// Plain synchronous functions; the repository calls them from its one executor.
//
// Container layout: "bundles_<version>" is an installed bundle (the folder
// handed to the renderer); "bundles_<version>.download" the staging folder of
// the version being fetched, each verified file moved in as it arrives.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::core {

struct InferenceModelsManifest {
    struct File {
        std::string name;
        std::int64_t bytes = 0;
        std::string sha256;

        bool operator==(const File&) const = default;
    };

    std::string version;
    std::vector<File> files;

    bool operator==(const InferenceModelsManifest&) const = default;

    // The JSON form {"version": ..., "files": [{"name", "bytes", "sha256"}]};
    // absent when the text does not decode (other keys are ignored).
    static std::optional<InferenceModelsManifest> decode(std::string_view json);

    // The genuine manifest of `version`: that version, at least one file, every
    // name one plain "<x>.bundle" file name (no "/", NUL or leading "."),
    // no name twice, sizes not negative and summing within 64 bits, and the
    // bundle digest of the entries equal to the version.
    bool isValid(std::string_view forVersion) const;
    const File* file(std::string_view named) const;
    // Whole-percent steps of the bytes received (capped per file) over the total.
    double fraction(const std::map<std::string, std::int64_t, std::less<>>& received) const;
};

// A name the bundle may hold: "<something>.bundle", one plain file name, not hidden.
bool isBundleFileName(std::string_view name);

// SHA-256 of a file's content as digest text, read in bounded chunks. Throws std::system_error.
std::string fileDigest(const std::filesystem::path& file);
// The bundle digest: the digest of the "<digest>  <name>\n" lines, sorted by name.
std::string combinedDigest(std::vector<std::pair<std::string, std::string>> entries);
// The bundle digest of a folder's visible ".bundle" files. Throws std::system_error.
std::string directoryDigest(const std::filesystem::path& folder);

struct InferenceModelsStorage {
    // The staged files as a whole are not the version they should be.
    class HashMismatch : public std::runtime_error {
    public:
        HashMismatch(std::string expected, std::string actual);
        std::string expected;
        std::string actual;
    };

    std::filesystem::path container;

    // "<data home>/lumora/InferenceModels": $XDG_DATA_HOME, else ~/.local/share.
    static InferenceModelsStorage standard();

    std::optional<std::filesystem::path> installedBundle(std::string_view version) const;
    std::set<std::string> stagedFileNames(std::string_view version) const;
    // Throws std::system_error.
    std::filesystem::path stagingDirectory(std::string_view version) const;
    // Verifies `downloaded` against `entry` and moves it into the staging
    // folder: false (the file left where it is) when its digest differs.
    // Throws std::system_error, std::invalid_argument for a name that is not a bundle file name.
    bool stage(const std::filesystem::path& downloaded, const InferenceModelsManifest::File& entry,
               std::string_view version) const;
    // Turns a complete staging folder into the installed one and removes every
    // other "bundles_" entry. Throws HashMismatch (the staging folder is then
    // gone) or std::system_error.
    std::filesystem::path promote(std::string_view version) const;
    void removeBundles(std::string_view exceptName) const;

    std::filesystem::path bundleFolder(std::string_view version) const;
    std::filesystem::path stagingFolder(std::string_view version) const;
};

struct InferenceModelsState {
    enum class WaitReason { offline, stalled };

    struct FailReason {
        enum class Kind { httpStatus, fileHashMismatch, storage, fileSystem, packMismatch, versionUnavailable };
        Kind kind = Kind::versionUnavailable;
        int status = 0;       // httpStatus
        std::string detail;   // fileHashMismatch: the file; storage, fileSystem: the error's text

        static FailReason httpStatus(int status) { return {Kind::httpStatus, status, {}}; }
        static FailReason fileHashMismatch(std::string file) { return {Kind::fileHashMismatch, 0, std::move(file)}; }
        static FailReason storage(std::string text) { return {Kind::storage, 0, std::move(text)}; }
        static FailReason fileSystem(std::string text) { return {Kind::fileSystem, 0, std::move(text)}; }
        static FailReason packMismatch() { return {Kind::packMismatch, 0, {}}; }
        static FailReason versionUnavailable() { return {Kind::versionUnavailable, 0, {}}; }

        bool operator==(const FailReason&) const = default;
    };

    enum class Kind { downloading, waiting, failed, installed };
    Kind kind = Kind::downloading;
    double fraction = 0;
    WaitReason waitReason = WaitReason::offline;
    FailReason failReason;

    static InferenceModelsState downloading(double fraction) { return {Kind::downloading, fraction, {}, {}}; }
    static InferenceModelsState waiting(WaitReason reason, double fraction) { return {Kind::waiting, fraction, reason, {}}; }
    static InferenceModelsState failed(FailReason reason, double fraction) {
        return {Kind::failed, fraction, WaitReason::offline, std::move(reason)};
    }
    static InferenceModelsState installed() { return {Kind::installed, 0, {}, {}}; }

    // Compares the case and its own payload only.
    bool operator==(const InferenceModelsState& other) const;
};

// "offline", "stalled".
const char* toString(InferenceModelsState::WaitReason reason) noexcept;
// The telemetry code: "http", "hash", "storage", "file_system", "pack", "version".
const char* telemetryCode(InferenceModelsState::FailReason::Kind kind) noexcept;

}  // namespace lumora::core
