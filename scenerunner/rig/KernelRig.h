#pragma once

// The rig on the job kernels: the 61 joints as bones of a `JobEngine`, the
// face as 52 float properties, and per tick five jobs evaluated in order —
// streamed frames bake the queued body motion (spliced along a spring),
// character animation plays it against the clock, blend shapes play the face,
// the look-at chain turns chest, neck and head toward a target, and a world
// offset lifts the hips. The kernels come from libjobkernels.so in the
// renderer's folder; without it `open` gives none and the caller keeps its own
// forward kinematics. Times are seconds on the caller's clock; Qt-free; one
// thread at a time.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Rig.h"

namespace lumora::scenerunner::rig {

class KernelRig {
public:
    // After this long without new body frames a speech returns to rest.
    static constexpr double holdSeconds = 0.2;

    // None (one warning) when the kernels cannot be loaded from `folder`.
    static std::unique_ptr<KernelRig> open(const std::string& folder);
    ~KernelRig();
    KernelRig(const KernelRig&) = delete;
    KernelRig& operator=(const KernelRig&) = delete;

    // The frames added next begin a speech: they splice in from the pose shown.
    void startSpeech();
    // Pose frames of 427 floats (positions, then (w, x, y, z) rotations) and
    // face frames of 52 weights, in order. A frame with a non-finite value
    // plays as the rest pose.
    void add(const std::vector<float>& body, const std::vector<float>& face);
    // Splice back to the rest pose from wherever the figure is.
    void toRest();
    // A point the chest, neck and head turn toward (figure coordinates), or none.
    void setLookTarget(std::optional<Vec3> target);
    // The hips' lift above the played motion, in metres.
    void setLift(float metres);

    // Runs the five jobs at time t and reads the figure back.
    Pose tick(double t);

    // Kernel aborts seen (each logged once by its text; the records refilled).
    int aborts() const { return aborts_; }
    // Whether the figure is fed rest frames (no speech playing).
    bool resting() const;

private:
    struct State;
    explicit KernelRig(std::unique_ptr<State> state);
    void refill(double t);

    std::unique_ptr<State> state_;
    int aborts_ = 0;
};

}  // namespace lumora::scenerunner::rig
