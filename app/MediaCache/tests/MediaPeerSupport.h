#pragma once

// What the media cache's tests against the backend peer share: the peer over
// loopback TLS, a fixed audio-and-video table, and file helpers.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "HTTPSession/HTTPSession.h"
#include "MediaCache/MediaCache.h"
#include "NetworkPath/NetworkPath.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/tls/TestCertificates.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::mediacache::testing {

inline bool audiovisual(std::string_view extension) { return extension == "mp3" || extension == "mp4"; }

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Regular files anywhere below `folder` (partials included).
inline std::size_t filesIn(const std::filesystem::path& folder) {
    std::error_code ignored;
    if (!std::filesystem::exists(folder, ignored)) return 0;
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// One authority for the whole program: making keys is slow.
inline const peers::TestCertificates& certificates() {
    static const peers::TestCertificates generated = peers::TestCertificates::generate();
    return generated;
}

inline peers::BackendPeer::Options overTLS() {
    peers::BackendPeer::Options options;
    options.tls = certificates().server;
    return options;
}

// The backend peer over loopback TLS, as a real media host would be reached,
// a session that trusts it, and a cache in a folder of the test's own.
class MediaPeerTest : public ::testing::Test {
protected:
    peers::BackendPeer peer{overTLS()};
    std::shared_ptr<platform::HTTPSession> session =
        platform::HTTPSession::make({.additionalCACertificatesPEM = certificates().caCertificatePEM});
    testsupport::TemporaryFolder folder{"lumora-media"};
    std::shared_ptr<platform::InMemoryNetworkPathMonitor> path = std::make_shared<platform::InMemoryNetworkPathMonitor>();

    std::shared_ptr<MediaCache> make(double timeout = 60, std::uint64_t sizeLimit = 300ull * 1024 * 1024) {
        return MediaCache::make({.directory = folder.path(),
                                 .sizeLimit = sizeLimit,
                                 .isAudiovisual = audiovisual,
                                 .networking = session,
                                 .networkPath = path,
                                 .timeoutInterval = timeout});
    }
    std::string media(const std::string& name) const { return peer.baseURL() + "media/" + name; }
    std::size_t requestsFor(const std::string& name) const {
        std::size_t count = 0;
        for (const auto& request : peer.requests()) count += request.path == "media/" + name ? 1 : 0;
        return count;
    }
    // The bytes the peer serves for a media fixture.
    std::string fixture(const std::string& name) const {
        return readFile(std::filesystem::path(LUMORA_MEDIA_FIXTURES) / name);
    }
};

}  // namespace lumora::mediacache::testing
