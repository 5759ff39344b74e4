// Addresses from the network through the media store's naming and filing:
// one line per operation, its first byte choosing it and the rest the address.
// A name is the digest with at most a short alphanumeric extension, inside
// the store; a filing always hands back its own complete file, however the
// access times of the files around it stand.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "MediaCache/MediaCache.h"
#include "MediaCache/MediaStore.h"

namespace {

namespace fs = std::filesystem;
using namespace lumora::mediacache;

bool audiovisual(std::string_view extension) { return extension == "mp3" || extension == "mp4" || extension == "wav"; }

const fs::path& storeFolder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "lumora-media-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return fs::path(pattern);
    }();
    return folder;
}

void checkName(std::string_view url) {
    if (const auto extension = safePathExtension(url)) {
        if (extension->empty() || extension->size() > 16) std::abort();
        for (const char c : *extension) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) std::abort();
        }
    }
    if (const auto name = storedFileName(url, audiovisual)) {
        if (name->size() < 40 || name->size() > 57 || name->find('/') != std::string::npos) std::abort();
    } else if (!url.empty()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::error_code ignored;
    fs::remove_all(storeFolder(), ignored);
    // Room for three of the smallest filings.
    const auto cache = MediaCache::make({.directory = storeFolder(), .sizeLimit = 3 * 4096, .isAudiovisual = audiovisual});
    std::size_t operations = 0;
    for (std::size_t start = 0; start < input.size() && operations < 64; ++operations) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const std::string_view url = line.substr(1);
        checkName(url);
        const auto selector = static_cast<unsigned char>(line.front());
        switch (selector % 3) {
        case 0: {
            if (url.empty()) break;
            const std::vector<std::uint8_t> bytes(4096 * (1 + selector / 3 % 2), static_cast<std::uint8_t>(selector));
            const fs::path filed = cache->storeBytes(url, bytes);
            if (filed.parent_path() != storeFolder()) std::abort();
            // The file of an earlier filing of the address may be the one kept: whole either way.
            std::ifstream in(filed, std::ios::binary);
            if (!in) std::abort();
            const std::string content{std::istreambuf_iterator<char>(in), {}};
            if (content.size() != 4096 && content.size() != 8192) std::abort();
            if (content.find_first_not_of(content.front()) != std::string::npos) std::abort();
            break;
        }
        case 1:
            if (const auto file = cache->cachedFileURL(url); file && !fs::exists(*file)) std::abort();
            break;
        default:
            // A stored file stamped later than the clock gives (a coarse or stepped clock).
            if (const auto file = cache->existingFile(url)) {
                const struct timespec times[2] = {{std::time(nullptr) + 3600, 0}, {0, UTIME_OMIT}};
                ::utimensat(AT_FDCWD, file->c_str(), times, 0);
            }
            break;
        }
    }
    return 0;
}
