/*
 * Keeps media files in one flat folder under names derived from their keys and holds the folder to
 * a size limit. There is no index: a key is hashed to its file name on each lookup, and sizes and
 * ages are read from the directory whenever they are needed. The access time is the sole record of
 * use, set by touch and read by trim, which removes the oldest files until the rest fit. Files can
 * vanish between two steps, so scanning and trimming both tolerate missing entries.
 */
#include "MediaCache/MediaStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

#include "Foundation/URLComponents.h"

namespace lumora::mediacache {

namespace {

bool isASCIIAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// Takes what follows the last dot of the last path segment: "/a/clip.tar.gz" gives "gz", while
// "/a.b/clip", "/.mp4" and "/clip." give nothing. The result becomes part of file names, so it is
// held to 16 ASCII letters and digits and can contain neither a slash nor another dot.
std::optional<std::string> safePathExtension(std::string_view url) {
    const auto components = platform::URLComponents::parse(url);
    if (!components) return std::nullopt;
    const std::string path = components->path();
    const std::size_t slash = path.rfind('/');
    const std::string_view segment =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    const std::size_t dot = segment.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view extension = segment.substr(dot + 1);
    if (extension.empty() || extension.size() > 16) return std::nullopt;
    if (!std::all_of(extension.begin(), extension.end(), isASCIIAlphanumeric)) return std::nullopt;
    // Copied out, because the view points into the local path.
    return std::string(extension);
}

// The name depends on nothing but the key and the test, so a lookup finds what an earlier run
// stored. Changing the hash, the hex form or the extension rule would leave existing files
// unreachable under their keys.
std::optional<std::string> storedFileName(std::string_view key, const AudiovisualTest& isAudiovisual) {
    if (key.empty()) return std::nullopt;
    std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest.data());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    // 20 digest bytes give 40 hex digits; the other 17 are a dot and the longest extension of 16.
    name.reserve(2 * digest.size() + 17);
    for (const unsigned char byte : digest) {
        name.push_back(kHex[byte >> 4]);
        name.push_back(kHex[byte & 0xF]);
    }
    // The extension is added just when a test is set and accepts it; otherwise the name is the
    // bare hash.
    if (const auto extension = safePathExtension(key); extension && isAudiovisual && isAudiovisual(*extension)) {
        name += '.';
        name += *extension;
    }
    return name;
}

MediaStore::MediaStore(std::filesystem::path directory, std::uint64_t sizeLimit, AudiovisualTest isAudiovisual)
    : directory_(std::move(directory)), sizeLimit_(sizeLimit), isAudiovisual_(std::move(isAudiovisual)) {}

std::shared_ptr<MediaStore> MediaStore::open(std::filesystem::path directory, std::uint64_t sizeLimit,
                                             AudiovisualTest isAudiovisual) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    // This check decides, not the result of creating the folder: one that already exists is fine,
    // while a plain file in its place gives null.
    if (!std::filesystem::is_directory(directory, error)) return nullptr;
    return std::make_shared<MediaStore>(std::move(directory), sizeLimit, std::move(isAudiovisual));
}

std::optional<std::filesystem::path> MediaStore::location(std::string_view key) const {
    auto name = storedFileName(key, isAudiovisual_);
    if (!name) return std::nullopt;
    return directory_ / *name;
}

bool MediaStore::touch(const std::filesystem::path& file) noexcept {
    // Set by hand: relatime mounts would not move it on a read.
    const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
}

namespace {

struct StoredFile {
    std::string name;
    struct timespec accessed;
    std::uint64_t allocated;
};

// The store's regular files, read through one directory handle.
std::vector<StoredFile> storedFiles(const std::filesystem::path& directory) {
    std::vector<StoredFile> files;
    // A folder that cannot be opened counts as empty, so trim then removes nothing.
    DIR* handle = ::opendir(directory.c_str());
    if (handle == nullptr) return files;
    const int fd = ::dirfd(handle);
    while (const dirent* entry = ::readdir(handle)) {
        struct stat status {};
        // Links are not followed, and whatever is not a regular file is skipped, including ".",
        // ".." and the folder of partial files. An entry removed since it was listed fails the
        // call and is skipped too.
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
        // st_blocks counts units of 512 bytes, so this is the space used on disk, which can differ
        // from the file's length. The name is copied because the next readdir may overwrite the
        // entry.
        files.push_back({entry->d_name, status.st_atim, static_cast<std::uint64_t>(status.st_blocks) * 512});
    }
    ::closedir(handle);
    return files;
}

}  // namespace

std::uint64_t MediaStore::allocatedSize() const {
    std::uint64_t total = 0;
    for (const StoredFile& file : storedFiles(directory_)) total += file.allocated;
    return total;
}

// Removes files from the least recently used on. With a limit of 100 and files of 60, 50 and 40
// from oldest to newest, the total of 150 drops to 90 after the first and the loop stops. The
// spared file still counts towards the total, so the store can stay above its limit when that file
// alone exceeds it.
void MediaStore::trim(std::string_view spared) const {
    std::vector<StoredFile> files = storedFiles(directory_);
    std::uint64_t total = 0;
    for (const StoredFile& file : files) total += file.allocated;
    if (total <= sizeLimit_) return;
    std::sort(files.begin(), files.end(), [](const StoredFile& a, const StoredFile& b) {
        if (a.accessed.tv_sec != b.accessed.tv_sec) return a.accessed.tv_sec < b.accessed.tv_sec;
        if (a.accessed.tv_nsec != b.accessed.tv_nsec) return a.accessed.tv_nsec < b.accessed.tv_nsec;
        // Equal times fall back to the name, which keeps the order well defined.
        return a.name < b.name;
    });
    for (const StoredFile& file : files) {
        if (total <= sizeLimit_) break;
        if (!spared.empty() && file.name == spared) continue;
        // A file another trim removed first is gone all the same.
        const std::filesystem::path path = directory_ / file.name;
        // A file that could not be removed still takes up space, so its size stays in the total
        // and the loop goes on to the next one.
        if (::unlink(path.c_str()) == 0 || errno == ENOENT) total -= file.allocated;
    }
}

}  // namespace lumora::mediacache
