// Pose tracks, the capture, apply and offset jobs, the pose blend and the best-frame search.
#include "tests/KernelHarness.h"
#include "jobkernels/Poses.h"

#include <gtest/gtest.h>

#include <cmath>

namespace jobkernels::testing {
namespace posetests {
namespace {

// Runs animation jobs on a small in-memory skeleton and checks what they leave in bones,
// properties and buffers. A test poses the skeleton, fills a job struct with bound handles and
// memory-backed arrays, evaluates the job's kernel on the engine's stream and compares the result.
// The recording helper and the playback helper share one track, so the playback tests first record
// a known motion and then read it back. The skeleton, the memory and the job must come from the
// same test case, because the job refers to both. An evaluation returns an empty optional when it
// succeeds and an abort record when the job throws.
constexpr float kEps = 1e-5f;

Quaternion turnY(float degrees) { return engine::angleAxis(degrees, {0, 1, 0}); }
// Undoes turnY by reading only y and w, so it is meaningful only for rotations about Y. The sign
// of the quaternion matters: 30 degrees stored with all four parts negated reads as -330.
float angleOf(Quaternion q) { return 2 * std::atan2(q.y, q.w) * 180 / 3.14159265f; }

// Two bones and one float property "smile".
struct Body {
    // The tests address bones by the order of these calls: root 0, spine 1, extraA 2, extraB 3,
    // prop 4. Inserting a bone in the middle would shift those literal indices.
    Body() {
        e.addBone("root", -1);
        e.addBone("spine", 0, {0, 0.3f, 0});
        e.addBone("extraA", 1);
        e.addBone("extraB", 1);
        e.addBone("prop", -1, {0, 0, 2}); // not part of the body's hierarchy
        e.addProperty("smile", kPropertyBindFloat, 0);
    }
    // Gives each channel its own multiple of the input, so a mix-up between channels shows. extraA
    // turns by twice the spine's angle, while extraB and prop are left as they were.
    void pose(float x, float degrees, float smile) {
        e.bone(0).localPosition = {x, 0, 0};
        e.bone(1).localRotation = turnY(degrees);
        e.bone(2).localRotation = turnY(2 * degrees);
        e.property(0).value = smile;
    }
    // Lists root first and spine second, and target arrays elsewhere use the same order. The extra
    // bones are bound separately by the jobs that need them.
    std::vector<TransformStreamHandle> bones() { return {e.bindTransform("root"), e.bindTransform("spine")}; }
    engine::JobEngine e;
};

// --- recording and playback -------------------------------------------------------------

struct Recorder {
    // Binds the handles against this body's engine, so record must be given the same body. The
    // track starts empty and the clock at 0; both live in the Memory object and carry the state
    // from one evaluation to the next.
    Recorder(Memory& memory, Body& body, int32_t window, bool properties = true, bool extras = true) {
        job.bones = memory.array(body.bones());
        job.track = memory.list<float>();
        job.propertyHandles = memory.array(std::vector<PropertyStreamHandle>{body.e.bindProperty("smile")});
        job.propertyIndices = memory.array(std::vector<int32_t>{0});
        job.extraBoneA = body.e.bindTransform("extraA");
        job.extraBoneB = body.e.bindTransform("extraB");
        job.recordProperties = properties;
        job.recordExtraBones = extras;
        job.clock = memory.cell(0.0f);
        job.windowSeconds = window;
    }
    // Records frame i of a motion: root x = i, spine turned 10·i degrees, smile 0.1·i.
    void record(Body& body, int i, float dt) {
        body.pose(float(i), 10.0f * float(i), 0.1f * float(i));
        // The frame is stamped after this step is added to the clock, so the first frame recorded
        // with dt 0.25 has time 0.25, not 0.
        body.e.setDeltaTime(dt);
        // A failed ASSERT returns from this helper only; the calling test would carry on with a
        // shorter track.
        ASSERT_FALSE(engine::evaluate(kernel("PoseRecordingJob"), &job, body.e.stream()));
    }
    // Floats per frame: 4 for the time and root position, 8 for two bone rotations, then 1 for the
    // property and 8 for the two extra rotations when they are recorded. That is 21 with both
    // options on and 12 with both off.
    int64_t stride() const { return 4 + 8 + (job.recordProperties ? 1 : 0) + (job.recordExtraBones ? 8 : 0); }
    std::vector<float> times() const {
        const auto t = contents(job.track);
        std::vector<float> out;
        // Relies on the time being the first float of each frame. The job's flags must not change
        // after recording starts, or the stride no longer matches the data.
        for (size_t o = 0; o < t.size(); o += size_t(stride())) out.push_back(t[o]);
        return out;
    }
    PoseRecordingJob job{};
};

TEST(PoseRecordingJob, KeepsOneFrameOlderThanTheWindow) {
    Body body;
    Memory memory;
    Recorder r(memory, body, 1);
    for (int i = 1; i <= 8; ++i) r.record(body, i, 0.25f);
    // Now is 2.0; the first frame under 1 s old is at 1.25, so 1.0 is the one kept before it.
    EXPECT_EQ(r.times(), (std::vector<float>{1.0f, 1.25f, 1.5f, 1.75f, 2.0f}));
    // Trimming must remove whole frames. A remainder would mean that every later frame is read at
    // a shifted offset.
    EXPECT_EQ(r.job.track.header->length % r.stride(), 0);
}

TEST(PoseRecordingJob, ZeroWindowNeverTrimsAndPropertiesOffLeaveNoBlock) {
    Body body;
    Memory memory;
    Recorder r(memory, body, 0, false, false);
    for (int i = 1; i <= 6; ++i) r.record(body, i, 0.5f);
    EXPECT_EQ(r.times().size(), 6u);
    // Six frames of 12 floats make 72, which shows that the property and the extra bones take no
    // space at all when switched off, rather than being stored as zeros.
    EXPECT_EQ(r.job.track.header->length, 6 * 12);
}

TEST(PoseRecordingJob, StartUpFixCopiesTheThirdFrame) {
    Body body;
    Memory memory;
    Recorder r(memory, body, 5);
    // The first two frames are recorded with no time passing, so both carry time 0 until the third
    // arrives at 0.1.
    r.record(body, 0, 0);
    r.record(body, 1, 0);
    r.record(body, 2, 0.1f);
    const auto t = contents(r.job.track);
    const size_t s = size_t(r.stride());
    // Compares whole frames, including the time at index 0. After the third evaluation all three
    // frames hold time 0.1 and root x 2, so the poses of the first two calls are gone.
    for (size_t i = 0; i < s; ++i) {
        EXPECT_EQ(t[i], t[2 * s + i]) << i;
        EXPECT_EQ(t[s + i], t[2 * s + i]) << i;
    }
}

struct Player {
    // Takes the track and the handles from the recorder, and the play flags from its record flags,
    // since both jobs must agree on the frame layout. The window is separate, so a long recording
    // can be played through a shorter window.
    Player(Memory& memory, Body& body, const Recorder& recorded, int32_t window, float m) {
        job.normalizedTime = memory.cell(m);
        job.bones = memory.array(body.bones());
        job.track = recorded.job.track;
        job.windowSeconds = window;
        job.propertyHandles = recorded.job.propertyHandles;
        job.propertyIndices = recorded.job.propertyIndices;
        job.extraBoneA = recorded.job.extraBoneA;
        job.extraBoneB = recorded.job.extraBoneB;
        job.playProperties = recorded.job.recordProperties;
        job.playExtraBones = recorded.job.recordExtraBones;
    }
    PoseTrackPlaybackJob job{};
};

TEST(PoseTrackPlaybackJob, SamplesTheWindow) {
    // The recorded frames 1 to 4 lie at 0.5, 1.0, 1.5 and 2.0 s. With window 10 and m 0.5 the
    // sample time is halfway from 0.5 to 2.0, which is 1.25 and so midway between frames 2 and 3:
    // 2.5.
    struct Case {
        int32_t window;
        float m;
        float expectedFrame; // frame number (fractional between frames), −1: nothing written
    } cases[] = {
        {10, 0, 1},     // a track shorter than its window starts at its oldest frame
        {10, 1, 4},     // and ends at its newest
        {10, 0.5f, 2.5f},
        {1, 0, 2},      // the newest second: from 1.0 (frame 2) …
        {1, 0.5f, 3},   // … through 1.5 …
        {0, 0.3f, 4},   // a window of 0 always shows the newest frame
        {10, 1.5f, -1},
    };
    for (const auto& c : cases) {
        Body body;
        Memory memory;
        Recorder r(memory, body, 10);
        for (int i = 1; i <= 4; ++i) r.record(body, i, 0.5f);
        // Overwrites the pose left by the last recorded frame. Without this, a playback that wrote
        // nothing would still pass the cases that expect frame 4.
        body.pose(-9, 0, -9);
        Player p(memory, body, r, c.window, c.m);
        ASSERT_FALSE(engine::evaluate(kernel("PoseTrackPlaybackJob"), &p.job, body.e.stream()));
        const float expected = c.expectedFrame;
        // A normalized time above 1 is not clamped to the newest frame; the job leaves the stream
        // alone and does not abort.
        if (expected < 0) {
            EXPECT_EQ(body.e.bone(0).localPosition.x, -9) << c.m;
            continue;
        }
        // Since every channel is linear in the frame number, one number predicts them all: frame
        // 2.5 gives root x 2.5, spine 25 degrees, smile 0.25 and extraA 50 degrees.
        EXPECT_NEAR(body.e.bone(0).localPosition.x, expected, 1e-4f) << c.window << " " << c.m;
        EXPECT_NEAR(angleOf(body.e.bone(1).localRotation), 10 * expected, 1e-2f) << c.window << " " << c.m;
        EXPECT_NEAR(body.e.propertyValue("smile"), 0.1f * expected, 1e-5f) << c.window << " " << c.m;
        EXPECT_NEAR(angleOf(body.e.bone(2).localRotation), 20 * expected, 1e-2f) << c.window << " " << c.m;
    }
}

TEST(PoseTrackPlaybackJob, FramesSharingATimeShowTheNewerOne) {
    Body body;
    Memory memory;
    Recorder r(memory, body, 10);
    r.record(body, 1, 0.5f);
    r.record(body, 2, 0.5f);
    r.record(body, 3, 0); // the same time as frame 2
    // The times are 0.5, 1.0 and 1.0, and m 1 asks for exactly 1.0. The last two frames are 0 s
    // apart, so an interpolation factor between them would divide by zero.
    Player p(memory, body, r, 10, 1);
    ASSERT_FALSE(engine::evaluate(kernel("PoseTrackPlaybackJob"), &p.job, body.e.stream()));
    EXPECT_NEAR(body.e.bone(0).localPosition.x, 3, kEps);
    // A NaN from a zero time step could hide in the rotation while the position looks right, hence
    // the separate check.
    EXPECT_TRUE(std::isfinite(body.e.bone(1).localRotation.w));
    EXPECT_NEAR(body.e.propertyValue("smile"), 0.3f, kEps);
}

TEST(PoseTrackPlaybackJob, ATrackWithoutTimeSpanWritesNothing) {
    Body body;
    Memory memory;
    Recorder r(memory, body, 10);
    // With one frame the oldest and newest times are equal, so a normalized time has no range to
    // map onto. The -9 set afterwards must survive.
    r.record(body, 1, 0.5f);
    body.pose(-9, 0, 0);
    Player p(memory, body, r, 10, 0.5f);
    ASSERT_FALSE(engine::evaluate(kernel("PoseTrackPlaybackJob"), &p.job, body.e.stream()));
    EXPECT_EQ(body.e.bone(0).localPosition.x, -9);
}

// --- capture, apply, write and offsets ----------------------------------------------------

TEST(PoseCaptureJob, CapturesEachGroupAlone) {
    Body body;
    body.pose(2, 30, 0.7f);
    Memory memory;
    // Value initialization leaves the extra-bone flag false and the bone array empty, so the first
    // evaluation has only the property group to capture.
    PoseCaptureJob job{};
    job.propertyHandles = memory.array(std::vector<PropertyStreamHandle>{body.e.bindProperty("smile")});
    job.propertyIndices = memory.array(std::vector<int32_t>{0});
    job.extraBoneA = body.e.bindTransform("extraA");
    job.extraBoneB = body.e.bindTransform("extraB");
    job.captureProperties = true;
    job.propertyValues = memory.zeros<float>(1);
    job.extraRotations = memory.zeros<Quaternion>(2);
    job.rotations = memory.zeros<Quaternion>(2);
    job.rootPosition = memory.zeros<Vector3>(1);
    ASSERT_FALSE(engine::evaluate(kernel("PoseCaptureJob"), &job, body.e.stream()));
    EXPECT_NEAR(job.propertyValues.data[0], 0.7f, kEps);
    // The buffers start as all zeros, and extraA is turned 60 degrees, which has a w of about
    // 0.87. A w of exactly 0 therefore proves that the rotation was not captured.
    EXPECT_EQ(job.extraRotations.data[0].w, 0);
    EXPECT_EQ(job.rootPosition.data[0].x, 0);

    // The same job runs again with the other two groups supplied. The root position and bone
    // rotations are captured once the bone array is filled, without a flag of their own.
    job.captureExtraBones = true;
    job.bones = memory.array(body.bones());
    ASSERT_FALSE(engine::evaluate(kernel("PoseCaptureJob"), &job, body.e.stream()));
    EXPECT_NEAR(angleOf(job.extraRotations.data[0]), 60, 1e-3f);
    EXPECT_EQ(job.rootPosition.data[0].x, 2);
    EXPECT_NEAR(angleOf(job.rotations.data[1]), 30, 1e-3f);
}

TEST(PoseApplyJob, WritesEnabledBonesAndSkipsUnusableHandles) {
    Body body;
    Memory memory;
    // Each of the three entries covers one condition: root is usable but disabled, spine is usable
    // and enabled, and the last is enabled with a handle that cannot be resolved.
    PoseApplyJob job{};
    std::vector<TransformStreamHandle> bones = body.bones();
    bones.push_back({0, -1, -1}); // never created
    job.bones = memory.array(bones);
    std::vector<float> transforms;
    for (int i = 0; i < 3; ++i) {
        const Quaternion q = turnY(15.0f * float(i + 1));
        // Ten floats per bone: position, rotation as x, y, z, w, then scale. Entry 1, the spine,
        // gets x 2, 30 degrees and a scale of (1, 2, 1).
        transforms.insert(transforms.end(), {float(i + 1), 0, 0, q.x, q.y, q.z, q.w, 1, 2, 1});
    }
    job.transforms = memory.array(transforms);
    bool enabled[3] = {false, true, true};
    // The job looks directly at this stack array, so it must outlive the evaluations, and the
    // assignments further down change what the job sees without rebuilding it.
    job.enabled = {enabled, 3, kPersistentAllocatorLabel};
    body.e.rebind(); // the handles are stale: resolved once, then stored back
    ASSERT_FALSE(engine::evaluate(kernel("PoseApplyJob"), &job, body.e.stream()));
    EXPECT_EQ(body.e.bone(0).localPosition.x, 0);
    EXPECT_EQ(body.e.bone(1).localPosition.x, 2);
    EXPECT_EQ(body.e.bone(1).localScale.y, 2);
    EXPECT_NEAR(angleOf(body.e.bone(1).localRotation), 30, 1e-3f);
    EXPECT_EQ(job.bones.data[1].bindingVersion, body.e.stream().bindingVersion);
    // The count is taken after the first run. It must not rise on the second, which shows that the
    // stored handles are reused and that the unusable one costs no further lookup.
    const int resolves = body.e.resolveCalls();
    ASSERT_FALSE(engine::evaluate(kernel("PoseApplyJob"), &job, body.e.stream()));
    EXPECT_EQ(body.e.resolveCalls(), resolves);

    enabled[1] = enabled[2] = false;
    body.e.bone(1).localPosition = {9, 9, 9};
    ASSERT_FALSE(engine::evaluate(kernel("PoseApplyJob"), &job, body.e.stream()));
    EXPECT_EQ(body.e.bone(1).localPosition.x, 9);

    // A stream with binding version 0 counts as invalid. The job must finish without an abort and
    // write nothing, even though the spine is enabled again.
    AnimationStream invalid = body.e.stream();
    invalid.bindingVersion = 0;
    enabled[1] = true;
    EXPECT_FALSE(engine::runAnimation(kernel("PoseApplyJob"), &job, &invalid, 1));
    EXPECT_EQ(body.e.bone(1).localPosition.x, 9);
}

TEST(LocalPositionWriteJob, PicksAnOddEntry) {
    struct Case {
        int32_t index;
        float expected;
    } cases[] = {{0, 10}, {1, 11}, {4, 13}, {5, 15}};
    for (const auto& c : cases) {
        Body body;
        // Starts away from zero so the checks can tell that the job replaces the whole position: x
        // and z become 0 and only y takes the value.
        body.e.bone(1).localPosition = {5, 5, 5};
        Memory memory;
        LocalPositionWriteJob job{};
        job.values = memory.array(std::vector<float>{10, 11, 12, 13, 14, 15});
        job.index = c.index;
        job.target = body.e.bindTransform("spine");
        ASSERT_FALSE(engine::evaluate(kernel("LocalPositionWriteJob"), &job, body.e.stream()));
        EXPECT_EQ(body.e.bone(1).localPosition.x, 0);
        EXPECT_EQ(body.e.bone(1).localPosition.y, c.expected) << c.index;
        EXPECT_EQ(body.e.bone(1).localPosition.z, 0);
    }
    Body body;
    Memory memory;
    LocalPositionWriteJob job{};
    job.values = memory.array(std::vector<float>{10, 11});
    // Index 7 lies past the two values, so the read must abort instead of being clamped to the
    // last entry.
    job.index = 7;
    job.target = body.e.bindTransform("spine");
    const auto abort = engine::evaluate(kernel("LocalPositionWriteJob"), &job, body.e.stream());
    ASSERT_TRUE(abort);
    EXPECT_EQ(abort->kind, "System.IndexOutOfRangeException");
}

TEST(WorldOffsetJob, MovesOneOrTwoBones) {
    struct Case {
        Vector3 offset;
        bool second;
    } cases[] = {{{0, 0, 0}, true}, {{1, 2, 3}, false}, {{1, 2, 3}, true}};
    for (const auto& c : cases) {
        Body body;
        // Turns the parent so that local and world axes differ. Adding (1, 2, 3) to the spine's
        // local position would move it by 3 along world x, not by 1.
        body.e.bone(0).localRotation = turnY(90);
        // Both positions are read before the job runs, because the expected values are relative to
        // them.
        const Vector3 spine = body.e.worldPosition(1), prop = body.e.worldPosition(4);
        Memory memory;
        WorldOffsetJob job{};
        job.bone = body.e.bindTransform("spine");
        job.offset = memory.cell(c.offset);
        job.moveSecondBone = c.second;
        job.secondBone = body.e.bindTransform("prop");
        ASSERT_FALSE(engine::evaluate(kernel("WorldOffsetJob"), &job, body.e.stream()));
        EXPECT_NEAR(body.e.worldPosition(1).x, spine.x + c.offset.x, kEps);
        EXPECT_NEAR(body.e.worldPosition(1).z, spine.z + c.offset.z, kEps);
        EXPECT_NEAR(body.e.worldPosition(4).y, prop.y + (c.second ? c.offset.y : 0), kEps);
    }
}

TEST(PoseOffsetJob, OffsetsTheRootCarriesTheFollowerAndCompensatesChildren) {
    for (bool follow : {true, false}) {
        Body body;
        // With the root turned, the child's world rotation is not identity, so keeping it is a
        // real condition and not one met by a reset bone.
        body.e.bone(0).localRotation = turnY(90);
        const Vector3 follower = body.e.worldPosition(4);
        const Quaternion childWorld = body.e.worldRotation(2);
        Memory memory;
        PoseOffsetJob job{};
        RotationOffsetPair pair{};
        pair.enabled = true;
        pair.parent = body.e.bindTransform("spine");
        pair.child = body.e.bindTransform("extraA");
        // The parent turns 90 degrees about X while the child's own offset is identity. The child
        // must therefore be counter-rotated, so that its world rotation ends where it was.
        pair.parentOffset = engine::angleAxis(90, {1, 0, 0});
        pair.childOffset = {0, 0, 0, 1};
        job.rotationPairs = memory.array(std::vector<RotationOffsetPair>{pair});
        job.root = body.e.bindTransform("root");
        job.offset = memory.cell(Vector3{1, 0, 0});
        job.moveFollower = follow;
        job.follower = body.e.bindTransform("prop");
        ASSERT_FALSE(engine::evaluate(kernel("PoseOffsetJob"), &job, body.e.stream()));
        EXPECT_EQ(body.e.bone(0).localPosition.x, 1);
        EXPECT_NEAR(body.e.worldPosition(4).x, follower.x + (follow ? 1 : 0), kEps) << follow;
        // A quaternion and its negative are the same rotation, so the absolute dot product is
        // compared with 1.
        EXPECT_NEAR(std::fabs(dot(body.e.worldRotation(2), childWorld)), 1, 1e-5f);
        const Quaternion spine = body.e.bone(1).localRotation;
        EXPECT_NEAR(std::fabs(dot(spine, engine::angleAxis(90, {1, 0, 0}))), 1, 1e-5f);
    }
}

// --- pose blend and best-frame search -----------------------------------------------------

struct Blend {
    // The defaults are a neutral start: amount 0, stream weight 1 and mode weight 0. Each test
    // changes just the cells its case depends on.
    Blend(Memory& memory, Body& body) {
        job.propertyHandles = memory.array(std::vector<PropertyStreamHandle>{body.e.bindProperty("smile")});
        job.propertyIndices = memory.array(std::vector<int32_t>{0});
        job.extraBoneA = body.e.bindTransform("extraA");
        job.extraBoneB = body.e.bindTransform("extraB");
        job.blendProperties = true;
        job.propertyTargets = memory.array(std::vector<float>{0.2f});
        job.extraBoneTargets = memory.array(std::vector<Quaternion>{turnY(0), turnY(0)});
        job.bones = memory.array(body.bones());
        job.boneTargets = memory.array(std::vector<Quaternion>{turnY(0), turnY(40)});
        job.rootTarget = memory.cell(Vector3{1, 0, 0});
        job.streamWeight = memory.cell(1.0f);
        job.followAmount = memory.cell(true);
        job.amount = memory.cell(0.0f);
        job.modeSwitch = memory.cell(false);
        job.modeWeight = memory.cell(0.0f);
        job.scaleForMax = memory.cell(0.5f);
        job.propertyModes = memory.array(std::vector<uint8_t>{0});
    }
    PoseBlendJob job{};
};

TEST(PoseBlendJob, WeightsFollowTheDampingCurve) {
    struct Case {
        float dt;
        float expectedK;
    } cases[] = {{0, 0}, {1, 1 - 1 / (1 + 12 + 0.48f * 144 + 0.235f * 1728)}};
    for (const auto& c : cases) {
        Body body;
        body.e.setDeltaTime(c.dt);
        Memory memory;
        Blend b(memory, body);
        b.job.amount.data[0] = 1;
        b.job.modeSwitch.data[0] = true;
        ASSERT_FALSE(engine::evaluate(kernel("PoseBlendJob"), &b.job, body.e.stream()));
        // Amount 1 pulls the stream weight down from 1 while the switch pulls the mode weight up
        // from 0, both by the same k.
        EXPECT_NEAR(b.job.streamWeight.data[0], 1 - c.expectedK, 1e-6f) << c.dt;
        EXPECT_NEAR(b.job.modeWeight.data[0], c.expectedK, 1e-6f) << c.dt;
    }
}

TEST(PoseBlendJob, PropertyModeZeroTakesTheLargerOfTargetAndScaledValue) {
    Body body;
    body.pose(0, 0, 0.5f);
    Memory memory;
    Blend b(memory, body);
    b.job.modeWeight.data[0] = 1;
    b.job.modeSwitch.data[0] = true;
    // A zero step keeps the mode weight at the 1 set above, so the property shows the mode's full
    // result.
    body.e.setDeltaTime(0);
    ASSERT_FALSE(engine::evaluate(kernel("PoseBlendJob"), &b.job, body.e.stream()));
    // The stream value 0.5 scaled by 0.5 is 0.25, which beats the target 0.2.
    EXPECT_NEAR(body.e.propertyValue("smile"), 0.25f, kEps);
}

TEST(PoseBlendJob, AmountClampsTheRootButNotTheRotations) {
    Body body;
    body.pose(0, 0, 0);
    Memory memory;
    Blend b(memory, body);
    b.job.amount.data[0] = 1.5f;
    b.job.followAmount.data[0] = false;
    ASSERT_FALSE(engine::evaluate(kernel("PoseBlendJob"), &b.job, body.e.stream()));
    // The root target is x 1, so an unclamped amount of 1.5 would have given 1.5. The spine does
    // overshoot: 1.5 times its 40 degree target is 60.
    EXPECT_NEAR(body.e.bone(0).localPosition.x, 1, kEps);
    EXPECT_NEAR(angleOf(body.e.bone(1).localRotation), 60, 1e-2f);
}

struct Search {
    // The job gets its frame sizes from the lengths of the two query arrays. The queries are all
    // zeros, so a candidate's cost depends only on its own values.
    Search(Memory& memory, std::vector<float> candidateFeatures, std::vector<float> candidatePoses, int features = 32,
           int pose = 40) {
        job.queryFeatures = memory.array(std::vector<float>(size_t(features), 0));
        job.queryPose = memory.array(std::vector<float>(size_t(pose), 0));
        job.candidateFeatures = memory.array(candidateFeatures);
        job.candidatePoses = memory.array(candidatePoses);
        // 7 is neither -1 nor a multiple of a frame size, so a result the job failed to write
        // cannot pass for a right answer.
        job.bestFeatureOffset = memory.cell<int32_t>(7);
        job.bestPoseOffset = memory.cell<int32_t>(7);
    }
    BestFrameSearchJob job{};
};

// Builds one frame per value, with the value in the first float and zeros after it. The stride
// must be at least 1.
std::vector<float> frames(std::initializer_list<float> firstValues, int stride) {
    std::vector<float> out;
    for (float v : firstValues) {
        std::vector<float> frame(size_t(stride), 0);
        frame[0] = v;
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

TEST(BestFrameSearchJob, ReportsTheEarliestLowestCost) {
    struct Case {
        std::vector<float> features, poses;
        int32_t expectedFeature, expectedPose;
    } cases[] = {
        {frames({3, 1, 2}, 32), frames({0, 0, 0}, 40), 32, 40},
        {frames({1, 1, 2}, 32), frames({0, 0, 0}, 40), 0, 0},           // ties: the earliest
        {frames({3, 2, 0}, 32), frames({0, 0}, 40), 32, 40},            // the third has no pose frame
        {{}, frames({0}, 40), -1, -1},
    };
    for (const auto& c : cases) {
        Memory memory;
        Search s(memory, c.features, c.poses);
        ASSERT_FALSE(engine::runPlain(kernel("BestFrameSearchJob"), &s.job));
        EXPECT_EQ(s.job.bestFeatureOffset.data[0], c.expectedFeature);
        EXPECT_EQ(s.job.bestPoseOffset.data[0], c.expectedPose);
    }
}

TEST(BestFrameSearchJob, PoseTermsAreWeighted) {
    Memory memory;
    // The features tie at zero, so only the pose terms decide. Without weights candidate 0 would
    // win, 1 against 1.44; with them candidate 1 wins, 0.432 against 0.5.
    std::vector<float> poses = frames({0, 0}, 40);
    poses[3] = 1.0f;        // candidate 0: 0.5 × 1
    poses[40 + 31] = 1.2f;  // candidate 1: 0.3 × 1.44 = 0.432
    Search s(memory, frames({0, 0}, 32), poses);
    ASSERT_FALSE(engine::runPlain(kernel("BestFrameSearchJob"), &s.job));
    EXPECT_EQ(s.job.bestPoseOffset.data[0], 40);
}

TEST(BestFrameSearchJob, FeatureStrideOutsideItsRangeAborts) {
    for (auto [features, pose] : {std::pair{31, 40}, std::pair{41, 40}}) {
        Memory memory;
        // The candidate data is built with the same stride as the query, so the lengths agree and
        // only the feature size itself, 31 or 41, causes the abort.
        Search s(memory, frames({0}, features), frames({0}, pose), features, pose);
        const auto abort = engine::runPlain(kernel("BestFrameSearchJob"), &s.job);
        ASSERT_TRUE(abort) << features;
        EXPECT_EQ(abort->kind, "System.IndexOutOfRangeException");
    }
}

} // namespace
} // namespace posetests
} // namespace jobkernels::testing
