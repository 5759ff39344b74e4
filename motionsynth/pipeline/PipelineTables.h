// The tables the inference pipeline reads at load: the normalisation
// statistics and the two token codebooks (embedded resources), and the
// pre-drawn noise files. Every length is checked before it is read.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace lum::pipeline {

inline constexpr size_t kBodyFeatures = 558;
inline constexpr size_t kFaceFeatures = 52;
inline constexpr size_t kCodebookValues = 2 * 1025 * 256;

struct Statistics {
    std::vector<float> bodyMean, bodyStd, faceMean, faceStd;
};

// Resource 102: four counted float tables of 558, 558, 52 and 52 values.
bool parseStatistics(std::string_view bytes, Statistics& out);
// Resources 103 and 104: "CBKv", the header fields 1, 2, 1025, 256, then the values.
bool parseCodebook(std::string_view bytes, std::vector<float>& out);
// The body history override file: "BHv1", version 1, 4 rows of 558, then
// the rows, a ground point and a facing. Only all 8,972 bytes count.
inline constexpr size_t kHistoryOverrideBytes = 8972;
struct HistoryOverride {
    std::vector<float> history;  // 4 x 558
    std::array<float, 3> ground{};
    std::array<float, 4> facing{};
};
bool parseHistoryOverride(std::string_view bytes, HistoryOverride& out);

// A headerless little-endian float file: length / 4 values. False when it
// cannot be opened or read to its end.
bool readFloatFile(const std::string& path, std::vector<float>& out);

}  // namespace lum::pipeline
