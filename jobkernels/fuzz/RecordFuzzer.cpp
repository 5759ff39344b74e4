// Job records come from the renderer: whatever sizes, indices and values they carry, a kernel
// must end in a result or an abort, never in a crash or an access out of bounds.
#include "tests/KernelHarness.h"
#include "jobkernels/BlendShapes.h"
#include "jobkernels/Poses.h"
#include "jobkernels/RBF.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace jobkernels::testing {
namespace {

// Reads the fuzz input as a stream of small integers and floats; past the end it gives zeros.
class Input {
public:
    // Keeps a pointer to the caller's bytes without copying them, so they must outlive the Input.
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Both ends are included and one byte is used: small(-2, 6) has 9 values, so byte 255 gives -2
    // + 255 % 9 = 1. Used-up input gives lo. The span must stay at 255 values or fewer, since 256
    // would wrap to 0 as a uint8_t and divide by zero.
    int32_t small(int32_t lo, int32_t hi) { return lo + int32_t(byte() % uint8_t(hi - lo + 1)); }
    float value() {
        uint32_t bits = 0;
        // The first byte read becomes the highest: 3F 80 00 00 gives 1.0f. Any bit pattern can
        // come out, so NaN and infinities reach the kernels too.
        for (int i = 0; i < 4; ++i) bits = bits << 8 | byte();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    std::vector<float> floats(int32_t count) {
        std::vector<float> out;
        for (int32_t i = 0; i < count; ++i) out.push_back(value());
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct Scene {
    Scene() : rig(4) {
        // p0 to p2 are bound as floats and p3 with type 6. The properties are all added before the
        // first handle is made, as handles are resolved at creation.
        for (int c = 0; c < 4; ++c) rig.engine.addProperty("p" + std::to_string(c), c == 3 ? 6 : kPropertyBindFloat);
        for (int c = 0; c < 4; ++c) properties.push_back(rig.engine.bindProperty("p" + std::to_string(c)));
    }
    Rig rig;
    std::vector<PropertyStreamHandle> properties;
};

std::vector<int32_t> indices(Input& in, int32_t count) {
    std::vector<int32_t> out;
    // With the four properties of Scene, 0 to 3 are in range, while -2, -1 and 4 to 6 are not.
    for (int32_t i = 0; i < count; ++i) out.push_back(in.small(-2, 6));
    return out;
}

void playTrack(Input& in, Scene& scene, Memory& memory) {
    PoseTrackPlaybackJob job{};
    job.normalizedTime = memory.cell(in.value());
    const int32_t bones = in.small(0, 4);
    // Takes the first bones handles, from none to 4, so the rig must hold at least four. The extra
    // bones below come from the rig directly and do not depend on this count.
    job.bones = memory.array(std::vector<TransformStreamHandle>(scene.rig.handles.begin(), scene.rig.handles.begin() + bones));
    job.track = memory.list(in.floats(in.small(0, 120)));
    job.windowSeconds = in.small(-1, 3);
    job.propertyHandles = memory.array(scene.properties);
    job.propertyIndices = memory.array(indices(in, in.small(0, 3)));
    job.extraBoneA = scene.rig.handles[1];
    job.extraBoneB = scene.rig.handles[2];
    job.playProperties = in.byte() & 1;
    job.playExtraBones = in.byte() & 1;
    (void)engine::evaluate(kernel("PoseTrackPlaybackJob"), &job, scene.rig.engine.stream());
}

void playFace(Input& in, Scene& scene, Memory& memory) {
    BlendShapesAnimationJob job{};
    // The counts are drawn apart from the array lengths below, so they can be negative or disagree
    // with them. Fields not set here, such as idleExtraFrames and decay, stay as job{} left them.
    const int32_t c = in.small(-1, 4), e = in.small(-1, 2);
    job.propertyHandles = memory.array(scene.properties);
    job.propertyIndices = memory.array(indices(in, in.small(0, 4)));
    job.frames = memory.list(in.floats(in.small(0, 20)));
    job.pendingFrames = memory.list(in.floats(in.small(0, 20)));
    job.extraFrames = memory.list(in.floats(in.small(0, 6)));
    job.pendingExtraFrames = memory.list(in.floats(in.small(0, 6)));
    job.playedFrames = memory.list<float>();
    job.playedExtraFrames = memory.list<float>();
    job.idleFrames = memory.array(in.floats(in.small(0, 8)));
    job.playing = in.byte() & 1;
    job.frameInterval = in.value();
    job.transitionHalflife = in.value();
    job.channelCount = c;
    job.extraCount = e;
    job.historyFrames = in.small(-1, 5);
    job.interruptRequested = memory.cell(bool(in.byte() & 1));
    job.autoInterrupted = memory.cell(false);
    job.time = memory.cell(in.value());
    for (auto* a : {&job.currentValues, &job.nextValues, &job.transitionOffsets, &job.transitionVelocities})
        *a = memory.zeros<float>(size_t(in.small(0, 4)));
    job.remapEnabled = memory.cell(bool(in.byte() & 1));
    std::vector<BlendShapeRemap> remaps;
    // Braced initialisers are evaluated left to right, so the bytes are used in field order and
    // the same input always builds the same remap.
    for (int32_t i = in.small(0, 3); i > 0; --i)
        remaps.push_back({uint8_t(in.byte() & 1), uint8_t(in.byte() & 1), {}, in.value(), in.value(), in.small(-2, 4),
                          in.small(-3, 5), in.small(-2, 6)});
    job.channelRemaps = memory.array(remaps);
    job.remapCurves = memory.array(in.floats(in.small(0, 6)));
    job.lastFrameTime = in.value();
    job.nextFrameTime = in.value();
    job.initialised = in.byte() & 1;
    (void)engine::evaluate(kernel("BlendShapesAnimationJob"), &job, scene.rig.engine.stream());
}

void correct(Input& in, Memory& memory) {
    ApplyRBFJob job{};
    // The frame length is drawn apart from the number of rotations: 12 may come with an empty
    // array, or 5 with 24 floats, which is no whole number of frames.
    job.rotationFrameLength = in.small(-1, 12);
    job.rotations = memory.array(in.floats(in.small(0, 24)));
    job.pointsDimension = in.small(-1, 8);
    job.rbfOptions.kernelType = in.small(-1, 5);
    job.rbfOptions.epsilon = double(in.value());
    job.rbfOptions.distanceType = in.small(0, 3);
    job.weights = memory.array(in.floats(in.small(0, 16)));
    job.controlPoints = memory.array(in.floats(in.small(0, 16)));
    job.pointBones = memory.array(indices(in, in.small(0, 3)));
    job.pointType = in.small(-1, 3);
    (void)engine::runPlain(kernel("ApplyRBFJob"), &job);
}

void search(Input& in, Memory& memory) {
    BestFrameSearchJob job{};
    // Four independent lengths, so the candidates may be shorter than the query, or empty.
    job.queryFeatures = memory.array(in.floats(in.small(0, 40)));
    job.queryPose = memory.array(in.floats(in.small(0, 48)));
    job.candidateFeatures = memory.array(in.floats(in.small(0, 100)));
    job.candidatePoses = memory.array(in.floats(in.small(0, 120)));
    job.bestFeatureOffset = memory.cell<int32_t>(0);
    job.bestPoseOffset = memory.cell<int32_t>(0);
    (void)engine::runPlain(kernel("BestFrameSearchJob"), &job);
}

} // namespace
} // namespace jobkernels::testing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace jobkernels::testing;
    Input in(data, size);
    Scene scene;
    Memory memory;
    // The first byte picks the job, so 6 picks correct. Empty input reads as 0 and plays a track
    // with each range at its low end. Scene and Memory are made anew per input, so no run depends
    // on an earlier one.
    switch (in.byte() % 4) {
    case 0: playTrack(in, scene, memory); break;
    case 1: playFace(in, scene, memory); break;
    case 2: correct(in, memory); break;
    default: search(in, memory); break;
    }
    return 0;
}
