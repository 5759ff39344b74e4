/*
 * Samples queued body and face frames at any clock time, both through one routine, `sample`, told
 * apart by frame width. Reading changes no state, so times may be asked for repeatedly or out of
 * order. `toRest` samples the shown figure before it empties the queues, and the way back then
 * blends from that sample.
 */
#include "Player.h"

#include <algorithm>
#include <cmath>

namespace lumora::scenerunner::rig {

namespace {

const std::vector<float>& restFace() {
    static const std::vector<float> face(faceFloats, 0.0f);
    return face;
}

std::vector<float> blendWeights(const std::vector<float>& a, const std::vector<float>& b, float t) {
    std::vector<float> out(a.size());
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) out[i] = a[i] + (b[i] - a[i]) * t;
    return out;
}

// Body frames hold quaternions and need the sign check and renormalising of `blendFrames`; face
// weights mix linearly.
std::vector<float> blend(const std::vector<float>& a, const std::vector<float>& b, std::size_t width, float t) {
    return width == poseFloats ? blendFrames(a, b, t) : blendWeights(a, b, t);
}

}  // namespace

void Player::start(std::string id, double at) {
    // A speech starts from wherever the figure is.
    restFromBody_ = frameAt(at);
    restFromFace_ = faceAt(at);
    id_ = std::move(id);
    start_ = at;
    body_.clear();
    face_.clear();
    restAt_.reset();
}

void Player::add(const std::vector<float>& body, const std::vector<float>& face) {
    body_.insert(body_.end(), body.begin(), body.end());
    face_.insert(face_.end(), face.begin(), face.end());
}

void Player::toRest(double at) {
    // Both samples must come before `restAt_` is set and the queues are cleared, since they read
    // them. A second call midway through a return starts a new one from the half-returned pose.
    restFromBody_ = frameAt(at);
    restFromFace_ = faceAt(at);
    restAt_ = at;
    id_.clear();
    body_.clear();
    face_.clear();
}

std::vector<float> Player::sample(const std::vector<float>& frames, std::size_t width, double t,
                                  const std::vector<float>& rest) const {
    const std::vector<float>& from = width == poseFloats ? restFromBody_ : restFromFace_;
    // Before the first `start` or `toRest` the stored frame is empty, so the rest frame stands in.
    const std::vector<float>& origin = from.size() == width ? from : rest;
    if (restAt_ || frames.empty()) {
        // Returning to rest (or never left it).
        const double since = restAt_ ? t - *restAt_ : returnSeconds;
        // With `restAt_` at 10.0, t = 10.15 gives weight 0.5; without it the weight is 1, plain
        // rest.
        return blend(origin, rest, width, static_cast<float>(std::clamp(since / returnSeconds, 0.0, 1.0)));
    }
    const std::size_t count = frames.size() / width;
    const double position = std::max(0.0, (t - start_) * frameRate);
    const auto frame = [&](std::size_t i) {
        return std::vector<float>(frames.begin() + static_cast<std::ptrdiff_t>(i * width),
                                  frames.begin() + static_cast<std::ptrdiff_t>((i + 1) * width));
    };
    const double last = static_cast<double>(count - 1);
    if (position <= last) {
        // At 0.05 s into the speech the position is 1.5: halfway between frames 1 and 2.
        const auto index = static_cast<std::size_t>(std::floor(position));
        const float fraction = static_cast<float>(position - static_cast<double>(index));
        if (index + 1 >= count) return frame(index);
        return blend(frame(index), frame(index + 1), width, fraction);
    }
    // Past the queued frames: hold, then back to rest.
    const double over = (position - last) / frameRate - holdSeconds;
    // During the hold `over` is negative and clamps to 0, keeping the last frame. At 0.35 s past
    // it the weight is 0.5.
    return blend(frame(count - 1), rest, width, static_cast<float>(std::clamp(over / returnSeconds, 0.0, 1.0)));
}

std::vector<float> Player::frameAt(double t) const {
    return sample(body_, poseFloats, t, restFrame());
}

std::vector<float> Player::faceAt(double t) const {
    return sample(face_, faceFloats, t, restFace());
}

std::vector<float> Player::historyAt(double t) const {
    std::vector<float> frames;
    // Oldest first, 1/30 s apart, ending at t itself.
    for (int k = 3; k >= 0; --k) {
        const auto frame = frameAt(t - k / frameRate);
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    return frames;
}

}  // namespace lumora::scenerunner::rig
