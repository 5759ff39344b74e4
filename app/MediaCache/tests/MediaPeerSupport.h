#pragma once

// What the media cache's tests against the backend peer share: the peer over
// loopback TLS, a fixed audio-and-video table, and file helpers.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/tls/TestCertificates.h"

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

}  // namespace lumora::mediacache::testing
