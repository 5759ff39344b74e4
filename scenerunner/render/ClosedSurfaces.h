#pragma once

// Which triangles of a primitive may be culled when they face away. A closed
// surface wound outwards shows only its front faces from outside, so its back
// faces are skipped at no change to the picture (the software rasteriser
// otherwise sets them up and shades them, to lose the depth test). Open
// pieces (a disc drawn on the face, a sheet of hair) are seen from both sides
// and are drawn as before.

#include <cstdint>
#include <span>
#include <vector>

namespace lumora::scenerunner::render {

struct CullableSplit {
    // The primitive's triangles in their own order, the closed ones first.
    std::vector<std::uint32_t> indices;
    // How many indices at the front belong to closed surfaces.
    std::size_t closedCount = 0;
};

// `positions`: 3 floats a vertex; `indices`: triangles. A surface counts as
// closed where every edge (vertices at one position count as one) is shared
// by exactly one other triangle running it the other way, and its volume
// is positive (its front faces, counter-clockwise, point outwards).
CullableSplit splitClosed(std::span<const float> positions, std::span<const std::uint32_t> indices);

}  // namespace lumora::scenerunner::render
