/*
 * Checks the conversion of pose frames to motion feature rows and back, and the scaling of
 * features by mean and deviation. Encoding gives the rows along with a ground point and facing per
 * frame; decoding starts from those of the first frame and follows the velocities from there. The
 * inputs that have no natural answer, such as a single frame, a zero quaternion or a vertical
 * forward axis, are pinned to fixed results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "motionsynth/pipeline/PoseConversions.h"
#include "motionsynth/tests/TestSupport.h"

namespace lum::pipeline {
namespace {

// A quaternion and its negative are the same rotation, hence the absolute value. The clamp keeps
// rounding above 1 from giving a negative distance; 0 means equal and 1 a half turn apart.
float quatDistance(const float* a, const float* b) {
    const float d = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
    return 1.0f - std::min(d, 1.0f);
}

TEST(PoseConversions, SkeletonParentsComeFirst) {
    EXPECT_EQ(kSkeletonParents[0], -1);
    // With each parent before its children, one forward pass over the joints can build on finished
    // parents.
    for (size_t j = 1; j < kJoints; ++j) EXPECT_LT(kSkeletonParents[j], int(j)) << j;
    EXPECT_EQ(kSkeletonParents[9], 5);
    EXPECT_EQ(kSkeletonParents[35], 34);
    EXPECT_EQ(kSkeletonParents[57], 0);
    EXPECT_EQ(kSkeletonParents[60], 59);
}

TEST(PoseConversions, EncodeThenDecodeKeepsTheRootTrackAndRotations) {
    const size_t n = 24;
    const std::vector<float> frames = testing::walkingPose(n);
    const ConvertedFrames c = convertPoseFrames(frames, n);
    ASSERT_EQ(c.rows.shape, (std::vector<int64_t>{1, int64_t(n), 558}));
    std::vector<float> grounds, facings;
    // Only the first frame's positions, ground point and facing are passed in. Later root
    // positions are summed up from velocities, so errors add up over the 24 frames and the
    // tolerance is wider than for one frame.
    const std::vector<float> decoded = decodeMotionFeatures(c.rows.data, n, {frames.data(), kPositionFloats},
                                                            groundPointAt(c.features, 0), facingAt(c.features, 0),
                                                            {nullptr, nullptr, &grounds, &facings});
    ASSERT_EQ(decoded.size(), n * kPoseFloats);
    ASSERT_EQ(grounds.size(), n * 3);
    for (size_t i = 0; i < n; ++i) {
        const float* in = frames.data() + i * kPoseFloats;
        const float* out = decoded.data() + i * kPoseFloats;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], in[k], 2e-4f) << "root of frame " << i;
        for (size_t j = 0; j < kJoints; ++j)
            EXPECT_LT(quatDistance(out + kPositionFloats + 4 * j, in + kPositionFloats + 4 * j), 1e-5f) << i << "/" << j;
        // Joint offsets always come from the reference positions.
        EXPECT_EQ(out[3 * 7 + 1], frames[3 * 7 + 1]);
    }
}

TEST(PoseConversions, OneFrameHasNoVelocities) {
    const std::vector<float> frames = testing::walkingPose(1);
    const ConvertedFrames c = convertPoseFrames(frames, 1);
    const float* row = c.rows.data.data();
    for (int k : {0, 1, 2, 6, 7, 8}) EXPECT_EQ(row[k], 0.0f) << k;
    // The rotation features take six floats for each of 61 joints from index 9, so they end at 9 +
    // 366 = 375. The 183 floats after that are three per joint and need a previous frame.
    for (size_t k = 375; k < 558; ++k) EXPECT_EQ(row[k], 0.0f) << k;
    EXPECT_NEAR(row[4], 0.9f, 1e-6f);  // the root's height over the ground point
    EXPECT_NE(row[9 + 6 * 5], 0.0f);    // rotation features are filled
}

TEST(PoseConversions, DegenerateFacingsAreTheIdentity) {
    struct Case {
        const char* what;
        Quat root;
    };
    const float half = std::sqrt(0.5f);
    // Quaternions are w, x, y, z. The first is a half turn about Y, where the turn from +Z has no
    // unique shortest arc. The second tips the forward axis straight up, so nothing of it is left
    // in the ground plane.
    const Case cases[] = {
        {"heading exactly -Z", {0.0f, 0.0f, 1.0f, 0.0f}},
        {"forward axis vertical", {half, -half, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        std::vector<float> frame(kPoseFloats, 0.0f);
        for (size_t j = 0; j < kJoints; ++j) storeQuat(j == 0 ? c.root : Quat{}, frame.data() + kPositionFloats + 4 * j);
        const ConvertedFrames converted = convertPoseFrames(frame, 1);
        const auto facing = facingAt(converted.features, 0);
        EXPECT_EQ(facing, (std::array<float, 4>{1, 0, 0, 0})) << c.what;
    }
}

TEST(PoseConversions, ZeroQuaternionAndZeroFeatures) {
    std::vector<float> frame(kPoseFloats, 0.0f);
    storeQuat({1, 0, 0, 0}, frame.data() + kPositionFloats);  // root; joint 1.. stay zero
    const ConvertedFrames c = convertPoseFrames(frame, 1);
    const float* r = c.rows.data.data() + 9 + 6 * 1;
    // A zero quaternion has no direction to normalize, so it is encoded as the identity: the two
    // axes (1, 0, 0) and (0, 1, 0).
    EXPECT_EQ(std::vector<float>(r, r + 6), (std::vector<float>{1, 0, 0, 0, 1, 0}));

    std::vector<float> row(kFeatureFloats, 0.0f);
    row[0] = 50.0f;  // row 0's velocities are never read
    row[3] = 0.1f;
    row[4] = 1.0f;
    std::vector<float> reference(kPositionFloats, 0.25f);
    // With s = sqrt(0.5), the facing {s, 0, s, 0} is a quarter turn about Y.
    const float s = std::sqrt(0.5f);
    const std::vector<float> decoded = decodeMotionFeatures(row, 1, reference, {2.0f, 0.0f, 3.0f}, {s, 0.0f, s, 0.0f});
    // Facing +X: the offset's x turns into -z.
    EXPECT_NEAR(decoded[0], 2.0f, 1e-6f);
    EXPECT_NEAR(decoded[1], 1.0f, 1e-6f);
    EXPECT_NEAR(decoded[2], 3.0f - 0.1f, 1e-6f);
    // Index 3 is the x of joint 1, taken from the reference and not from the features.
    EXPECT_EQ(decoded[3], 0.25f);
    // Six zero features: the identity, so the root takes the facing.
    EXPECT_NEAR(decoded[kPositionFloats + 0], s, 1e-6f);
    EXPECT_NEAR(decoded[kPositionFloats + 2], s, 1e-6f);
    for (size_t j = 1; j < kJoints; ++j) EXPECT_NEAR(decoded[kPositionFloats + 4 * j], 1.0f, 1e-6f) << j;
}

TEST(PoseConversions, StandardizationRoundTrip) {
    std::vector<float> values{1.0f, 2.0f, 3.0f, 4.0f};
    const std::vector<float> mean{0.5f, -1.0f}, std{2.0f, 4.0f};
    standardize(values, mean, std);
    // Mean and deviation repeat for each row of two: (1 - 0.5) / 2 = 0.25, (2 + 1) / 4 = 0.75,
    // then 1.25 twice. Dividing by powers of two keeps both directions exact.
    EXPECT_EQ(values, (std::vector<float>{0.25f, 0.75f, 1.25f, 1.25f}));
    destandardize(values, mean, std);
    EXPECT_EQ(values, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
}

}  // namespace
}  // namespace lum::pipeline
