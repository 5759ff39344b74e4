#pragma once

// The figure alive at rest: blinks at 2–6 s random intervals (both lids,
// about 150 ms, now and then twice), small eye saccades that mostly come back
// to the viewer, slow breathing in the chest and shoulders and a slow shift
// of weight from foot to foot. All of it is a function of time and a seed, so
// the same seed gives the same life; the eyes are written through the face
// channels (never the mouth) and the body through the pose frame's local
// rotations. Qt-free; one thread at a time.

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "LipSync.h"

namespace lumora::scenerunner::animation {

class IdleLife {
public:
    struct State {
        Face face{};       // the lids and where the eyes look
        float breath = 0;  // 0 breathed out … 1 breathed in
        float shift = 0;   // weight toward the figure's left foot (+1) or right (−1)
        float gazeX = 0;   // eyes toward the figure's left (+) or right (−), about ±0.3
        float gazeY = 0;   // eyes up (+) or down (−)
    };

    explicit IdleLife(std::uint32_t seed);

    // The state at this time (seconds on any clock that only moves on); an
    // earlier time than one asked before gives the state at the latest.
    State at(double seconds);
    // Listening: the eyes a little wider and kept on the viewer.
    void setAttentive(bool attentive) { attentive_ = attentive; }
    // Which channels the eyes write.
    static const std::array<bool, rig::faceFloats>& written();
    // Breath and weight shift onto a pose frame's local rotations (the spine,
    // chest, shoulders and hips), each a few degrees at most.
    static void applyBody(std::span<float> poseFrame, const State& state);

private:
    void scheduleUntil(double seconds);

    std::mt19937 random_;
    bool attentive_ = false;
    double latest_ = 0;
    // Blinks by start time; the next one still to come.
    std::vector<double> blinks_;
    double nextBlink_ = 0;
    // Saccades: where the eyes jumped and when.
    struct Saccade {
        double start;
        float x, y;
    };
    std::vector<Saccade> saccades_;
    double nextSaccade_ = 0;
    // Breaths: the start of each, and of the next.
    std::vector<double> breaths_;
    double nextBreath_ = 0;
    double shiftPhase_[2]{};
};

}  // namespace lumora::scenerunner::animation
