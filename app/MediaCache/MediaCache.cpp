/*
 * Turns a remote address into a local file, downloading it when the store has none. A lookup asks
 * MediaStore for the address's file name; on a miss the body is fetched into memory, written to a
 * partial file, synced and hard-linked to the stored name, after which the store is trimmed. The
 * order matters: the link comes after the sync, and the partial name is removed last, on success
 * and on failure alike. Access times tie lookups to trimming, because a hit renews the time by
 * which files are later evicted.
 */
#include "MediaCache/MediaCache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Foundation/URLComponents.h"
#include "Foundation/UUID.h"
#include "HTTP/Networking.h"
#include "HTTP/URLError.h"
#include "NetworkPath/NetworkPath.h"

namespace lumora::mediacache {

MediaStatusError::MediaStatusError(int status)
    : std::runtime_error("media download answered with status " + std::to_string(status)), status_(status) {}

namespace {

// Reads errno at the moment of the call, so it has to come before any other system call that may
// change it.
std::system_error lastError(const std::string& what) { return {errno, std::generic_category(), what}; }

// Also used when the file was never created, as when opening the partial failed, so a missing file
// is no error.
void removeIgnoringFailure(const std::filesystem::path& file) { ::unlink(file.c_str()); }

// Writes all of `bytes` to a new file that must not exist yet.
void writeNewFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    // O_EXCL makes an existing file an error instead of overwriting it, and mode 0600 keeps the
    // file to its owner.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw lastError("cannot create " + file.string());
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A write may take fewer bytes than asked. If 4096 of 10000 go out, the next round starts
        // at offset 4096 with 5904 left. An empty body skips the loop and leaves an empty file.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Captured before close, which could replace errno. The incomplete file stays on disk
            // here; storeBytes removes it.
            const auto error = lastError("cannot write " + file.string());
            ::close(fd);
            throw error;
        }
        written += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write as late as close, so its result counts too.
    if (::close(fd) != 0) throw lastError("cannot write " + file.string());
}

// The bytes must be on disk before the stored name can show them.
void syncFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw lastError("cannot open " + file.string());
    const int result = ::fsync(fd);
    // Built even when the sync succeeded, because the close that follows may change errno; it is
    // thrown just for a failed sync.
    const auto error = lastError("cannot sync " + file.string());
    ::close(fd);
    if (result != 0) throw error;
}

bool isLoopbackHost(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

}  // namespace

// The partial folder is derived from options_, since the parameter has been moved from by then;
// options_ must therefore stay declared before partials_. Keeping the folder inside the store lets
// commit use a hard link, which cannot cross file systems.
MediaCache::MediaCache(Options options, std::shared_ptr<MediaStore> store)
    : options_(std::move(options)), store_(std::move(store)), partials_(options_.directory / ".partial") {}

std::shared_ptr<MediaCache> MediaCache::make(Options options) {
    // The store gets copies of these options, as the cache still needs the originals on the next
    // line.
    auto store = MediaStore::open(options.directory, options.sizeLimit, options.isAudiovisual);
    auto cache = std::make_shared<MediaCache>(std::move(options), std::move(store));
    // Partial files never outlive the process that wrote them.
    std::error_code ignored;
    std::filesystem::remove_all(cache->partials_, ignored);
    return cache;
}

std::optional<std::filesystem::path> MediaCache::existingFile(std::string_view url) const {
    if (!store_) return std::nullopt;
    auto location = store_->location(url);
    // location only computes a name, so the disk has to be asked whether the file is there.
    if (!location || ::access(location->c_str(), F_OK) != 0) return std::nullopt;
    return location;
}

std::optional<std::filesystem::path> MediaCache::cachedFileURL(std::string_view url) const {
    auto file = existingFile(url);
    // Trimming removes the files with the oldest access time first, so this keeps used media
    // longer. A failed touch is ignored, as it affects nothing but that order.
    if (file) MediaStore::touch(*file);
    return file;
}

std::filesystem::path MediaCache::makePartialFileURL(std::string_view url) const {
    std::error_code ignored;
    // A failure here is not reported; it shows when the partial file is opened for writing.
    std::filesystem::create_directories(partials_, ignored);
    std::string name = platform::makeUUIDString();
    if (const auto extension = safePathExtension(url)) name += "." + *extension;
    return partials_ / name;
}

std::filesystem::path MediaCache::commit(const std::filesystem::path& partial, std::string_view url) const {
    std::optional<std::filesystem::path> location;
    if (store_) location = store_->location(url);
    // Thrown without a store and also for an empty address, which has no stored name.
    if (!location) throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "no media store");
    syncFile(partial);
    std::error_code error;
    // Makes the store's folder again in case it was removed after the store was opened.
    std::filesystem::create_directories(store_->directory(), error);
    if (error) throw std::system_error(error, "cannot make " + store_->directory().string());
    // Another download of the same address got there first: its file stays.
    if (::link(partial.c_str(), location->c_str()) != 0 && errno != EEXIST)
        throw lastError("cannot file " + partial.string());
    MediaStore::touch(*location);
    // Names the file just filed as spared, so that making room cannot delete the path about to be
    // returned.
    store_->trim(location->filename().string());
    return *location;
}

bool MediaCache::isFetchable(std::string_view url) const {
    const auto components = platform::URLComponents::parse(url);
    if (!components || !components->scheme() || !components->host() || components->host()->empty()) return false;
    const std::string& scheme = *components->scheme();
    if (scheme == "https") return true;
    // Plain http needs both the option and a loopback host; any other scheme is refused.
    return scheme == "http" && options_.allowLoopbackHTTP && isLoopbackHost(*components->host());
}

http::URLRequest MediaCache::downloadRequest(std::string url) const {
    // The address is judged before the network, so a refused one gives badURL even on a
    // constrained path.
    if (!isFetchable(url)) throw http::URLError(http::URLError::Code::badURL, "media address refused");
    if (options_.networkPath && options_.networkPath->isConstrained())
        throw http::URLError(http::URLError::Code::notConnectedToInternet, "constrained network path");
    http::URLRequest request(std::move(url));
    request.timeoutInterval = options_.timeoutInterval;
    return request;
}

concurrencykit::Task<std::vector<std::uint8_t>> MediaCache::fetch(std::string url) const {
    http::URLRequest request = downloadRequest(std::move(url));
    // The shared instance is looked up at each fetch, not stored in the options.
    const auto networking = options_.networking ? options_.networking : http::sharedNetworking();
    auto [response, body] = co_await networking->perform(std::move(request));
    if (response.statusCode < 200 || response.statusCode > 299) throw MediaStatusError(response.statusCode);
    // body is a structured binding, which is not moved implicitly on return; the explicit move
    // avoids copying the download.
    co_return std::move(body);
}

std::filesystem::path MediaCache::storeBytes(std::string_view url, const std::vector<std::uint8_t>& bytes) const {
    const std::filesystem::path partial = makePartialFileURL(url);
    try {
        writeNewFile(partial, bytes);
        // On success the partial and the stored name are two links to one file, so removing the
        // partial leaves the stored file intact.
        std::filesystem::path stored = commit(partial, url);
        removeIgnoringFailure(partial);
        return stored;
    } catch (...) {
        removeIgnoringFailure(partial);
        throw;
    }
}

// A stored file is returned before any request is considered, so cached media stays available on a
// constrained path. The body is complete before a partial file exists, which is why a failed or
// refused download leaves nothing on disk.
concurrencykit::Task<std::filesystem::path> MediaCache::localFileURL(std::string url) const {
    if (auto file = cachedFileURL(url)) co_return *file;
    const std::vector<std::uint8_t> body = co_await fetch(url);
    co_return storeBytes(url, body);
}

concurrencykit::TaskHandle<void> MediaCache::prefetch(std::optional<std::string> url) const {
    if (!url) return {};
    // The task holds its own reference, so the cache lives until the download ends even if its
    // other owners let go.
    auto self = shared_from_this();
    return concurrencykit::spawn(concurrencykit::globalExecutor(),
                                 [self, url = std::move(*url)]() -> concurrencykit::Task<void> {
                                     try {
                                         (void)co_await self->localFileURL(url);
                                     } catch (...) {
                                         // A failed prefetch leaves nothing behind: the use fetches the
                                         // file again and reports its own failure.
                                     }
                                 },
                                 {.name = "MediaCache.prefetch"});
}

}  // namespace lumora::mediacache
