// One evaluation of each per-frame job on a 61-bone rig of the reference engine, and one
// 30-frame batch of the streamed-frames baker with RBF over 64 control points. The counters
// report tracked allocations per iteration outside the temporary arena.
#include "tests/KernelHarness.h"
#include "jobkernels/BlendShapes.h"
#include "jobkernels/BodyPlayback.h"
#include "jobkernels/FootIK.h"
#include "jobkernels/Gaze.h"
#include "jobkernels/LookAt.h"
#include "jobkernels/Poses.h"
#include "jobkernels/StreamedFrames.h"
#include "jobkernels/Transitions.h"
#include "jobkernels/VirtualBones.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>

namespace jobkernels::testing {
namespace {

// Sizes the rig and the per-bone arrays. The fixed bone numbers used below reach 49 (the last RBF
// point bone, 7 * 7), so the count has to stay above that.
constexpr int kBones = 61;

// Flat x, y, z, w floats, frame after frame, with the bones in order inside a frame: bone b of
// frame f starts at (f * bones + b) * 4. Eight frames of 61 bones make 8 * 61 * 4 = 1952 floats.
// The angle grows by one per frame and per bone, so interpolating between neighbouring frames has
// different end points.
std::vector<float> rotationFrames(int frames, int bones) {
    std::vector<float> out;
    for (int f = 0; f < frames; ++f)
        for (int b = 0; b < bones; ++b) {
            const Quaternion q = engine::angleAxis(float(f + b), {1, 0, 0});
            out.insert(out.end(), {q.x, q.y, q.z, q.w});
        }
    return out;
}

// Everything one evaluation of every per-frame job needs, built once.
struct Scene {
    // The order matters. Properties, scene object and extra bone are added before the build steps
    // bind them by name or index, and buildPoseBlend() copies the property handles that
    // buildBlendShapes() makes, so it has to come later.
    Scene() : rig(kBones) {
        // Sixty names, shape0 to shape59; the gaze job binds the last eight, from shape52 on.
        for (int c = 0; c < 60; ++c) rig.engine.addProperty("shape" + std::to_string(c));
        // Scene object 0 serves twice, as the gaze job's camera and as the look-at chain's target.
        rig.engine.addSceneObject({0, 1.5f, 5});
        // The virtual-bone links all bind this bone by name as their source.
        rig.engine.addBone("virtual", -1, {0, 1, 0});
        buildCharacter();
        buildBlendShapes();
        buildGaze();
        buildLookAt();
        buildInertializer();
        buildFootIK();
        buildPoseBlend();
        buildVirtualBones();
    }

    void buildCharacter() {
        std::vector<TransformHandleDriver> drivers(kBones, identityDriver());
        character.drivers = memory.array(drivers);
        character.targets = memory.array(rig.handles);
        std::vector<float> positions;
        // Eight root positions of three floats, moving 0.01 along z per frame: frame 3 is (0, 1,
        // 0.03). The rotation lists below hold eight frames too, and the counts should change
        // together.
        for (int f = 0; f < 8; ++f) positions.insert(positions.end(), {0, 1, float(f) * 0.01f});
        character.bakedPositions = memory.list(positions);
        character.bakedRotations = memory.list(rotationFrames(8, kBones));
        character.correctedRotations = memory.list(rotationFrames(8, kBones));
        character.positionHistory = memory.list<float>();
        character.rotationHistory = memory.list<float>();
        character.framesRead = memory.cell<int32_t>(0);
        // One interval after toTime: 1.25 + 0.25 = 1.5.
        character.nextFrameTime = memory.cell(1.5f);
        character.time = memory.cell(1.1f); // inside the pair: interpolates all bones, reads none
        character.fromRotations = memory.array(rotationFrames(1, kBones));
        character.toRotations = memory.array(rotationFrames(1, kBones));
        // The pair spans 0.25, so the starting time of 1.1 lies (1.1 - 1.0) / 0.25 = 0.4 of the
        // way from the first frame to the second.
        character.fromTime = 1.0f;
        character.toTime = 1.25f;
        character.frameInterval = 0.25f;
        character.historyFrames = 30;
        character.blendedRotations = memory.zeros<Quaternion>(kBones);
        character.blendedRootPosition = memory.zeros<Vector3>(1);
    }

    void buildBlendShapes() {
        std::vector<PropertyStreamHandle> handles;
        std::vector<int32_t> indices;
        // Handles and indices are filled in step, so channel c is tied to the property named shape
        // c.
        for (int c = 0; c < kBlendShapesCount; ++c) {
            handles.push_back(rig.engine.bindProperty("shape" + std::to_string(c)));
            indices.push_back(c);
        }
        // A hundred frames with every channel at 0.4. At 30 frames a second that is about 3.3
        // seconds of playback.
        std::vector<float> frames(size_t(100 * kBlendShapesCount), 0.4f);
        blendShapes.propertyHandles = memory.array(handles);
        blendShapes.propertyIndices = memory.array(indices);
        blendShapes.frames = memory.list(frames);
        for (auto* l : {&blendShapes.pendingFrames, &blendShapes.extraFrames, &blendShapes.pendingExtraFrames,
                        &blendShapes.playedFrames, &blendShapes.playedExtraFrames})
            *l = memory.list<float>();
        blendShapes.playing = true;
        blendShapes.frameInterval = 1.0f / 30;
        blendShapes.transitionHalflife = 0.1f;
        blendShapes.channelCount = kBlendShapesCount;
        blendShapes.historyFrames = 30;
        blendShapes.interruptRequested = memory.cell(false);
        blendShapes.autoInterrupted = memory.cell(false);
        blendShapes.time = memory.cell(0.0f);
        for (auto* a : {&blendShapes.currentValues, &blendShapes.nextValues, &blendShapes.transitionOffsets,
                        &blendShapes.transitionVelocities})
            *a = memory.zeros<float>(kBlendShapesCount);
        blendShapes.remapEnabled = memory.cell(false);
        // The record is marked initialised, so the values that go with that are given by hand: a
        // frame pair one interval long, from 0 to 1/30, and the zeroed arrays above.
        blendShapes.initialised = true;
        blendShapes.lastFrameTime = 0;
        blendShapes.nextFrameTime = 1.0f / 30;
    }

    void buildGaze() {
        // The order of these pointers decides the names: firstEyeDown is shape52, secondEyeDown
        // shape56 and secondEyeUp shape59. Moving an entry rebinds it.
        PropertyStreamHandle* shapes[] = {&gaze.firstEyeDown,  &gaze.firstEyeIn,  &gaze.firstEyeOut,  &gaze.firstEyeUp,
                                          &gaze.secondEyeDown, &gaze.secondEyeIn, &gaze.secondEyeOut, &gaze.secondEyeUp};
        for (int i = 0; i < 8; ++i) *shapes[i] = rig.engine.bindProperty("shape" + std::to_string(52 + i));
        for (auto* eye : {&gaze.firstEye, &gaze.secondEye}) {
            // Bones 5 and 11 serve as the eyes, with the bones just before them, 4 and 10, as
            // their parents. The pose blend uses the same two as its extra bones.
            const int bone = eye == &gaze.firstEye ? 5 : 11;
            eye->eye = eye->pivot = rig.handles[size_t(bone)];
            eye->eyeParent = rig.handles[size_t(bone - 1)];
            eye->forwardAxis = {0, 0, 1};
            eye->upAxis = {0, 1, 0};
            eye->restLocalRotation = {0, 0, 0, 1};
            // The four extremes lie one unit to a side and one unit ahead, so they are 45 degrees
            // off the neutral direction straight ahead.
            eye->inPosition = {1, 0, 1};
            eye->outPosition = {-1, 0, 1};
            eye->upPosition = {0, 1, 1};
            eye->downPosition = {0, -1, 1};
            eye->neutralPosition = {0, 0, 1};
        }
        gaze.camera = rig.engine.sceneHandle(0);
        gaze.maxCameraAngle = 30;
        gaze.gazeSpeed = 10;
        gaze.minLookDuration = 1;
        gaze.maxLookDuration = 3;
        gaze.minLookInterval = 4;
        gaze.maxLookInterval = 8;
        gaze.gazeDistance = 2;
        gaze.enabled = memory.cell(true);
        gaze.time = memory.cell(1.0f);
        gaze.state = memory.cell(BlendShapesGazeJobState{});
        gaze.lookAtCameraEnabled = memory.cell(true);
    }

    void buildLookAt() {
        // Five bones, handles 1 to 5, as the end iterator is exclusive. Weights, angle limits and
        // offsets below have one entry per bone, and the weights add up to 5 * 0.2 = 1.
        lookAt.bones = memory.array(std::vector<TransformStreamHandle>(rig.handles.begin() + 1, rig.handles.begin() + 6));
        lookAt.boneWeights = memory.array(std::vector<float>(5, 0.2f));
        lookAt.minAngles = memory.array(std::vector<float>(5, -30));
        lookAt.maxAngles = memory.array(std::vector<float>(5, 30));
        lookAt.target = rig.engine.sceneHandle(0);
        lookAt.smoothingSpeed = 5;
        lookAt.enabled = memory.cell(true);
        lookAt.weight = memory.cell(1.0f);
        lookAt.offsets = memory.zeros<Quaternion>(5);
    }

    void buildInertializer() {
        inertializer.bones = memory.array(rig.handles);
        inertializer.captureRequested = memory.cell(false);
        inertializer.correctVelocityPending = memory.cell(false);
        inertializer.positionHalflife = memory.cell(0.1f);
        inertializer.rotationHalflife = memory.cell(0.1f);
        for (auto* a : {&inertializer.lastRotations, &inertializer.previousRotations, &inertializer.lastRawRotations})
            *a = memory.zeros<Quaternion>(kBones);
        // No capture is requested above; instead every bone starts with a rotation offset and a
        // velocity, so the job has a transition to work on from the first evaluation.
        inertializer.rotationOffsets = memory.array(std::vector<Quaternion>(kBones, engine::angleAxis(5, {0, 1, 0})));
        inertializer.rotationVelocityOffsets = memory.array(std::vector<Vector3>(kBones, Vector3{0.1f, 0, 0}));
        // Two samples of hip position and of frame time, matching the historyCount of 2 below.
        inertializer.hipsPositionHistory = memory.zeros<Vector3>(2);
        inertializer.dtHistory = memory.zeros<float>(2);
        inertializer.historyCount = memory.cell<int32_t>(2);
        inertializer.lastRawHipsPosition = memory.zeros<Vector3>(1);
        inertializer.positionOffset = memory.zeros<Vector3>(1);
        inertializer.positionVelocityOffset = memory.zeros<Vector3>(1);
    }

    void buildFootIK() {
        std::vector<FootIKLegData> legs;
        for (int l = 0; l < 2; ++l) {
            // Thigh, calf, foot and ball are four handles in a row: 12 to 15 for one leg, 18 to 21
            // for the other. The source indices name the same bones, so that a leg reads its own
            // source pose.
            const int first = l == 0 ? 12 : 18; // two leg chains of the rig
            FootIKLegData d{};
            d.thigh = rig.handles[size_t(first)];
            d.calf = rig.handles[size_t(first + 1)];
            d.foot = rig.handles[size_t(first + 2)];
            d.ball = rig.handles[size_t(first + 3)];
            d.kneeAxisThighLocal = {1, 0, 0};
            d.sourceRootIndex = 0;
            d.sourceThighIndex = first;
            d.sourceCalfIndex = first + 1;
            d.sourceFootIndex = first + 2;
            d.sourceHipOffset = {0.1f, 1, 0};
            // Thigh and shin are 0.45 long each, which makes the legLength of 0.9 below; the three
            // values belong together.
            d.sourceKneeOffset = d.sourceAnkleOffset = {0, -0.45f, 0};
            d.sourceBallOffset = {0, -0.05f, 0.1f};
            d.heightScale = d.contactScale = 1;
            d.legLength = 0.9f;
            d.heelDirection = {0, -1, 0};
            legs.push_back(d);
        }
        // Takes the harness's parameters and switches on pelvis assist and heel contact, so that
        // the measured time includes them. The pelvis handle and hasPelvis below go with the
        // first.
        FootIKParams p = footIKParameters();
        p.pelvisAssist = p.heelContact = true;
        footIK.legs = memory.array(legs);
        footIK.floorHeight = memory.cell(0.0f);
        footIK.weight = memory.cell(1.0f);
        // Arrays of size 2 here and below have one entry per leg.
        footIK.legStates = memory.zeros<FootIKLegState>(2);
        footIK.ankleTargets = memory.zeros<Vector3>(2);
        footIK.footTargetRotations = memory.zeros<Quaternion>(2);
        footIK.pelvisOffset = memory.cell(0.0f);
        footIK.pelvis = rig.handles[0];
        footIK.hasPelvis = true;
        footIK.parameters = memory.cell(p);
        // With identity rotations and the root at the origin the offsets simply add up to a
        // straight leg: hip at height 1, knee at 0.55, ankle at 0.1 and ball at 0.05, just above
        // the floor at 0.
        footIK.sourceRotations = memory.array(std::vector<Quaternion>(kBones, Quaternion{0, 0, 0, 1}));
        footIK.sourceRootPosition = memory.cell(Vector3{0, 0, 0});
        footIK.sourcePlacementRotation = {0, 0, 0, 1};
        footIK.ballPositions = memory.zeros<Vector3>(2);
        footIK.solvedBallPositions = memory.zeros<Vector3>(2);
        footIK.ballTargets = memory.zeros<Vector3>(2);
    }

    void buildPoseBlend() {
        poseBlend.propertyHandles = blendShapes.propertyHandles;
        // Picks the first four entries of the handle array shared with the blend shapes. The
        // property targets and modes below have four entries to match.
        poseBlend.propertyIndices = memory.array(std::vector<int32_t>{0, 1, 2, 3});
        poseBlend.extraBoneA = rig.handles[5];
        poseBlend.extraBoneB = rig.handles[11];
        poseBlend.blendExtraBones = poseBlend.blendProperties = true;
        poseBlend.propertyTargets = memory.array(std::vector<float>(4, 0.3f));
        // One target for each of the two extra bones set above.
        poseBlend.extraBoneTargets = memory.array(std::vector<Quaternion>(2, Quaternion{0, 0, 0, 1}));
        poseBlend.bones = memory.array(rig.handles);
        poseBlend.boneTargets = memory.array(std::vector<Quaternion>(kBones, engine::angleAxis(10, {0, 1, 0})));
        poseBlend.rootTarget = memory.cell(Vector3{0, 1, 0});
        poseBlend.streamWeight = memory.cell(1.0f);
        poseBlend.followAmount = memory.cell(true);
        poseBlend.amount = memory.cell(0.5f);
        poseBlend.modeSwitch = memory.cell(false);
        poseBlend.modeWeight = memory.cell(0.0f);
        poseBlend.scaleForMax = memory.cell(0.5f);
        // Three different mode values occur, so a run does not time a single mode only.
        poseBlend.propertyModes = memory.array(std::vector<uint8_t>{0, 2, 1, 0});
    }

    void buildVirtualBones() {
        std::vector<VirtualBoneToCharacterBoneDriver> links;
        for (int i = 0; i < 10; ++i) {
            VirtualBoneToCharacterBoneDriver d{};
            // Links 0, 2, 4, 6 and 8 drive the position as well; the odd ones do not, so one run
            // meets both settings.
            d.drivePosition = i % 2 == 0;
            d.targetPrimaryAxis = d.sourcePrimaryAxis = {0, 0, 1};
            d.targetSecondaryAxis = d.sourceSecondaryAxis = {0, 1, 0};
            d.source = rig.engine.bindTransform("virtual");
            // Ten targets in a row, bones 30 to 39, clear of the eye, look-at and leg bones above.
            d.target = rig.handles[size_t(30 + i)];
            d.weightIndex = i;
            links.push_back(d);
        }
        virtualBones.drivers = memory.array(links);
        virtualBones.targetWorldPositions = memory.zeros<Vector3>(10);
        // Link i has its weight at entry i. Link 0 has none, links 1, 3, 5 and 7 are partial and
        // the rest are full, so one run covers the whole range.
        virtualBones.weights = memory.array(std::vector<float>{0, 0.5f, 1, 0.5f, 1, 0.2f, 1, 0.8f, 1, 1});
    }

    // The rig and the memory come first, so they are constructed before the job records and
    // destroyed after them; the records hold handles and arrays obtained from these two.
    Rig rig;
    Memory memory;
    // The braces matter here and below: a field that no build step sets starts at its default or
    // zero, not at an indeterminate value.
    CharacterAnimationJob character{};
    BlendShapesAnimationJob blendShapes{};
    GazeBlendShapesAnimationJob gaze{};
    LookAtChainJob lookAt{};
    InertializeAnimatorJob inertializer{};
    FootIKAnimationJob footIK{};
    PoseBlendJob poseBlend{};
    VirtualBoneDriverJob virtualBones{};
};

// Pairs a kernel's name with the record it runs on. The pointer is untyped, so nothing checks that
// the two match, and it is not owned: it points into a Scene that must outlive the run.
struct Evaluation {
    const char* job;
    void* record;
};

void runEvaluations(benchmark::State& state, const std::vector<Evaluation>& jobs, Scene& scene) {
    std::vector<engine::Kernel> kernels;
    for (const auto& e : jobs) kernels.push_back(kernel(e.job));
    const AnimationStream stream = scene.rig.engine.stream();
    // Read after the scene is built and the kernels are looked up, so that neither counts as an
    // allocation of the jobs.
    const int64_t before = engine::TrackedAllocations::counts(kPersistentAllocatorLabel).allocations;
    // Only the evaluations are inside the timed loop. Records are not reset between iterations, so
    // what a job writes into its own state carries over to the next one. A non-zero result marks
    // the benchmark as failed under that job's name.
    for (auto _ : state)
        for (size_t i = 0; i < jobs.size(); ++i)
            if (engine::evaluate(kernels[i], jobs[i].record, stream)) state.SkipWithError(jobs[i].job);
    // The difference is divided by the number of iterations: 500 allocations in 1000 iterations
    // show as 0.5.
    state.counters["allocations/iter"] = benchmark::Counter(
        double(engine::TrackedAllocations::counts(kPersistentAllocatorLabel).allocations - before),
        benchmark::Counter::kAvgIterations);
}

// The jobs run in the order listed, on one shared stream, so the time is that of a whole frame.
// The library may call this function several times with growing iteration counts, and each call
// starts from a fresh scene.
void BM_EveryPerFrameJobOnce(benchmark::State& state) {
    Scene scene;
    runEvaluations(state,
                   {{"CharacterAnimationJob", &scene.character},
                    {"BlendShapesAnimationJob", &scene.blendShapes},
                    {"GazeBlendShapesAnimationJob", &scene.gaze},
                    {"LookAtChainJob", &scene.lookAt},
                    {"InertializeAnimatorJob", &scene.inertializer},
                    {"FootIKAnimationJob", &scene.footIK},
                    {"PoseBlendJob", &scene.poseBlend},
                    {"VirtualBoneDriverJob", &scene.virtualBones}},
                   scene);
}
BENCHMARK(BM_EveryPerFrameJobOnce)->Unit(benchmark::kMicrosecond);


// Name serves as the function's suffix and, through #Name, as the kernel's name, so it must spell
// that name exactly; member picks the record. With PoseBlendJob and poseBlend it defines and
// registers BM_PoseBlendJob. The complete scene is built even for a single job, so its record
// starts out as in the combined run.
#define JOBKERNELS_SINGLE(Name, member)                                                                            \
    void BM_##Name(benchmark::State& state) {                                                                      \
        Scene scene;                                                                                               \
        runEvaluations(state, {{#Name, &scene.member}}, scene);                                                    \
    }                                                                                                              \
    BENCHMARK(BM_##Name)->Unit(benchmark::kMicrosecond);

// The same eight pairs as in the combined run, so that a change there can be traced to one job. A
// job added to one list belongs in the other.
JOBKERNELS_SINGLE(CharacterAnimationJob, character)
JOBKERNELS_SINGLE(BlendShapesAnimationJob, blendShapes)
JOBKERNELS_SINGLE(GazeBlendShapesAnimationJob, gaze)
JOBKERNELS_SINGLE(LookAtChainJob, lookAt)
JOBKERNELS_SINGLE(InertializeAnimatorJob, inertializer)
JOBKERNELS_SINGLE(FootIKAnimationJob, footIK)
JOBKERNELS_SINGLE(PoseBlendJob, poseBlend)
JOBKERNELS_SINGLE(VirtualBoneDriverJob, virtualBones)

// One 30-frame batch: the incoming lists are refilled outside the timed region.
void BM_StreamedFramesBatchWithRbf(benchmark::State& state) {
    Memory memory;
    StreamedFramesJob job{};
    const int bones = kBones, points = 64, pointBones = 8;
    job.frameInterval = 1.0f / 30;
    job.playTime = memory.cell(0.0f);
    job.incomingPositions = memory.list<float>();
    job.incomingRotations = memory.list<float>();
    job.transitionRequested = memory.cell(false);
    job.spliceFrame = memory.cell<int32_t>(-1);
    job.frameOffset = memory.cell<int32_t>(0);
    job.startTime = memory.cell(0.0f);
    job.bonesCount = bones;
    job.positionHalflife = job.rotationHalflife = 0.1f;
    job.positionOffset = memory.zeros<Vector3>(1);
    // Rotation offsets start at an angle of 3 for every bone, while the RBF offsets below start at
    // identity.
    job.rotationOffsets = memory.array(std::vector<Quaternion>(size_t(bones), engine::angleAxis(3, {0, 1, 0})));
    job.positionVelocityOffset = memory.zeros<Vector3>(1);
    job.rotationVelocityOffsets = memory.zeros<Vector3>(size_t(bones));
    job.rbfChanged = memory.cell(false);
    job.rbfRotationOffsets = memory.array(std::vector<Quaternion>(size_t(bones), Quaternion{0, 0, 0, 1}));
    job.rbfRotationVelocityOffsets = memory.zeros<Vector3>(size_t(bones));
    // Three values per point bone: 3 * 8 = 24 for a control point.
    job.pointsDimension = memory.cell<int32_t>(3 * pointBones);
    job.pointType = memory.cell(int32_t(CharacterRBFPointType::EncodedPoint));
    job.useRbf = memory.cell(true);
    RBFOptions options{};
    options.kernelType = int32_t(RBFKernelType::Gaussian);
    options.epsilon = 0.5;
    job.rbfOptions = memory.cell(options);
    std::vector<float> controlPoints, weights;
    // 64 points of 24 values make 1536 entries in each list. Sine and cosine give varied values
    // that are the same on every run, within 0.5 for the points and 0.01 for the weights.
    for (int i = 0; i < points * 3 * pointBones; ++i) {
        controlPoints.push_back(std::sin(float(i)) * 0.5f);
        weights.push_back(std::cos(float(i)) * 0.01f);
    }
    job.weights = memory.list(weights);
    job.controlPoints = memory.list(controlPoints);
    std::vector<int32_t> boneList;
    // Bones 0, 7, 14 and so on up to 49, spread over the rig and below its 61 bones.
    for (int b = 0; b < pointBones; ++b) boneList.push_back(b * 7);
    job.pointBones = memory.list(boneList);
    // The previous RBF set is switched off, so its lists can stay empty.
    job.usePreviousRbf = memory.cell(false);
    job.previousRbfOptions = memory.cell(options);
    job.previousWeights = memory.list<float>();
    job.previousControlPoints = memory.list<float>();
    job.previousPointBones = memory.list<int32_t>();
    job.previousPointsDimension = memory.cell<int32_t>(3 * pointBones);
    job.previousPointType = memory.cell(int32_t(CharacterRBFPointType::EncodedPoint));
    job.bakedPositions = memory.list<float>();
    job.bakedRotations = memory.list<float>();
    job.correctedRotations = memory.list<float>();

    // 30 frames of three floats make 90 position values; the rotations below come to 30 * 61 * 4 =
    // 7320.
    const std::vector<float> positions(30 * 3, 0.5f);
    const std::vector<float> rotations = rotationFrames(30, bones);
    const auto k = kernel("StreamedFramesJob");
    engine::JobEngine e;
    const AnimationStream stream = e.stream();
    // Captures by reference and changes the job's own lists. For the baked queues only the length
    // goes back to zero, which does not itself release the storage they have grown to.
    auto refill = [&] {
        assign(job.incomingPositions, positions);
        assign(job.incomingRotations, rotations);
        // The played frames are consumed elsewhere; keep the baked queues short.
        job.bakedPositions.header->length = job.bakedRotations.header->length = job.correctedRotations.header->length = 0;
    };
    // A first fill before the loop, so the incoming lists have already held a full batch when the
    // measuring starts.
    refill();
    for (auto _ : state) {
        // The clock stands still while the lists are copied. Apart from the lists, the job's state
        // is not restored, so play time and offsets go on from one batch to the next.
        state.PauseTiming();
        refill();
        state.ResumeTiming();
        if (engine::evaluate(k, &job, stream)) state.SkipWithError("StreamedFramesJob aborted");
    }
}
BENCHMARK(BM_StreamedFramesBatchWithRbf)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace jobkernels::testing

// Expands to main(), which makes this a program of its own; an argument such as
// --benchmark_filter=PoseBlendJob runs a single benchmark.
BENCHMARK_MAIN();
