/*
 * Translates frame colour spaces to Qt's and back by searching one shared table, so the two
 * directions cannot disagree.
 */
#include "Images/QtColorSpace.h"

#include <array>
#include <utility>

namespace lumora::images {

namespace {

using Space = PixelBuffer::ColorSpace;

// The unspecified space has no row on purpose of the lookups: it falls through to an invalid
// QColorSpace, and an invalid one maps back to it.
constexpr std::array<std::pair<Space, QColorSpace::NamedColorSpace>, 5> kNamed{{
    {Space::sRGB, QColorSpace::SRgb},
    {Space::sRGBLinear, QColorSpace::SRgbLinear},
    {Space::displayP3, QColorSpace::DisplayP3},
    {Space::adobeRGB, QColorSpace::AdobeRgb},
    {Space::proPhotoRGB, QColorSpace::ProPhotoRgb},
}};

}  // namespace

QColorSpace toQColorSpace(Space space) {
    for (const auto& [ours, named] : kNamed) {
        if (ours == space) return QColorSpace(named);
    }
    return {};
}

Space fromQColorSpace(const QColorSpace& space) {
    if (!space.isValid()) return Space::unspecified;
    for (const auto& [ours, named] : kNamed) {
        if (space == QColorSpace(named)) return ours;
    }
    return Space::unspecified;
}

}  // namespace lumora::images
