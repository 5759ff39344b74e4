// RBF pose correction, alone and inside the streamed-frames job.
#include "tests/KernelHarness.h"
#include "jobkernels/StreamedFrames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace jobkernels::testing {
namespace rbftests {
namespace {

// Runs a correction job that nudges selected bone rotations by a radial basis function, then the
// streaming job that bakes incoming frames and applies that correction to them. The first group
// builds a two-bone frame, runs the job in place and reads the corrected bone back. The second
// group keeps one job's lists and cells across several evaluations, since baking, splicing and
// blending continue from what the previous call left behind. Frame contents are simple functions
// of the frame number, so a test can tell which frame ended up where.
constexpr float kEps = 1e-5f;

// Takes radians, where the pose tests' helper takes degrees. The half angle goes into x and w, so
// 2 · atan2(x, w) gives the angle back.
Quaternion turnX(float radians) { return {std::sin(radians / 2), 0, 0, std::cos(radians / 2)}; }

std::vector<float> floatsOf(std::initializer_list<Quaternion> bones) {
    std::vector<float> out;
    for (const Quaternion& q : bones) out.insert(out.end(), {q.x, q.y, q.z, q.w});
    return out;
}

// Reads the four floats at 4 · bone in x, y, z, w order, the same layout floatsOf writes. The bone
// must lie within the array.
Quaternion boneAt(const NativeArray<float>& rotations, int bone) {
    const float* p = rotations.data + 4 * bone;
    return {p[0], p[1], p[2], p[3]};
}

// The enums are stored as plain integers, which lets a test put in a value that no enumerator has.
RBFOptions options(RBFKernelType kernel, RBFDistanceType distance, double epsilon = 1) {
    RBFOptions o{};
    o.kernelType = int32_t(kernel);
    o.epsilon = epsilon;
    o.distanceType = int32_t(distance);
    return o;
}

struct RBFRecord {
    RBFRecord(Memory& memory, std::vector<float> rotations, CharacterRBFPointType type, std::vector<float> controlPoints,
              std::vector<float> weights, RBFOptions o) {
        job.rotationFrameLength = 8; // two bones
        job.rotations = memory.array(rotations);
        // A point has 3 numbers for a bone in encoded form and 4 as a quaternion. With one listed
        // bone that is the whole dimension; control points and weights must hold that many floats
        // per control point.
        job.pointsDimension = type == CharacterRBFPointType::EncodedPoint ? 3 : 4;
        job.rbfOptions = o;
        job.weights = memory.array(weights);
        job.controlPoints = memory.array(controlPoints);
        // Only bone 1 feeds the point and is corrected. Bone 0 is there to show that unlisted
        // bones keep their values.
        job.pointBones = memory.array(std::vector<int32_t>{1});
        job.pointType = int32_t(type);
    }
    ApplyRBFJob job{};
};

// An empty result means the job finished, so success is asserted with ASSERT_FALSE.
std::optional<engine::AbortRecord> run(RBFRecord& r) { return engine::runPlain(kernel("ApplyRBFJob"), &r.job); }

TEST(ApplyRBFJob, WithoutControlPointsListedBonesAreOnlyAlignedAndNormalised) {
    for (auto type : {CharacterRBFPointType::QuaternionPoint, CharacterRBFPointType::EncodedPoint}) {
        Memory memory;
        // The listed bone has a negative w and must come out with all signs flipped, as (0, 0.6,
        // 0, 0.8). The other has length 2 and must stay that way, since normalising applies to
        // listed bones only.
        const Quaternion listed{0, -0.6f, 0, -0.8f}, other{0, 0, -2, 0};
        RBFRecord r(memory, floatsOf({other, listed}), type, {}, {}, options(RBFKernelType::Linear, RBFDistanceType::Euclidean));
        ASSERT_FALSE(run(r));
        const Quaternion out = boneAt(r.job.rotations, 1);
        EXPECT_NEAR(out.y, 0.6f, 1e-5f) << int(type);
        EXPECT_NEAR(out.w, 0.8f, 1e-5f) << int(type);
        EXPECT_EQ(boneAt(r.job.rotations, 0).z, -2) << int(type);
    }
    Memory memory;
    // A turn of 0.0005 rad is small enough for the encoding to treat as none. The result is
    // exactly identity, although the input x was about 0.00025.
    RBFRecord tiny(memory, floatsOf({turnX(0), turnX(0.0005f)}), CharacterRBFPointType::EncodedPoint, {}, {},
                   options(RBFKernelType::Linear, RBFDistanceType::Euclidean));
    ASSERT_FALSE(run(tiny));
    EXPECT_EQ(boneAt(tiny.job.rotations, 1).x, 0);
    EXPECT_EQ(boneAt(tiny.job.rotations, 1).w, 1);
}

TEST(ApplyRBFJob, KernelsAtZeroDistance) {
    struct Case {
        RBFKernelType kernel;
        double phi;
    } cases[] = {{RBFKernelType::Gaussian, 1},
                 {RBFKernelType::Multiquadric, 1},
                 {RBFKernelType::InverseMultiquadric, 1},
                 {RBFKernelType::ThinPlate, 1e-24 * std::log(1e-12)},
                 {RBFKernelType::Linear, 0}};
    for (const auto& c : cases) {
        Memory memory;
        // The control point equals the bone's rotation, so the distance is 0 and x moves by 0.1
        // times the kernel's value.
        RBFRecord r(memory, floatsOf({turnX(0), turnX(0)}), CharacterRBFPointType::QuaternionPoint, {0, 0, 0, 1},
                    {0.1f, 0, 0, 0}, options(c.kernel, RBFDistanceType::Euclidean));
        ASSERT_FALSE(run(r));
        const Quaternion out = boneAt(r.job.rotations, 1);
        // Dividing x by w cancels the final normalisation. For a kernel value of 1 the quaternion
        // before it is (0.1, 0, 0, 1), and the ratio is still 0.1 after scaling.
        EXPECT_NEAR(out.x / out.w, 0.1 * c.phi, 1e-6) << int(c.kernel);
    }
}

TEST(ApplyRBFJob, DistancesMoveThePointByTheKernelResponse) {
    {
        // Encoded: the point is (0.2, 0, 0); Euclidean distance 10 × 0.2 = 2; moved by 2 × 0.05.
        Memory memory;
        RBFRecord r(memory, floatsOf({turnX(0), turnX(0.2f)}), CharacterRBFPointType::EncodedPoint, {0, 0, 0},
                    {0.05f, 0, 0}, options(RBFKernelType::Linear, RBFDistanceType::Euclidean));
        ASSERT_FALSE(run(r));
        const Quaternion out = boneAt(r.job.rotations, 1);
        // The encoded point grows from 0.2 to 0.2 + 2 · 0.05 = 0.3, and decoding gives a turn of
        // 0.3 rad.
        EXPECT_NEAR(2 * std::atan2(out.x, out.w), 0.3f, 1e-5f);
    }
    {
        // Angular: the mean angle to identity is 0.2.
        Memory memory;
        RBFRecord r(memory, floatsOf({turnX(0), turnX(0.2f)}), CharacterRBFPointType::QuaternionPoint, {0, 0, 0, 1},
                    {0, 0, 0, 1}, options(RBFKernelType::Linear, RBFDistanceType::Angular));
        ASSERT_FALSE(run(r));
        const Quaternion out = boneAt(r.job.rotations, 1);
        // In quaternion form the shift is added to the raw components and the sum is then
        // normalised. Here w goes from 0.995 to 1.195 and the length is about 1.199, so x drops
        // from 0.0998 to about 0.0833.
        const Quaternion moved{turnX(0.2f).x, 0, 0, turnX(0.2f).w + 0.2f};
        const float l = std::sqrt(dot(moved, moved));
        EXPECT_NEAR(out.x, moved.x / l, 1e-5f);
    }
}

TEST(ApplyRBFJob, ANegatedRotationGivesTheSamePose) {
    Memory memory;
    const Quaternion q = turnX(0.4f);
    RBFRecord a(memory, floatsOf({q, q}), CharacterRBFPointType::EncodedPoint, {0, 0, 0}, {0.05f, 0.01f, 0},
                options(RBFKernelType::Gaussian, RBFDistanceType::Euclidean, 0.1));
    // Negating all four parts describes the same rotation. The job has to bring both inputs to one
    // sign before measuring distances, or the two would land on different points and get different
    // corrections.
    RBFRecord b(memory, floatsOf({q, {-q.x, -q.y, -q.z, -q.w}}), CharacterRBFPointType::EncodedPoint, {0, 0, 0},
                {0.05f, 0.01f, 0}, options(RBFKernelType::Gaussian, RBFDistanceType::Euclidean, 0.1));
    ASSERT_FALSE(run(a));
    ASSERT_FALSE(run(b));
    // Indices 4 to 7 are bone 1, the only one whose input differs between the two records.
    for (int i = 4; i < 8; ++i) EXPECT_NEAR(a.job.rotations.data[i], b.job.rotations.data[i], kEps);
}

TEST(ApplyRBFJob, BadSettingsAbort) {
    struct Case {
        // Lambdas without captures convert to this plain function pointer, so each table row can
        // carry its own change to the job.
        void (*spoil)(ApplyRBFJob&);
        const char* kind;
        const char* message; // a prefix
    } cases[] = {
        {[](ApplyRBFJob& j) { j.pointType = 1; }, "System.ArgumentOutOfRangeException", "pointType"},
        {[](ApplyRBFJob& j) { j.rbfOptions.distanceType = 1; }, "System.NotSupportedException",
         "Unsupported RBF distance type: RBFDistanceType"},
        {[](ApplyRBFJob& j) { j.rbfOptions.kernelType = 7; }, "System.ArgumentException", "Unknown RBF kernel type."},
        {[](ApplyRBFJob& j) { j.pointsDimension = 3; }, "System.IndexOutOfRangeException",
         "Index was outside the bounds of 'pointsDimension'"},
        {[](ApplyRBFJob& j) { j.pointBones.data[0] = 2; }, "System.IndexOutOfRangeException",
         "Index was outside the bounds of 'pointBones'"},
        {[](ApplyRBFJob& j) { j.weights.length = 2; }, "System.IndexOutOfRangeException",
         "Index was outside the bounds of 'weights'"},
        {[](ApplyRBFJob& j) { j.rotationFrameLength = 0; }, "System.IndexOutOfRangeException",
         "Index was outside the bounds of 'rotationFrameLength'"},
    };
    for (const auto& c : cases) {
        Memory memory;
        RBFRecord r(memory, floatsOf({turnX(0), turnX(0.1f)}), CharacterRBFPointType::QuaternionPoint, {0, 0, 0, 1},
                    {0.1f, 0, 0, 0}, options(RBFKernelType::Linear, RBFDistanceType::Euclidean));
        // Applied after construction, because the constructor derives the dimension from the point
        // type. The record is valid up to here, so the abort comes from the one changed field.
        c.spoil(r.job);
        const auto abort = run(r);
        ASSERT_TRUE(abort) << c.message;
        EXPECT_EQ(abort->kind, c.kind);
        // Only the start is compared, so a message may go on with details that the table does not
        // spell out.
        EXPECT_TRUE(abort->message.starts_with(c.message)) << abort->message;
    }
}

// --- StreamedFramesJob -------------------------------------------------------------------

constexpr int kBones = 2;
// Floats in one rotation frame, 8 for two bones. The tests use it to step from frame to frame in
// the flat lists.
constexpr int R = 4 * kBones;

// Reads both lists out, extends them and writes them back, so frames still waiting are kept. Frame
// f has a root height of f · 0.01 and all bones turned by f · radiansPerFrame, which makes a frame
// recognisable later: frame 100 stands at height 1.
void appendFrames(NativeList<float>& positions, NativeList<float>& rotations, int first, int count, float radiansPerFrame = 0) {
    std::vector<float> p = contents(positions), r = contents(rotations);
    for (int f = first; f < first + count; ++f) {
        p.insert(p.end(), {0, float(f) * 0.01f, 0});
        for (int b = 0; b < kBones; ++b) {
            const Quaternion q = turnX(float(f) * radiansPerFrame);
            r.insert(r.end(), {q.x, q.y, q.z, q.w});
        }
    }
    assign(positions, p);
    assign(rotations, r);
}

struct Streamed {
    explicit Streamed(Memory& memory) {
        // With 0.1 s per frame and a start time of 0, a play time of 0.25 means that frame 2 is
        // playing.
        job.frameInterval = 0.1f;
        job.playTime = memory.cell(0.0f);
        job.incomingPositions = memory.list<float>();
        job.incomingRotations = memory.list<float>();
        job.transitionRequested = memory.cell(false);
        // -1 stands for no chosen frame, in which case a requested transition splices at the
        // playing frame.
        job.spliceFrame = memory.cell<int32_t>(-1);
        job.frameOffset = memory.cell<int32_t>(0);
        job.startTime = memory.cell(0.0f);
        job.bonesCount = kBones;
        job.positionHalflife = 0.2f;
        job.rotationHalflife = 0.2f;
        job.positionOffset = memory.zeros<Vector3>(1);
        // Identity rotations and zero velocities mean there is no blend left to fade out, so
        // frames pass unaltered unless a test sets something.
        job.rotationOffsets = memory.array(std::vector<Quaternion>(kBones, Quaternion{0, 0, 0, 1}));
        job.positionVelocityOffset = memory.zeros<Vector3>(1);
        job.rotationVelocityOffsets = memory.zeros<Vector3>(kBones);
        job.rbfChanged = memory.cell(false);
        job.rbfRotationOffsets = memory.array(std::vector<Quaternion>(kBones, Quaternion{0, 0, 0, 1}));
        job.rbfRotationVelocityOffsets = memory.zeros<Vector3>(kBones);
        job.pointsDimension = memory.cell<int32_t>(3);
        job.pointType = memory.cell(int32_t(CharacterRBFPointType::EncodedPoint));
        job.useRbf = memory.cell(false);
        job.rbfOptions = memory.cell(options(RBFKernelType::Linear, RBFDistanceType::Euclidean));
        // The current settings move bone 1 by 0.1 rad about X wherever it is (a constant response).
        job.weights = memory.list(std::vector<float>{0.1f, 0, 0});
        job.controlPoints = memory.list(std::vector<float>{0, 0, 0});
        job.pointBones = memory.list(std::vector<int32_t>{1});
        // Replaces the linear kernel set above. A multiquadric with epsilon 0 is 1 at every
        // distance, so the shift equals the weight, 0.1 rad, whatever the pose.
        job.rbfOptions.data[0].kernelType = int32_t(RBFKernelType::Multiquadric);
        job.rbfOptions.data[0].epsilon = 0;
        job.usePreviousRbf = memory.cell(false);
        job.previousRbfOptions = memory.cell(options(RBFKernelType::Linear, RBFDistanceType::Euclidean));
        job.previousWeights = memory.list<float>();
        job.previousControlPoints = memory.list<float>();
        job.previousPointBones = memory.list<int32_t>();
        job.previousPointsDimension = memory.cell<int32_t>(3);
        job.previousPointType = memory.cell(int32_t(CharacterRBFPointType::EncodedPoint));
        job.bakedPositions = memory.list<float>();
        job.bakedRotations = memory.list<float>();
        job.correctedRotations = memory.list<float>();
    }
    void incoming(int first, int count, float radiansPerFrame = 0) {
        appendFrames(job.incomingPositions, job.incomingRotations, first, count, radiansPerFrame);
    }
    // The engine is new on each call, so whatever carries over from one evaluation to the next
    // sits in the job's own lists and cells.
    void evaluate() {
        engine::JobEngine e;
        ASSERT_FALSE(engine::evaluate(kernel("StreamedFramesJob"), &job, e.stream()));
    }
    int baked() const { return job.bakedPositions.header->length / 3; }
    int corrected() const { return job.correctedRotations.header->length / R; }
    // Goes through the list header on every call, so it sees the buffer as the last evaluation
    // left it. The + 1 picks y, the only coordinate that varies by frame.
    float bakedY(int frame) const { return static_cast<float*>(job.bakedPositions.header->data)[3 * frame + 1]; }
    StreamedFramesJob job{};
};

TEST(StreamedFramesJob, BakesThirtyFramesPerEvaluation) {
    Memory memory;
    Streamed s(memory);
    s.incoming(0, 75);
    // 75 frames need three calls, the last handling the remaining 15. The fourth finds nothing new
    // and must not add or repeat frames.
    for (int expected : {30, 60, 75, 75}) {
        s.evaluate();
        EXPECT_EQ(s.baked(), expected);
        EXPECT_EQ(s.corrected(), expected);
        EXPECT_EQ(s.job.bakedRotations.header->length, expected * R);
    }
    // Both lengths start at 0 and are filled in by the job, which tells readers of the flat lists
    // how to step through them.
    EXPECT_EQ(s.job.positionFrameLength, 3);
    EXPECT_EQ(s.job.rotationFrameLength, R);
    // Without RBF and with identity blend offsets the frames pass through unchanged.
    const auto baked = contents(s.job.bakedRotations), corrected = contents(s.job.correctedRotations);
    for (size_t i = 0; i < baked.size(); ++i) EXPECT_NEAR(corrected[i], baked[i], kEps);
}

TEST(StreamedFramesJob, CurrentRbfCorrectsEveryBakedFrame) {
    Memory memory;
    Streamed s(memory);
    s.job.useRbf.data[0] = true;
    s.incoming(0, 3);
    s.evaluate();
    const float* corrected = static_cast<float*>(s.job.correctedRotations.header->data);
    for (int f = 0; f < 3; ++f) {
        // Offsets 4 and 7 within a frame are x and w of bone 1. The incoming bones are not turned,
        // so the whole angle of 0.1 comes from the correction.
        EXPECT_NEAR(2 * std::atan2(corrected[f * R + 4], corrected[f * R + 7]), 0.1f, 1e-5f) << f;
        EXPECT_EQ(corrected[f * R + 0], 0) << f; // bone 0 is not in the point
    }
}

TEST(StreamedFramesJob, ASpliceWaitsForTwoFrames) {
    Memory memory;
    Streamed s(memory);
    s.incoming(0, 10);
    s.evaluate();
    s.job.transitionRequested.data[0] = true;
    // A splice has to match motion as well as pose, and one frame gives no velocity. The request
    // stays set and the single frame, 3 position floats, stays in the incoming list until a second
    // one arrives.
    s.incoming(100, 1);
    s.evaluate();
    EXPECT_TRUE(s.job.transitionRequested.data[0]);
    EXPECT_EQ(s.baked(), 10);
    EXPECT_EQ(s.job.incomingPositions.header->length, 3);
}

TEST(StreamedFramesJob, SpliceIndexFollowsTheClockAndTheBakedFrames) {
    struct Case {
        const char* name;
        float playTime;
        int32_t spliceFrame;
        int bakedBefore;
        int expectedKeep;    // baked frames kept before the new motion (s + 2)
        int expectedDropped; // incoming frames dropped for time that has passed
    } cases[] = {
        {"now", 0.25f, -1, 10, 4, 0},
        {"a frame already played", 0.55f, 2, 10, 7, 3},
        {"beyond the baked frames", 0.15f, 20, 10, 10, 0},
        {"never before the playing frame: too few baked, restarts now", 0.95f, 20, 10, 11, 0},
    };
    for (const auto& c : cases) {
        Memory memory;
        Streamed s(memory);
        // Ten frames are fewer than one evaluation can bake, so a single call prepares the old
        // sequence completely.
        s.incoming(0, c.bakedBefore);
        s.evaluate();
        s.job.playTime.data[0] = c.playTime;
        s.job.transitionRequested.data[0] = true;
        s.job.spliceFrame.data[0] = c.spliceFrame;
        s.incoming(100, 10);
        s.evaluate();
        // The chosen frame is used up even when the splice fails, so it cannot affect a later
        // transition.
        EXPECT_EQ(s.job.spliceFrame.data[0], -1) << c.name;
        // Playing frame 9 would need frames up to 10, but only 0 to 9 are baked.
        if (c.expectedKeep > c.bakedBefore) {
            // The splice failed: the sequence restarts now with the incoming frames.
            EXPECT_FLOAT_EQ(s.job.startTime.data[0], c.playTime) << c.name;
            EXPECT_EQ(s.baked(), 10) << c.name;
            continue;
        }
        // The first two incoming frames overlap the kept splice pair, hence the - 2. For "now"
        // that makes 4 + 10 - 2 = 12.
        EXPECT_EQ(s.baked(), c.expectedKeep + 10 - 2 - c.expectedDropped) << c.name;
        // The old frames up to the splice pair stay as they were.
        EXPECT_NEAR(s.bakedY(c.expectedKeep - 1), float(c.expectedKeep - 1) * 0.01f, kEps) << c.name;
    }
}

TEST(StreamedFramesJob, RbfChangeWithNothingAtThePlayingFrameResetsTheBlend) {
    Memory memory;
    Streamed s(memory);
    // Puts a half-finished blend in place. With no frame to blend from, the job must clear it, or
    // the next frames would start with an offset that belongs to nothing shown.
    s.job.rbfRotationOffsets.data[0] = turnX(0.3f);
    s.job.rbfRotationVelocityOffsets.data[0] = {1, 0, 0};
    s.job.rbfChanged.data[0] = true;
    s.job.useRbf.data[0] = true;
    s.evaluate();
    EXPECT_FALSE(s.job.rbfChanged.data[0]);
    EXPECT_EQ(s.job.rbfRotationOffsets.data[0].w, 1);
    EXPECT_EQ(s.job.rbfRotationVelocityOffsets.data[0].x, 0);
    // The first frames after the reset get the full 0.1 rad at once, because no old correction is
    // left to fade from.
    s.incoming(0, 2);
    s.evaluate();
    const float* corrected = static_cast<float*>(s.job.correctedRotations.header->data);
    EXPECT_NEAR(2 * std::atan2(corrected[4], corrected[7]), 0.1f, 1e-5f);
}

TEST(StreamedFramesJob, RbfChangeReDerivesTheFramesStillToCome) {
    Memory memory;
    Streamed s(memory);
    s.incoming(0, 10);
    s.evaluate(); // baked without RBF
    s.job.playTime.data[0] = 0.25f; // playing frame 2
    s.job.useRbf.data[0] = true;
    s.job.rbfChanged.data[0] = true;
    s.evaluate();
    // The frames still to come are replaced, not appended, so the count stays at 10.
    EXPECT_EQ(s.corrected(), 10);
    const float* corrected = static_cast<float*>(s.job.correctedRotations.header->data);
    // Frames up to the playing pair keep what was shown; later ones blend toward the new correction.
    EXPECT_EQ(corrected[3 * R + 4], 0);
    const float late = 2 * std::atan2(corrected[9 * R + 4], corrected[9 * R + 7]);
    // Frame 9 is more than three half-lives of 0.2 s past the playing time, so over half of the
    // new 0.1 rad must show, and it must not overshoot.
    EXPECT_GT(late, 0.05f);
    EXPECT_LE(late, 0.1f + 1e-5f);
}

TEST(StreamedFramesJob, PausedOrIdleDoesNothing) {
    Memory memory;
    Streamed s(memory);
    s.incoming(0, 3);
    // A negative play time stops the job before it does any work: the three waiting frames are not
    // baked and even the frame length stays at 0.
    s.job.playTime.data[0] = -1;
    s.evaluate();
    EXPECT_EQ(s.baked(), 0);
    EXPECT_EQ(s.job.positionFrameLength, 0);
}

TEST(StreamedFramesJob, RotationsOutOfStepWithPositionsAbort) {
    Memory memory;
    Streamed s(memory);
    s.incoming(0, 3);
    // Cuts one frame from the rotations only, leaving three positions against two rotations. Both
    // lists must hold the same number of frames.
    s.job.incomingRotations.header->length -= R;
    engine::JobEngine e;
    // Calls the engine directly, because the helper's evaluate asserts that there is no abort, and
    // here the abort is the expected result.
    const auto abort = engine::evaluate(kernel("StreamedFramesJob"), &s.job, e.stream());
    ASSERT_TRUE(abort);
    EXPECT_NE(abort->message.find("incomingRotations"), std::string::npos);
}

} // namespace
} // namespace rbftests
} // namespace jobkernels::testing
