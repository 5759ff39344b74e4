#pragma once

// A local stand-in for the model file store: serves "<version>/<name>" from a
// folder on disk over loopback, streaming each file (never held in memory),
// with "Range: bytes=N-", "If-Range" and a strong ETag per file. It runs on a
// thread of its own, records every request and can be told to misbehave:
// answer a status, cut a body short, stall mid-body, or drop the connection.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/tls/TestCertificates.h"

namespace lumora::peers {

struct ModelStoreRequest {
    std::string method;
    std::string path;  // without the leading "/"
    std::optional<std::string> range;
    std::optional<std::string> ifRange;
};

struct ModelStoreFailure {
    enum class Kind {
        status,    // answer `status` with a short text body
        truncate,  // announce the whole body, send `afterBytes` of it, close
        stall,     // send `afterBytes` of the body, then nothing while the connection stays open
        reset,     // send `afterBytes` of the body and, once the client has them, reset the connection
        drop,      // close the connection without a reply
        chunked,   // answer the whole file in chunked transfer coding, without a Content-Length
    };
    Kind kind = Kind::status;
    int status = 500;
    std::uint64_t afterBytes = 0;
};

class ModelStorePeer {
public:
    struct Options {
        std::filesystem::path root;
        std::optional<TLSIdentity> tls;
        // 0: a free one.
        std::uint16_t port = 0;
    };

    // Listens on 127.0.0.1 on the given port, else a free one. Needs a QCoreApplication. Throws
    // std::runtime_error when it cannot listen.
    explicit ModelStorePeer(Options options);
    ~ModelStorePeer();
    ModelStorePeer(const ModelStorePeer&) = delete;
    ModelStorePeer& operator=(const ModelStorePeer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>/" (or https).
    std::string baseURL() const;
    const std::filesystem::path& root() const;

    // The next `count` requests fail as told.
    void failNext(ModelStoreFailure failure, int count = 1);
    void clearFailures();
    std::vector<ModelStoreRequest> requests() const;
    // Connections that are stalled right now.
    std::size_t stalledConnections() const;

    // The ETag the peer sends for a file: its size and modification time.
    static std::string entityTag(const std::filesystem::path& file);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumora::peers
