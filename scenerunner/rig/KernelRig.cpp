/*
 * Plays a figure's body and face through five job kernels that work on plain records of pointers.
 * Incoming motion is converted and queued in the records; each tick sets the clock, keeps the
 * queue fed, runs the kernels in a fixed order over one animation stream and reads the joints and
 * face weights back into a Pose. The records share cells and lists, so they are built together by
 * fill and replaced together when the clock goes back or a kernel aborts. A speech is announced
 * with startSpeech before its first frames are added, and when its motion runs out the figure is
 * eased back to rest.
 */
#include "KernelRig.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <iostream>
#include <set>
#include <stdexcept>

#include "engine/JobEngine.h"
#include "engine/KernelLoader.h"
#include "jobkernels/BlendShapes.h"
#include "jobkernels/BodyPlayback.h"
#include "jobkernels/LookAt.h"
#include "jobkernels/Poses.h"
#include "jobkernels/StreamedFrames.h"

namespace lumora::scenerunner::rig {

namespace jk = jobkernels;
namespace je = jobkernels::engine;

namespace {

constexpr float frameInterval = float(1.0 / frameRate);
constexpr int rotationFloats = 4 * int(jointCount);
constexpr int restBatch = 30;    // rest frames fed at a time: one bake's worth
constexpr int restLowWater = 8;  // fed again when fewer are queued
constexpr int starvedFrames = 6; // fewer queued means the speech's motion has run out
// The order matters: the weights and angle limits of the look-at in fill are listed in this same
// order.
constexpr std::size_t lookBones[] = {chest, neck, head, headTop};

void warn(const std::string& text) { std::cerr << "scenerunner: " << text << "\n"; }

// The kernels' frame is ours mirrored in X.
jk::Vector3 mirrored(const Vec3& v) { return {-v.x, v.y, v.z}; }

// Everything a record points at: fixed blocks, and growable lists whose
// blocks the kernels may replace through the engine's tracked allocator.
class Blocks {
public:
    Blocks() = default;
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;
    ~Blocks() {
        // The data of a list came from the tracked allocator, here or in a kernel, and must go
        // back to it under the label in its header. The fixed blocks are freed by their own
        // pointers.
        for (auto& header : headers_)
            if (header->data != nullptr) je::freeTracked(header->data, header->allocatorLabel);
    }

    // Copies the values into a block owned here, so the returned view is good only while this
    // object lives. An empty vector still gets room for one element, which keeps the pointer
    // non-null. T must be trivially copyable, since its bytes are copied and no destructor runs.
    template <class T>
    jk::NativeArray<T> array(const std::vector<T>& values) {
        auto& block = blocks_.emplace_back(std::make_unique<unsigned char[]>(std::max<std::size_t>(values.size(), 1) * sizeof(T)));
        if (!values.empty()) std::memcpy(block.get(), values.data(), values.size() * sizeof(T));
        return {reinterpret_cast<T*>(block.get()), std::int32_t(values.size()), jk::kPersistentAllocatorLabel};
    }
    template <class T>
    jk::NativeArray<T> cell(T value) {
        auto& block = blocks_.emplace_back(std::make_unique<unsigned char[]>(sizeof(T)));
        std::memcpy(block.get(), &value, sizeof(T));
        return {reinterpret_cast<T*>(block.get()), 1, jk::kPersistentAllocatorLabel};
    }
    // Copies of the returned handle share one header, so two records given the same list see each
    // other's changes, even after its data has moved to a larger block. The header has a heap
    // block of its own, so its address stays put as more lists are made.
    template <class T>
    jk::NativeList<T> list() {
        auto* header = headers_.emplace_back(std::make_unique<jk::ListHeader>()).get();
        *header = jk::ListHeader{nullptr, 0, 0, jk::kPersistentAllocatorLabel, 0};
        return {header};
    }

private:
    std::deque<std::unique_ptr<unsigned char[]>> blocks_;
    std::deque<std::unique_ptr<jk::ListHeader>> headers_;
};

std::int32_t length(const jk::NativeList<float>& list) { return list.header->length; }

// Grows to at least double, so feeding frame by frame stays cheap: with 6 of 6 floats used, adding
// 3 needs 9 and makes room for 12. The old block is freed before the new values are copied, so
// values must not point into the list itself.
void append(jk::NativeList<float>& list, const float* values, std::size_t count) {
    jk::ListHeader* h = list.header;
    const auto needed = std::int64_t(h->length) + std::int64_t(count);
    if (needed > h->capacity) {
        const auto capacity = std::max<std::int64_t>(needed, 2 * std::int64_t(h->capacity));
        // Taken from the tracked allocator under the list's own label, because a kernel may later
        // free or replace this block.
        auto* block = static_cast<float*>(je::allocateTracked(capacity * std::int64_t(sizeof(float)), alignof(float), h->allocatorLabel));
        if (h->length > 0) std::memcpy(block, h->data, std::size_t(h->length) * sizeof(float));
        if (h->data != nullptr) je::freeTracked(h->data, h->allocatorLabel);
        h->data = block;
        h->capacity = std::int32_t(capacity);
    }
    if (count > 0) std::memcpy(static_cast<float*>(h->data) + h->length, values, count * sizeof(float));
    h->length = std::int32_t(needed);
}

void assign(jk::NativeList<float>& list, const std::vector<float>& values) {
    // Only the length is reset; the block is kept and reused if it is large enough.
    list.header->length = 0;
    append(list, values.data(), values.size());
}

// The kernels' order is x, y, z, w, so the 1 comes last, where a Quat of the rig has w first.
jk::Quaternion identity() { return {0, 0, 0, 1}; }

// The rest pose as the kernels take a frame: hips position, then (x, y, z, w) per joint.
struct KernelFrame {
    float hips[3];
    float rotations[rotationFloats];
};

// Moves w from the front of each rotation to the back and changes no signs. The offsets of joints
// other than the hips are dropped, as the bones have theirs from the rest frame. A frame of the
// wrong length or with a non-finite value is replaced whole by the rest frame, so one bad number
// cannot reach the kernels.
KernelFrame kernelFrame(std::span<const float> frame) {
    const bool usable = frame.size() == poseFloats &&
                        std::all_of(frame.begin(), frame.end(), [](float v) { return std::isfinite(v); });
    if (!usable) frame = restFrame();
    KernelFrame out{};
    std::copy_n(frame.begin(), 3, out.hips);
    const float* rotations = frame.data() + 3 * jointCount;
    for (std::size_t j = 0; j < jointCount; ++j) {
        out.rotations[4 * j] = rotations[4 * j + 1];
        out.rotations[4 * j + 1] = rotations[4 * j + 2];
        out.rotations[4 * j + 2] = rotations[4 * j + 3];
        out.rotations[4 * j + 3] = rotations[4 * j];
    }
    return out;
}

}  // namespace

struct KernelRig::State {
    // An exception thrown while loading passes through to open, which turns it into a null result.
    explicit State(const std::string& path)
        : loader(path),
          kernels{loader.initialised("StreamedFramesJob"), loader.initialised("CharacterAnimationJob"),
                  loader.initialised("BlendShapesAnimationJob"), loader.initialised("LookAtChainJob"),
                  loader.initialised("WorldOffsetJob")} {
        const auto& rest = restFrame();
        // Bones are added in joint order, and tick reads them back by joint number, so this order
        // must not change. The face properties below follow the same rule.
        for (std::size_t j = 0; j < jointCount; ++j) {
            const Vec3 offset{rest[3 * j], rest[3 * j + 1], rest[3 * j + 2]};
            engine.addBone("joint" + std::to_string(j), parents()[j], mirrored(offset));
        }
        for (std::size_t j = 0; j < jointCount; ++j) handles.push_back(engine.bindTransform("joint" + std::to_string(j)));
        for (std::size_t c = 0; c < faceFloats; ++c) {
            engine.addProperty("face" + std::to_string(c));
            properties.push_back(engine.bindProperty("face" + std::to_string(c)));
        }
        // A starting place in front of the figure; it has no pull until setLookTarget raises the
        // look weight from 0.
        target = engine.addSceneObject({0, 1.5f, 1});
    }

    // Fresh records: an empty queue at rest, the face neutral.
    void fill() {
        // This frees the blocks behind the old records, so their pointers are dead from here on
        // and each record is reset and filled again below. The look weight and the lift live
        // outside the records and carry on.
        blocks = std::make_unique<Blocks>();
        Blocks& b = *blocks;
        const auto& rest = restFrame();
        const KernelFrame restKernel = kernelFrame(rest);

        // These cells and lists go into more than one record: the play time drives body and face
        // alike, and the baked frames are handed from the streaming job to the character job.
        // Giving a record its own copy would cut that link.
        auto playTime = b.cell(0.0f);
        // Negative means that playback has no start yet; tick sets it once the first frames are
        // queued.
        auto nextFrameTime = b.cell(-1.0f);
        auto framesRead = b.cell<std::int32_t>(0);
        auto bakedPositions = b.list<float>();
        auto bakedRotations = b.list<float>();
        auto correctedRotations = b.list<float>();

        streamed = {};
        streamed.frameInterval = frameInterval;
        streamed.playTime = playTime;
        streamed.incomingPositions = b.list<float>();
        streamed.incomingRotations = b.list<float>();
        streamed.transitionRequested = b.cell(false);
        streamed.spliceFrame = b.cell<std::int32_t>(-1);
        streamed.frameOffset = framesRead;
        streamed.startTime = nextFrameTime;
        streamed.bonesCount = std::int32_t(jointCount);
        streamed.positionHalflife = 0.12f;
        streamed.rotationHalflife = 0.12f;
        streamed.positionOffset = b.cell(jk::Vector3{0, 0, 0});
        streamed.rotationOffsets = b.array(std::vector<jk::Quaternion>(jointCount, identity()));
        streamed.positionVelocityOffset = b.cell(jk::Vector3{0, 0, 0});
        streamed.rotationVelocityOffsets = b.array(std::vector<jk::Vector3>(jointCount, {0, 0, 0}));
        // The RBF correction is switched off and its lists are empty, but its cells and arrays
        // still get real memory to point at.
        streamed.rbfChanged = b.cell(false);
        streamed.rbfRotationOffsets = b.array(std::vector<jk::Quaternion>(jointCount, identity()));
        streamed.rbfRotationVelocityOffsets = b.array(std::vector<jk::Vector3>(jointCount, {0, 0, 0}));
        streamed.pointsDimension = b.cell<std::int32_t>(0);
        streamed.pointType = b.cell<std::int32_t>(0);
        streamed.useRbf = b.cell(false);
        streamed.rbfOptions = b.cell(jk::RBFOptions{});
        streamed.weights = b.list<float>();
        streamed.controlPoints = b.list<float>();
        streamed.pointBones = b.list<std::int32_t>();
        streamed.usePreviousRbf = b.cell(false);
        streamed.previousRbfOptions = b.cell(jk::RBFOptions{});
        streamed.previousWeights = b.list<float>();
        streamed.previousControlPoints = b.list<float>();
        streamed.previousPointBones = b.list<std::int32_t>();
        streamed.previousPointsDimension = b.cell<std::int32_t>(0);
        streamed.previousPointType = b.cell<std::int32_t>(0);
        streamed.bakedPositions = bakedPositions;
        streamed.bakedRotations = bakedRotations;
        streamed.correctedRotations = correctedRotations;

        std::vector<jk::TransformHandleDriver> drivers;
        for (std::size_t j = 0; j < jointCount; ++j) {
            jk::TransformHandleDriver d{};
            d.targetRotation = d.basis = d.sourceRotation = identity();
            d.positionWeights = {1, 1, 1};
            // The same mirrored offset that the bone was added with, so the driver and the
            // skeleton agree on the bone's length.
            d.defaultLocalPosition = mirrored({rest[3 * j], rest[3 * j + 1], rest[3 * j + 2]});
            drivers.push_back(d);
        }
        const std::vector<float> restRotations(restKernel.rotations, restKernel.rotations + rotationFloats);
        character = {};
        character.drivers = b.array(drivers);
        character.targets = b.array(handles);
        character.bakedPositions = bakedPositions;
        character.bakedRotations = bakedRotations;
        character.correctedRotations = correctedRotations;
        character.positionHistory = b.list<float>();
        character.rotationHistory = b.list<float>();
        character.framesRead = framesRead;
        character.nextFrameTime = nextFrameTime;
        character.time = playTime;
        // Both ends of the first blend are the rest pose, with times below zero, as no frame has
        // been read yet.
        character.fromPosition = character.toPosition = {restKernel.hips[0], restKernel.hips[1], restKernel.hips[2]};
        character.fromRotations = b.array(restRotations);
        character.toRotations = b.array(restRotations);
        character.fromTime = character.toTime = -1;
        character.frameInterval = frameInterval;
        character.historyFrames = 4;
        character.blendedRotations = b.array(std::vector<jk::Quaternion>(jointCount, identity()));
        character.blendedRootPosition = b.cell(jk::Vector3{0, 0, 0});

        // Channel c of a face frame drives property c, one to one.
        std::vector<std::int32_t> indices(faceFloats);
        for (std::size_t c = 0; c < faceFloats; ++c) indices[c] = std::int32_t(c);
        blendShapes = {};
        blendShapes.propertyHandles = b.array(properties);
        blendShapes.propertyIndices = b.array(indices);
        blendShapes.frames = b.list<float>();
        blendShapes.pendingFrames = b.list<float>();
        blendShapes.extraFrames = b.list<float>();
        blendShapes.pendingExtraFrames = b.list<float>();
        blendShapes.playedFrames = b.list<float>();
        blendShapes.playedExtraFrames = b.list<float>();
        // There is no idle clip, and further down no remap table: each is a null array of length
        // 0.
        blendShapes.idleFrames = {nullptr, 0, jk::kPersistentAllocatorLabel};
        blendShapes.idleExtraFrames = {nullptr, 0, jk::kPersistentAllocatorLabel};
        blendShapes.playing = true;
        blendShapes.frameInterval = frameInterval;
        blendShapes.transitionHalflife = 0.08f;
        blendShapes.channelCount = std::int32_t(faceFloats);
        blendShapes.extraCount = 0;
        blendShapes.historyFrames = 4;
        blendShapes.interruptRequested = b.cell(false);
        blendShapes.autoInterrupted = b.cell(false);
        blendShapes.time = playTime;
        blendShapes.currentValues = b.array(std::vector<float>(faceFloats, 0));
        blendShapes.nextValues = b.array(std::vector<float>(faceFloats, 0));
        blendShapes.transitionOffsets = b.array(std::vector<float>(faceFloats, 0));
        blendShapes.transitionVelocities = b.array(std::vector<float>(faceFloats, 0));
        blendShapes.remapEnabled = b.cell(false);
        blendShapes.channelRemaps = {nullptr, 0, jk::kPersistentAllocatorLabel};
        blendShapes.remapCurves = {nullptr, 0, jk::kPersistentAllocatorLabel};

        std::vector<jk::TransformStreamHandle> chain;
        for (const auto j : lookBones) chain.push_back(handles[j]);
        lookAt = {};
        lookAt.bones = b.array(chain);
        // Chest and neck take a share, the head the rest; the head's top only rides along.
        lookAt.boneWeights = b.array(std::vector<float>{0.3f, 0.5f, 1.0f, 0.0f});
        // One entry per look bone. The head may turn furthest, and the top of the head has a range
        // of 0 to go with its weight of 0.
        lookAt.minAngles = b.array(std::vector<float>{-15, -25, -40, 0});
        lookAt.maxAngles = b.array(std::vector<float>{15, 25, 40, 0});
        lookAt.target = engine.sceneHandle(target);
        lookAt.aimAxis = {0, 0, 1};
        lookAt.upAxis = {0, 1, 0};
        lookAt.smoothingSpeed = 6;
        lookAt.enabled = b.cell(true);
        // Only a first value: tick writes the weight, and the world offset below, before the
        // kernels run.
        lookAt.weight = b.cell(0.0f);
        lookAt.offsets = b.array(std::vector<jk::Quaternion>(std::size(lookBones), identity()));
        lookAt.initialised = false;

        worldOffset = {};
        worldOffset.bone = handles[hips];
        worldOffset.offset = b.cell(jk::Vector3{0, 0, 0});
        worldOffset.moveSecondBone = false;

        // Starting as resting makes the first tick feed rest frames, so the figure has something
        // to play before a speech arrives.
        resting = true;
        spliceNext = false;
        started = false;
        starvedSince.reset();
    }

    // Counts frames already baked and frames still waiting, at three position floats each: 90
    // baked and 15 waiting floats make 35 frames.
    int queuedBodyFrames() const {
        return (length(streamed.bakedPositions) + length(streamed.incomingPositions)) / 3;
    }

    // Both lists must grow together, since the number of queued frames is worked out from the
    // positions alone.
    void feedBody(const KernelFrame& frame) {
        append(streamed.incomingPositions, frame.hips, 3);
        append(streamed.incomingRotations, frame.rotations, rotationFloats);
    }

    void feedRest(bool splice) {
        const KernelFrame rest = kernelFrame(restFrame());
        for (int i = 0; i < restBatch; ++i) feedBody(rest);
        // The splice asks for a smooth passage from the motion in play; a plain top-up of rest
        // frames needs none.
        if (splice) streamed.transitionRequested.data[0] = true;
    }

    // Declared before the kernels because members are built in this order, and the kernels are
    // taken from the loader. It is also destroyed after them.
    je::KernelLoader loader;
    struct {
        je::Kernel streamed, character, blendShapes, lookAt, worldOffset;
    } kernels;
    jk::StreamedFramesJob streamed{};
    jk::CharacterAnimationJob character{};
    jk::BlendShapesAnimationJob blendShapes{};
    jk::LookAtChainJob lookAt{};
    jk::WorldOffsetJob worldOffset{};
    je::JobEngine engine;
    std::vector<jk::TransformStreamHandle> handles;
    std::vector<jk::PropertyStreamHandle> properties;
    int target = 0;
    // The memory behind all five records; the records themselves hold only views into it.
    std::unique_ptr<Blocks> blocks;
    bool resting = true;
    // Body and face have separate flags, because their frames may arrive in separate calls to add
    // and each has its own splice.
    bool spliceNext = false;
    bool spliceFaceNext = false;
    bool started = false;
    float lookWeight = 0;
    float lift = 0;
    // When the body queue first ran low during a speech; empty while it is well fed.
    std::optional<double> starvedSince;
    // The caller's time at which the records' clock reads 0.
    double origin = 0;
    double lastTick = 0;
    // Warnings already given, so that a fault repeated on each tick is printed once.
    std::set<std::string> reported;
};

std::unique_ptr<KernelRig> KernelRig::open(const std::string& folder) {
    const std::string path = folder + "/libjobkernels.so";
    try {
        auto state = std::make_unique<State>(path);
        state->fill();
        return std::unique_ptr<KernelRig>(new KernelRig(std::move(state)));
    } catch (const std::exception& error) {
        warn("no job kernels (the figure moves by its own kinematics): " + std::string(error.what()));
        return nullptr;
    }
}

KernelRig::KernelRig(std::unique_ptr<State> state) : state_(std::move(state)) {}
KernelRig::~KernelRig() = default;

bool KernelRig::resting() const { return state_->resting; }

// Nothing is cut yet: the old motion plays on until the first frames of the new speech reach add.
void KernelRig::startSpeech() { state_->spliceNext = state_->spliceFaceNext = true; }

// Takes any number of frames at once, body and face independently; an empty vector leaves its side
// as it is.
void KernelRig::add(const std::vector<float>& body, const std::vector<float>& face) {
    State& s = *state_;
    if (!body.empty()) {
        if (s.spliceNext || s.resting) {
            // Rest frames not baked yet give way to the speech.
            s.streamed.incomingPositions.header->length = 0;
            s.streamed.incomingRotations.header->length = 0;
            // The kernel joins the new frames to the current motion. Later chunks of the same
            // speech skip this branch and simply queue up behind.
            s.streamed.transitionRequested.data[0] = true;
            s.resting = false;
        }
        s.spliceNext = false;
        s.starvedSince.reset();
        // Whole frames only: floats left over at the end are dropped, not kept for the next call.
        for (std::size_t at = 0; at + poseFloats <= body.size(); at += poseFloats)
            s.feedBody(kernelFrame(std::span<const float>(body).subspan(at, poseFloats)));
    }
    if (!face.empty()) {
        // Cut down to whole frames, as a partial one would shift each channel that follows it.
        // Non-finite weights become 0.
        std::vector<float> weights(face.size() - face.size() % faceFloats);
        std::transform(face.begin(), face.begin() + std::ptrdiff_t(weights.size()), weights.begin(),
                       [](float v) { return std::isfinite(v) ? v : 0.0f; });
        // A reference into the record's own cell, so clearing it below also clears it for the
        // kernel.
        bool& interrupted = s.blendShapes.autoInterrupted.data[0];
        if (s.spliceFaceNext || interrupted) {
            // A new speech, or the face fell back to its idle clip: splice in.
            assign(s.blendShapes.pendingFrames, weights);
            s.blendShapes.interruptRequested.data[0] = true;
            interrupted = false;
        } else {
            append(s.blendShapes.pendingFrames, weights.data(), weights.size());
        }
        s.spliceFaceNext = false;
    }
}

// Frames still waiting are dropped, and one batch of rest frames is spliced in for body and face.
// After that, tick tops up the body while resting is set. The interruption flag is cleared because
// this call has dealt with the face.
void KernelRig::toRest() {
    State& s = *state_;
    s.streamed.incomingPositions.header->length = 0;
    s.streamed.incomingRotations.header->length = 0;
    s.feedRest(true);
    s.resting = true;
    s.spliceNext = false;
    s.starvedSince.reset();
    assign(s.blendShapes.pendingFrames, std::vector<float>(std::size_t(restBatch) * faceFloats, 0.0f));
    s.blendShapes.interruptRequested.data[0] = true;
    s.blendShapes.autoInterrupted.data[0] = false;
}

void KernelRig::setLookTarget(std::optional<Vec3> target) {
    State& s = *state_;
    // A missing or non-finite target only sets the weight to 0; the target object stays at its
    // last good place.
    if (target && std::isfinite(target->x) && std::isfinite(target->y) && std::isfinite(target->z)) {
        s.engine.setSceneObjectPosition(s.target, mirrored(*target));
        s.lookWeight = 1;
    } else {
        s.lookWeight = 0;
    }
}

// Held to half a metre either way: 0.8 becomes 0.5, and a non-finite lift becomes 0.
void KernelRig::setLift(float metres) { state_->lift = std::isfinite(metres) ? std::clamp(metres, -0.5f, 0.5f) : 0.0f; }

// Queued speech is lost with the old records. fill also clears started, so the next pass through
// that check in tick sets the clock again.
void KernelRig::refill(double t) {
    state_->fill();
    state_->origin = t;
}

// The order inside matters: the clock is settled first, then the queue is fed, then the inputs are
// written, and only then do the kernels run.
Pose KernelRig::tick(double t) {
    State& s = *state_;
    if (s.started && t < s.origin) {
        // Before the records' clock began: the kernels would hold still for good.
        if (s.reported.insert("clock").second) warn("the rig's clock went back: the figure starts again from rest");
        refill(t);
    }
    if (!s.started) {
        s.started = true;
        s.origin = t;
        s.lastTick = t;
    }
    // Subtracted in double before narrowing: a float near 1000000 moves in steps of 0.0625 s, too
    // coarse for playback, while time since the origin starts small.
    const float now = float(t - s.origin);
    if (s.resting) {
        // With 7 frames queued, a batch of 30 brings the queue to 37, so resting does not run dry
        // between ticks.
        if (s.queuedBodyFrames() < restLowWater) s.feedRest(false);
    } else if (s.queuedBodyFrames() < starvedFrames && !s.streamed.transitionRequested.data[0]) {
        // The first low tick only notes the time. Frames that arrive within holdSeconds reset it
        // in add, so a short gap in delivery does not send the figure to rest.
        if (!s.starvedSince) s.starvedSince = t;
        if (t - *s.starvedSince >= holdSeconds) toRest();
    }
    // Holds only before the first bake: no start time is set, frames are waiting and none are
    // baked.
    if (s.character.nextFrameTime.data[0] < 0 && s.queuedBodyFrames() > 0 && length(s.streamed.bakedPositions) == 0)
        s.character.nextFrameTime.data[0] = now;  // the first frames play from now
    s.streamed.playTime.data[0] = now;
    s.lookAt.weight.data[0] = s.lookWeight;
    s.worldOffset.offset.data[0] = {0, s.lift, 0};
    // A clock that steps back counts as 0, and a stall of 2 s counts as 0.25, so smoothing does
    // not leap after a pause.
    s.engine.setDeltaTime(float(std::clamp(t - s.lastTick, 0.0, 0.25)));
    s.lastTick = t;

    // An abort comes back as a value that the loop below can test.
    const je::Execution returning{je::AbortMode::Return};
    const auto stream = s.engine.stream();
    std::optional<je::AbortRecord> abort;
    // Each job builds on the ones before it: frames are baked, the body is posed from them, the
    // gaze turns the posed bones, and the lift comes last. The records are passed as void
    // pointers, so the compiler cannot catch a kernel paired with the wrong record.
    const std::pair<const je::Kernel*, void*> jobs[] = {
        {&s.kernels.streamed, &s.streamed},       {&s.kernels.character, &s.character},
        {&s.kernels.blendShapes, &s.blendShapes}, {&s.kernels.lookAt, &s.lookAt},
        {&s.kernels.worldOffset, &s.worldOffset},
    };
    for (const auto& [kernel, record] : jobs) {
        abort = je::evaluate(*kernel, record, stream, returning);
        // The jobs after an aborted one would work on unfinished data, so they are skipped for
        // this tick.
        if (abort) break;
    }
    // The abort is counted each time but printed once per distinct text. The new records take
    // effect on the next tick; the pose below is still read from the engine as the jobs left it.
    if (abort) {
        ++aborts_;
        const std::string text = abort->kind + ": " + abort->message;
        if (s.reported.insert(text).second) warn("job aborted (" + text + "): the figure starts again from rest");
        refill(t);
    }

    Pose pose;
    for (std::size_t j = 0; j < jointCount; ++j) {
        const jk::Vector3 p = s.engine.worldPosition(int(j));
        pose.joints[j] = {-p.x, p.y, p.z};
        // One non-finite joint gives up the whole pose for the one solve makes from empty input,
        // so a half-read figure is not returned.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return solve({}, {});
        // Mirrored in x as the positions are: the axis's y and z change sign.
        const jk::Quaternion q = s.engine.worldRotation(int(j));
        const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
        if (!(length > 1e-8f) || !std::isfinite(length)) return solve({}, {});
        pose.rotations[j] = {q.w / length, q.x / length, -q.y / length, -q.z / length};
    }
    // The head's forward axis, +Z, turned into the world and mirrored back in X. If it is not
    // finite, the pose keeps its default facing.
    const jk::Vector3 facing = jk::rotate(s.engine.worldRotation(int(head)), {0, 0, 1});
    if (std::isfinite(facing.x) && std::isfinite(facing.y) && std::isfinite(facing.z)) pose.facing = {-facing.x, facing.y, facing.z};
    for (std::size_t c = 0; c < faceFloats; ++c) {
        // The engine's face values run to 100: 45 becomes 0.45, and 120 is held to 1.
        const float v = s.engine.property(int(c)).value / 100.0f;
        pose.face[c] = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    }
    return pose;
}

}  // namespace lumora::scenerunner::rig
