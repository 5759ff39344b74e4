#pragma once

// The nearest-rank percentile of benchmark samples (p from 0 to 1), shared
// by the latency benchmarks.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace lumora::testsupport {

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

}  // namespace lumora::testsupport
