// The pipeline's table readers: the first byte picks the statistics (0), a
// codebook (1) or the body history override file (2); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "motionsynth/pipeline/PipelineTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            lum::pipeline::Statistics statistics;
            (void)lum::pipeline::parseStatistics(bytes, statistics);
            break;
        }
        case 1: {
            std::vector<float> codebook;
            (void)lum::pipeline::parseCodebook(bytes, codebook);
            break;
        }
        default: {
            lum::pipeline::HistoryOverride history;
            (void)lum::pipeline::parseHistoryOverride(bytes, history);
            break;
        }
    }
    return 0;
}
