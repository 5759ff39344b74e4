/*
 * Clears out the old media folder before opening the size-limited cache; the process-wide accessor
 * runs that sequence once and shares the result.
 */
#include "MainSession/CharacterMediaCache.h"

#include <mutex>
#include <system_error>

#include "Core/App/ApplicationSupport.h"

namespace lumora::ui {

std::shared_ptr<mediacache::MediaCache> makeCharacterMediaCache(const std::filesystem::path& caches,
                                                                mediacache::MediaCacheOptions options) {
    // The error_code overload doesn't throw on a failed delete, which would otherwise keep the
    // cache from being made.
    std::error_code ignored;
    std::filesystem::remove_all(caches / kCharacterMediaFolderName, ignored);
    options.directory = caches / mediacache::kMediaCacheFolderName;
    options.sizeLimit = kCharacterMediaSizeLimit;
    return mediacache::MediaCache::make(std::move(options));
}

std::shared_ptr<mediacache::MediaCache> characterMediaCache(mediacache::MediaCacheOptions options) {
    static std::once_flag once;
    static std::shared_ptr<mediacache::MediaCache> cache;
    // If making the cache throws, call_once leaves the flag unset and the next caller tries again
    // with its own options.
    std::call_once(once, [&] { cache = makeCharacterMediaCache(core::cachesDirectory(), std::move(options)); });
    return cache;
}

}  // namespace lumora::ui
