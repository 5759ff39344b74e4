/*
 * Turns time into blinks, glances, breaths and sway. Start times for the first three are drawn
 * ahead from one random generator into sorted lists. at() steps the clock forward, fills the lists
 * past it, drops old entries and works out lids, gaze and breath from the entries around that
 * moment; the sway is two sines with random phases. quietFor() reads the same lists at the time
 * at() last reached, while applyBody() needs no object and lays a state's breath and shift onto a
 * pose.
 */
#include "IdleLife.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "Channel.h"
#include "Turn.h"
#include "scenerunner/rig/Names.h"

namespace lumora::scenerunner::animation {

namespace {

constexpr double blinkSeconds = 0.15;  // closing 60 ms, closed 20 ms, opening 70 ms
constexpr double doubleBlinkChance = 0.15;
constexpr double doubleBlinkGap = 0.25;
constexpr double saccadeSeconds = 0.04;
// What is kept behind the latest time asked for.
constexpr double keptSeconds = 10;

double smoothstep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// Half shut at 0.03 s on the way down and again at 0.115 s on the way up. Blinks scheduled but not
// begun give a negative time and so 0.
double lid(double sinceStart) {
    if (sinceStart < 0 || sinceStart >= blinkSeconds) return 0;
    if (sinceStart < 0.06) return smoothstep(sinceStart / 0.06);
    if (sinceStart < 0.08) return 1;
    return 1 - smoothstep((sinceStart - 0.08) / 0.07);
}

// Keeps the entries still needed: those after `before`, and the last one at or before it.
template <class T, class Start>
void prune(std::vector<T>& entries, double before, Start start) {
    // The list must be sorted by start. With starts 1, 4, 9 and before = 5, only 1 goes, as 4 is
    // still in force. An empty list stays as it is, and a filled one never becomes empty.
    std::size_t keep = 0;
    while (keep + 1 < entries.size() && start(entries[keep + 1]) <= before) ++keep;
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(keep));
}

}  // namespace

// The order of the draws is part of what a seed means: moving or adding one changes the life that
// follows from it.
IdleLife::IdleLife(std::uint32_t seed) : random_(seed) {
    std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
    shiftPhase_[0] = phase(random_);
    shiftPhase_[1] = phase(random_);
    nextBlink_ = std::uniform_real_distribution<double>(0.5, 3)(random_);
    // A look straight ahead from time 0, and a breath below, so at() finds an entry in both lists
    // from the first call.
    saccades_.push_back({0, 0, 0});
    nextSaccade_ = std::uniform_real_distribution<double>(0.8, 3)(random_);
    breaths_.push_back(0);
    nextBreath_ = std::uniform_real_distribution<double>(3.6, 4.8)(random_);
}

const std::array<bool, rig::faceFloats>& IdleLife::written() {
    static const auto mask = [] {
        std::array<bool, rig::faceFloats> result{};
        for (const char* name :
             {"eyeBlinkLeft", "eyeBlinkRight", "eyeLookInLeft", "eyeLookOutLeft", "eyeLookUpLeft", "eyeLookDownLeft",
              "eyeLookInRight", "eyeLookOutRight", "eyeLookUpRight", "eyeLookDownRight", "eyeWideLeft", "eyeWideRight"})
            result[channel(name)] = true;
        return result;
    }();
    return mask;
}

void IdleLife::scheduleUntil(double seconds) {
    std::uniform_real_distribution<double> unit(0, 1);
    while (nextBlink_ <= seconds + 1) {
        blinks_.push_back(nextBlink_);
        if (unit(random_) < doubleBlinkChance) blinks_.push_back(nextBlink_ + doubleBlinkGap);
        nextBlink_ += 2 + 4 * unit(random_);
    }
    while (nextSaccade_ <= seconds + 1) {
        // Half of them come back to the viewer.
        if (unit(random_) < 0.5) saccades_.push_back({nextSaccade_, 0, 0});
        else
            saccades_.push_back(
                {nextSaccade_, static_cast<float>(0.6 * unit(random_) - 0.3), static_cast<float>(0.3 * unit(random_) - 0.15)});
        nextSaccade_ += 0.8 + 2.2 * unit(random_);
    }
    // Five seconds ahead because a breath lasts up to 4.8 s: the end of the one under way is then
    // in the list.
    while (nextBreath_ <= seconds + 5) {
        breaths_.push_back(nextBreath_);
        nextBreath_ += 3.6 + 1.2 * unit(random_);
    }
}

IdleLife::State IdleLife::at(double seconds) {
    // Negated so that NaN also falls back to the latest time.
    if (!(seconds > latest_)) seconds = latest_;
    latest_ = seconds;
    scheduleUntil(seconds);
    const double kept = seconds - keptSeconds;
    prune(blinks_, kept, [](double s) { return s; });
    prune(saccades_, kept, [](const Saccade& s) { return s.start; });
    prune(breaths_, kept, [](double s) { return s; });

    State state;
    double closed = 0;
    for (const double start : blinks_) closed = std::max(closed, lid(seconds - start));
    state.face[channel("eyeBlinkLeft")] = static_cast<float>(closed);
    state.face[channel("eyeBlinkRight")] = static_cast<float>(closed);

    // The latest saccade begun, from where the one before it left the eyes.
    std::size_t now = 0;
    while (now + 1 < saccades_.size() && saccades_[now + 1].start <= seconds) ++now;
    const Saccade& to = saccades_[now];
    // The first saccade has none before it and starts from itself. Later ones are at least 0.8 s
    // apart, so the 0.04 s move before has ended and its target is where the eyes were.
    const Saccade& from = now > 0 ? saccades_[now - 1] : to;
    const auto moved = static_cast<float>(smoothstep((seconds - to.start) / saccadeSeconds));
    const float keep = attentive_ ? 0.3f : 1.0f;
    state.gazeX = keep * (from.x + moved * (to.x - from.x));
    state.gazeY = keep * (from.y + moved * (to.y - from.y));
    const float sideways = std::min(std::abs(state.gazeX) / 0.3f, 1.0f) * 0.6f;
    const float vertical = std::min(std::abs(state.gazeY) / 0.15f, 1.0f) * 0.4f;
    // Toward the figure's left is outward for the left eye, inward for the right.
    state.face[channel(state.gazeX >= 0 ? "eyeLookOutLeft" : "eyeLookInLeft")] = sideways;
    state.face[channel(state.gazeX >= 0 ? "eyeLookInRight" : "eyeLookOutRight")] = sideways;
    state.face[channel(state.gazeY >= 0 ? "eyeLookUpLeft" : "eyeLookDownLeft")] = vertical;
    state.face[channel(state.gazeY >= 0 ? "eyeLookUpRight" : "eyeLookDownRight")] = vertical;
    if (attentive_) {
        state.face[channel("eyeWideLeft")] = 0.15f;
        state.face[channel("eyeWideRight")] = 0.15f;
    }

    // Breathing in takes 40 % of a breath, out the rest.
    std::size_t breath = 0;
    while (breath + 1 < breaths_.size() && breaths_[breath + 1] <= seconds) ++breath;
    const double end = breath + 1 < breaths_.size() ? breaths_[breath + 1] : nextBreath_;
    const double phase = std::clamp((seconds - breaths_[breath]) / (end - breaths_[breath]), 0.0, 1.0);
    // Both halves give 1 at phase 0.4 and the second ends at 0, so one breath runs into the next
    // without a jump.
    state.breath = static_cast<float>(phase < 0.4 ? smoothstep(phase / 0.4) : 1 - smoothstep((phase - 0.4) / 0.6));

    // The weights add up to 1, which keeps the sum in range, and periods of 11 and 17 s come round
    // together only every 187 s.
    state.shift = static_cast<float>(std::clamp(0.6 * std::sin(2 * std::numbers::pi * seconds / 11 + shiftPhase_[0]) +
                                                    0.4 * std::sin(2 * std::numbers::pi * seconds / 17 + shiftPhase_[1]),
                                                -1.0, 1.0));
    return state;
}

// Seconds until the lids or eyes next move, counted from the last at(); 0 in the middle of a blink
// or saccade. Breath and sway go on all the time and are not counted.
double IdleLife::quietFor() const {
    const double t = latest_;
    double next = std::min(nextBlink_, nextSaccade_) - t;
    for (const double start : blinks_) {
        if (start <= t && t < start + blinkSeconds) return 0;
        if (start > t) next = std::min(next, start - t);
    }
    for (const Saccade& saccade : saccades_) {
        if (saccade.start <= t && t < saccade.start + saccadeSeconds) return 0;
        if (saccade.start > t) next = std::min(next, saccade.start - t);
    }
    return std::max(next, 0.0);
}

// The hip move is added to what the frame holds, so each call needs a fresh pose or the offsets
// pile up. A frame of the wrong size is left alone.
void IdleLife::applyBody(std::span<float> frame, const State& state) {
    if (frame.size() != rig::poseFloats) return;
    const float breath = std::isfinite(state.breath) ? std::clamp(state.breath, 0.0f, 1.0f) : 0.0f;
    const float shift = std::isfinite(state.shift) ? std::clamp(state.shift, -1.0f, 1.0f) : 0.0f;
    // The chest lifts and the shoulders rise as the breath comes in; the
    // head stays level and the arms hang as they did, as a person's do.
    turn(frame, rig::chest, about(1, 0, 0, -1.5 * breath));
    turn(frame, *rig::jointNamed("spine3"), about(1, 0, 0, -0.8 * breath));
    // Undoes the chest's 1.5 and spine3's 0.8 degrees; the upper arms below do the same, and also
    // take back their shoulder's 2.
    turn(frame, *rig::jointNamed("neck"), about(1, 0, 0, 2.3 * breath));
    turn(frame, *rig::jointNamed("leftShoulder"), about(0, 0, 1, 2.0 * breath));
    turn(frame, *rig::jointNamed("rightShoulder"), about(0, 0, 1, -2.0 * breath));
    for (const auto& [arm, side] : {std::pair{"leftUpperArm", 1.0}, std::pair{"rightUpperArm", -1.0}}) {
        turn(frame, *rig::jointNamed(arm), about(1, 0, 0, 2.3 * breath));
        turn(frame, *rig::jointNamed(arm), about(0, 0, 1, -side * 2.0 * breath));
    }
    // The weight on one foot: the hips move over it and tilt, the spine
    // turns back so the head stays level, the legs lean so the feet stay put.
    constexpr float hipsMove = 0.015f;  // metres
    // About 0.97 degrees. At full shift the legs turn 2.47 the other way: 1.5 against the tilt of
    // the hips and the rest for the sideways move.
    const double legLean = std::atan2(hipsMove, 0.89) * 180 / std::numbers::pi;
    frame[0] += hipsMove * shift;
    turn(frame, rig::hips, about(0, 0, 1, 1.5 * shift));
    turn(frame, *rig::jointNamed("spine1"), about(0, 0, 1, -1.5 * shift));
    for (const char* leg : {"leftUpperLeg", "rightUpperLeg"})
        turn(frame, *rig::jointNamed(leg), about(0, 0, 1, -(1.5 + legLean) * shift));
}

}  // namespace lumora::scenerunner::animation
