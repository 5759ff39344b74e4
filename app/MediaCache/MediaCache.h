#pragma once

// The disk cache of downloaded media: a remote address gives a local file
// with the same bytes, downloaded once. Downloads go to uniquely named
// partial files in ".partial" inside the store and enter the store by a hard
// link, so a stored name only ever shows a complete file. Only https is
// fetched (and plain http to the loopback host where the options allow it,
// for local peers in development builds). No lock and no actor: the state is
// fixed after construction; any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "HTTP/URLRequest.h"
#include "MediaCache/MediaStore.h"

namespace lumora::http {
class Networking;
}
namespace lumora::platform {
class NetworkPathMonitor;
}

namespace lumora::mediacache {

// A download answered with a status outside 200-299.
class MediaStatusError : public std::runtime_error {
public:
    explicit MediaStatusError(int status);
    int status() const noexcept { return status_; }

private:
    int status_;
};

// The store's folder name inside the application's caches folder.
inline constexpr const char* kMediaCacheFolderName = "MediaCache";

struct MediaCacheOptions {
    std::filesystem::path directory;
    std::uint64_t sizeLimit = 300ull * 1024 * 1024;
    AudiovisualTest isAudiovisual;
    // Null: `http::sharedNetworking()`.
    std::shared_ptr<http::Networking> networking;
    // Null: every path counts as unconstrained.
    std::shared_ptr<platform::NetworkPathMonitor> networkPath;
    // Seconds without bytes before a download fails.
    double timeoutInterval = 60;
    bool allowLoopbackHTTP = false;
};

class MediaCache : public std::enable_shared_from_this<MediaCache> {
public:
    using Options = MediaCacheOptions;

    // Opens the store (absent when that fails: every download then fails at
    // commit) and removes the partial folder with whatever a previous run left.
    static std::shared_ptr<MediaCache> make(Options options);

    // The store's file for the address when it exists; touches nothing.
    std::optional<std::filesystem::path> existingFile(std::string_view url) const;
    // As existingFile, and a hit's access time becomes now.
    std::optional<std::filesystem::path> cachedFileURL(std::string_view url) const;
    bool isCached(std::string_view url) const { return existingFile(url).has_value(); }

    // A new partial file's location (UUID name plus the safe extension); the
    // folder is made on the way. Never fails.
    std::filesystem::path makePartialFileURL(std::string_view url) const;
    // Files a complete partial into the store under the address's name and
    // gives the stored file. A file already stored there counts as success.
    // Throws std::system_error (no such file without a store).
    std::filesystem::path commit(const std::filesystem::path& partial, std::string_view url) const;

    // A complete local file for the address, downloading it when not stored.
    // Fails with http::URLError (badURL for a refused scheme,
    // notConnectedToInternet on a constrained path), MediaStatusError or
    // std::system_error; a failure leaves neither a partial nor a stored file.
    concurrencykit::Task<std::filesystem::path> localFileURL(std::string url) const;
    // The body at the address (the download step of localFileURL), with its failures.
    concurrencykit::Task<std::vector<std::uint8_t>> fetch(std::string url) const;
    // Writes `bytes` to a new partial and files it; the partial goes either way.
    std::filesystem::path storeBytes(std::string_view url, const std::vector<std::uint8_t>& bytes) const;

    // Starts localFileURL on the global executor and drops its outcome; its
    // owner cancels it when it goes, so no download outlives the process's
    // executors. Without an address nothing starts (an invalid handle).
    [[nodiscard]] concurrencykit::TaskHandle<void> prefetch(std::optional<std::string> url) const;

    // Whether the address may be fetched at all.
    bool isFetchable(std::string_view url) const;
    // The GET of a download (the options' time-out). Throws http::URLError
    // (badURL, notConnectedToInternet) when no request may be sent.
    http::URLRequest downloadRequest(std::string url) const;

    const std::shared_ptr<MediaStore>& store() const noexcept { return store_; }
    const std::filesystem::path& partials() const noexcept { return partials_; }
    const Options& options() const noexcept { return options_; }

    MediaCache(Options options, std::shared_ptr<MediaStore> store);

private:
    Options options_;
    std::shared_ptr<MediaStore> store_;
    std::filesystem::path partials_;
};

}  // namespace lumora::mediacache
