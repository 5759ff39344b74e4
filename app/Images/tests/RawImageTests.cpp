/*
 * Checks that a raw image reports its pixel size unchanged and its point size as pixels divided by
 * scale, over a table of scales applied to one 300 by 200 picture.
 */
#include "Images/RawImage.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumora::images {
namespace {

struct RawCase {
    const char* name;
    double scale;
    ImageSize expectedPoints;
};

class RawImageTest : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawImageTest, PointSizeDividesByScale) {
    const RawImage raw{QImage(300, 200, QImage::Format_ARGB32), GetParam().scale};
    EXPECT_EQ(raw.pixelSize(), (ImageSize{300, 200}));
    EXPECT_EQ(raw.pointSize(), GetParam().expectedPoints);
}

// Scale 2 halves 300 by 200 to 150 by 100. Zero, negative and NaN scales must act as 1, since
// dividing by them would give infinite, negative or NaN sizes.
INSTANTIATE_TEST_SUITE_P(Cases, RawImageTest,
                         ::testing::Values(RawCase{"retina", 2, {150, 100}}, RawCase{"unscaled", 1, {300, 200}},
                                           RawCase{"zeroScaleCountsAsOne", 0, {300, 200}},
                                           RawCase{"negativeScaleCountsAsOne", -2, {300, 200}},
                                           RawCase{"nanScaleCountsAsOne", std::numeric_limits<double>::quiet_NaN(), {300, 200}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumora::images
