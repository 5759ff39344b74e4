#pragma once

// The colours of a character's figure as the renderer draws it from the
// models built for the backend peer's roster: where the light falls full on
// it, its jumper shows exactly the character's own colour (0xRRGGBB), and the
// inside of the mouth shows as it opens.

#include <cstdint>
#include <string>

namespace lumora::peers {

// By the id the renderer is asked for (the record's asset id, or its id);
// a character the roster lacks wears the default figure's jumper.
std::uint32_t figureJumper(const std::string& characterId);
// Whether a pixel (0xRRGGBB, any alpha above) shows the inside of the
// mouth, in the light or in the shade.
bool showsMouthInside(std::uint32_t rgb);

}  // namespace lumora::peers
