/*
 * Turns raw bytes into the pipeline's float tables by checking layout first and copying
 * afterwards, so a failed call returns false and leaves the caller's output as it was. The
 * statistics and codebook parsers advance through their input with Reader, which tests the
 * remaining length before each copy. The history override is checked for length once and then read
 * at fixed offsets, while readFloatFile does its own descriptor reads. Values are copied without
 * byte swapping, which is why the build asserts a little-endian host.
 */
#include "motionsynth/pipeline/PipelineTables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace lum::pipeline {

static_assert(std::endian::native == std::endian::little, "the tables are stored little-endian");

namespace {

struct Reader {
    std::string_view bytes;
    size_t at = 0;

    bool int32(int32_t& value) {
        // The subtraction cannot wrap: at starts within the view and moves forward only after a
        // successful length test.
        if (bytes.size() - at < 4) return false;
        std::memcpy(&value, bytes.data() + at, 4);
        at += 4;
        return true;
    }
    bool floats(size_t count, std::vector<float>& out) {
        // Dividing the remaining bytes by 4, rather than multiplying count, keeps a huge count
        // from overflowing the test.
        if ((bytes.size() - at) / 4 < count) return false;
        out.resize(count);
        std::memcpy(out.data(), bytes.data() + at, count * 4);
        at += count * 4;
        return true;
    }
};

}  // namespace

bool parseStatistics(std::string_view bytes, Statistics& out) {
    Reader reader{bytes};
    int32_t tables = 0;
    if (!reader.int32(tables) || tables != 4) return false;
    Statistics parsed;
    std::vector<float>* targets[] = {&parsed.bodyMean, &parsed.bodyStd, &parsed.faceMean, &parsed.faceStd};
    const size_t sizes[] = {kBodyFeatures, kBodyFeatures, kFaceFeatures, kFaceFeatures};
    for (size_t t = 0; t < 4; ++t) {
        int32_t count = 0;
        if (!reader.int32(count) || count < 0 || size_t(count) != sizes[t]) return false;
        if (!reader.floats(size_t(count), *targets[t])) return false;
    }
    out = std::move(parsed);
    return true;
}

bool parseCodebook(std::string_view bytes, std::vector<float>& out) {
    if (bytes.size() < 4 || bytes.substr(0, 4) != "CBKv") return false;
    Reader reader{bytes, 4};
    const int32_t expected[] = {1, 2, 1025, 256};
    for (int32_t field : expected) {
        int32_t value = 0;
        if (!reader.int32(value) || value != field) return false;
    }
    return reader.floats(kCodebookValues, out);
}

bool readFloatFile(const std::string& path, std::vector<float>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::vector<float> values;
    if (ok) {
        // Integer division drops a trailing partial value: a 10-byte file gives 2 floats.
        const size_t count = size_t(info.st_size) / 4;
        values.resize(count);
        auto* bytes = reinterpret_cast<char*>(values.data());
        size_t done = 0;
        while (ok && done < count * 4) {
            const ssize_t got = ::read(fd, bytes + done, count * 4 - done);
            if (got < 0 && errno == EINTR) continue;
            // A read of 0 means the file ended before the size fstat reported, so it counts as
            // failure.
            if (got <= 0) ok = false;
            else done += size_t(got);
        }
    }
    ::close(fd);
    if (ok) out = std::move(values);
    return ok;
}

bool parseHistoryOverride(std::string_view bytes, HistoryOverride& out) {
    if (bytes.size() < kHistoryOverrideBytes || bytes.substr(0, 4) != "BHv1") return false;
    uint32_t words[3];
    std::memcpy(words, bytes.data() + 4, sizeof words);
    if (words[0] != 1 || words[1] != 4 || words[2] != kBodyFeatures) return false;
    out.history.resize(4 * kBodyFeatures);
    std::memcpy(out.history.data(), bytes.data() + 16, 4 * kBodyFeatures * sizeof(float));
    // The rows start at byte 16 and take 4 x 558 x 4 = 8928 bytes, so the ground point starts at
    // 8944 and the facing 12 bytes later at 8956.
    std::memcpy(out.ground.data(), bytes.data() + 8944, 12);
    std::memcpy(out.facing.data(), bytes.data() + 8956, 16);
    return true;
}

}  // namespace lum::pipeline
