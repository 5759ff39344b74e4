#pragma once

// Plays a speech's queued motion in step with its audio: frame i of the
// speech shows i / 30 s after its first audio piece went out, blended between
// neighbouring frames. Past the queued frames the last one holds briefly,
// then the figure returns to the rest pose; an interrupt splices back to rest
// from wherever it was. Times are seconds on the caller's clock. Qt-free; one
// thread at a time.

#include <optional>
#include <string>
#include <vector>

#include "Rig.h"

namespace lumora::scenerunner::rig {

class Player {
public:
    static constexpr double holdSeconds = 0.2;
    static constexpr double returnSeconds = 0.3;

    void start(std::string id, double at);
    void add(const std::vector<float>& body, const std::vector<float>& face);
    void toRest(double at);
    const std::string& speechId() const { return id_; }

    // The pose frame and face weights at time t.
    std::vector<float> frameAt(double t) const;
    std::vector<float> faceAt(double t) const;
    Pose poseAt(double t) const { return solve(frameAt(t), faceAt(t)); }
    // The last four whole frames played before t (a new speech starts from them), and the face.
    std::vector<float> historyAt(double t) const;

private:
    std::vector<float> sample(const std::vector<float>& frames, std::size_t width, double t,
                              const std::vector<float>& rest) const;

    std::string id_;
    double start_ = 0;
    std::vector<float> body_, face_;
    // The splice back to rest: from this frame at that time.
    std::optional<double> restAt_;
    std::vector<float> restFromBody_, restFromFace_;
};

}  // namespace lumora::scenerunner::rig
