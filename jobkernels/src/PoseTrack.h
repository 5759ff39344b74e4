// The pose track's frame: time, root position, one rotation per bone, then the optional
// property block and the two extra bone rotations.
#pragma once

#include "Runtime.h"

namespace jobkernels::detail {

struct PoseTrackLayout {
    int64_t bones;
    int64_t properties; // 0 when the block is off
    bool extras;

    int64_t stride() const { return 4 + 4 * bones + properties + (extras ? 8 : 0); }
    int64_t rotation(int64_t bone) const { return 4 + 4 * bone; }
    int64_t property(int64_t i) const { return 4 + 4 * bones + i; }
    int64_t extra(int64_t which) const { return 4 + 4 * bones + properties + 4 * which; }
};

} // namespace jobkernels::detail
