#pragma once

// The one disk cache of character media for the whole process. Its first use
// deletes the "CharacterMedia" folder an older release kept in the caches
// folder; the cache's own store is the "MediaCache" folder beside it.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "MediaCache/MediaCache.h"

namespace lumora::ui {

inline constexpr const char* kCharacterMediaFolderName = "CharacterMedia";
inline constexpr std::uint64_t kCharacterMediaSizeLimit = 314'572'800;  // 300 MiB

// What the first access does, inside `caches`: removes the old folder (a
// failure, a missing folder included, is ignored), then makes the cache with
// the size limit above in "MediaCache". `options.directory` and `sizeLimit` are set here.
std::shared_ptr<mediacache::MediaCache> makeCharacterMediaCache(const std::filesystem::path& caches,
                                                                mediacache::MediaCacheOptions options);

// The process-wide cache, made once (thread-safe) in `core::cachesDirectory()`
// with the first caller's options; later callers get the same cache.
std::shared_ptr<mediacache::MediaCache> characterMediaCache(mediacache::MediaCacheOptions options = {});

}  // namespace lumora::ui
