// Display stills reach the renderer from the screen-capture plug-in: any bytes
// give no change or a point on the screen, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "scenerunner/capture/ActivityCapture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora::scenerunner::capture;
    ChangeFinder finder;
    // The same bytes twice: a still that decodes is compared with itself, then with a masked copy.
    finder.feed(data, size, {});
    const auto same = finder.feed(data, size, {});
    const auto masked = finder.feed(data, size, {0, 0, size > 0 ? data[0] % 16 : 3, 11});
    if (same || masked) std::abort();  // nothing changed
    return 0;
}
