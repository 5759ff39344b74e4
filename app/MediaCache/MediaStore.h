#pragma once

// The disk store of downloaded media: one file per address, named by the
// SHA-1 of the address text (an address never chooses a path), with a safe
// extension for audio and video so players recognise the file. Access times
// order eviction: every hit and every filing sets the file's access time, and
// a trim removes the least recently used files until the store's allocated
// size is below its limit. No index in memory; any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::mediacache {

// Whether a file-name extension (as written, no dot) names audio or video.
using AudiovisualTest = std::function<bool(std::string_view extension)>;

// The last path segment's extension of a URL, when it is 1 to 16 ASCII
// letters or digits; otherwise (none, not a URL, anything else) nothing.
std::optional<std::string> safePathExtension(std::string_view url);

// 40 lower-case hex digits of the SHA-1 of `key`, plus "." and the safe
// extension when `isAudiovisual` says it names audio or video. Nothing for an
// empty key.
std::optional<std::string> storedFileName(std::string_view key, const AudiovisualTest& isAudiovisual);

class MediaStore {
public:
    // Makes the folder (and its parents) when missing; null when it cannot
    // be made or is not a folder.
    static std::shared_ptr<MediaStore> open(std::filesystem::path directory, std::uint64_t sizeLimit,
                                            AudiovisualTest isAudiovisual);

    const std::filesystem::path& directory() const noexcept { return directory_; }
    std::uint64_t sizeLimit() const noexcept { return sizeLimit_; }

    // Where the file for `key` lives (whether or not it exists); nothing for an empty key.
    std::optional<std::filesystem::path> location(std::string_view key) const;

    // Sets the file's access time to now and leaves its modification time;
    // false when it cannot.
    static bool touch(const std::filesystem::path& file) noexcept;

    // Allocated bytes (blocks, not lengths) of the store's regular files.
    std::uint64_t allocatedSize() const;

    // When the allocated size is over the limit, removes files oldest access
    // time first until it is not. Folders (the partial folder) stay, and so
    // does `spared` (a name in the store): the file just filed is the most
    // recently used whatever the clock's granularity makes of its time.
    void trim(std::string_view spared = {}) const;

    MediaStore(std::filesystem::path directory, std::uint64_t sizeLimit, AudiovisualTest isAudiovisual);

private:
    std::filesystem::path directory_;
    std::uint64_t sizeLimit_;
    AudiovisualTest isAudiovisual_;
};

}  // namespace lumora::mediacache
