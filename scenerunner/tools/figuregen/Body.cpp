// The body: neck, hands and ears in skin, the jumper over torso and arms,
// trousers over hips and legs, shoes, and the hair in one of its styles.
#include <vector>

#include "Figure.h"

namespace lumora::scenerunner::figuregen {

namespace {

const Skeleton& bones() { return Skeleton::rest(); }
// The index is cast to an unsigned type, so j has to be a real joint index; a negative one would
// become a huge subscript.
Vec3 at(int j) { return bones().at[static_cast<std::size_t>(j)]; }

// Returns a reference into model.primitives, which a later call may invalidate if growth moves the
// elements. Callers therefore finish one primitive's geometry before they ask for the next.
model::Primitive& primitive(model::Model& model, std::uint32_t rgb, bool outlined = true) {
    model.primitives.emplace_back();
    model::Primitive& p = model.primitives.back();
    p.material = material(rgb, outlined);
    p.skin = 0;
    return p;
}

// The joints of one side: its clavicle first, then its arm and hand.
int sideJoint(int leftJoint, float side) { return side > 0 ? leftJoint : leftJoint + (joint("rightShoulder") - joint("leftShoulder")); }
// The offset is measured between the legs themselves, so the two legs need not be spaced in the
// joint list as the arms are. Both helpers need the right chain to list its joints in the same
// order as the left.
int legJoint(int leftJoint, float side) { return side > 0 ? leftJoint : leftJoint + (joint("rightUpperLeg") - joint("leftUpperLeg")); }

void torso(model::Model& model, const Look& look) {
    const float w = look.bodyWidth;
    std::vector<int> spine = {joint("hips"), joint("spine"), joint("spine1"), joint("spine2"), joint("spine3"),
                              joint("chest"), joint("neck"), joint("leftShoulder"), joint("rightShoulder")};
    {
        Surface s(primitive(model, look.top), spine);
        // Rings up the spine: height, half width, half depth.
        const std::vector<std::array<float, 3>> rings = {{0.99f, 0.136f, 0.110f}, {1.06f, 0.125f, 0.106f},
                                                         {1.16f, 0.122f, 0.104f}, {1.26f, 0.128f, 0.104f},
                                                         {1.33f, 0.128f, 0.096f}, {1.38f, 0.110f, 0.080f},
                                                         {1.41f, 0.070f, 0.055f}};
        std::vector<Vec3> path;
        std::vector<float> radius;
        for (const auto& r : rings) {
            path.push_back({0, r[0], 0});
            // The half depth serves as the radius and the tube call widens it along X. With
            // bodyWidth at 1, the lowest ring is 0.110 deep and 0.110 * 1.28 = 0.141 wide, both as
            // half sizes.
            radius.push_back(r[2]);
        }
        // The ring's width over its depth, kept for the whole loft: shape by radius.
        s.tube(path, radius, 20, {1, 0, 0}, 1.28f * w);
    }
    {
        // A collar in the trim colour where the neck leaves the jumper.
        const std::vector<Vec3> path = {{0, 1.395f, -0.002f}, {0, 1.425f, -0.002f}};
        const std::vector<float> radius = {0.060f, 0.056f};
        Surface(primitive(model, look.trim), {joint("chest"), joint("neck")}).tube(path, radius, 16);
    }
    {
        Surface s(primitive(model, look.bottom),
                  {joint("hips"), joint("spine"), joint("leftUpperLeg"), joint("rightUpperLeg")});
        // The trousers run up to 1.03 while the jumper starts at 0.99, so they overlap by 0.04.
        // The jumper's first radius, 0.110, is larger than the 0.099 here at 1.0, which keeps the
        // waistband inside it.
        const std::vector<Vec3> path = {{0, 0.86f, 0}, {0, 0.93f, 0}, {0, 1.0f, 0}, {0, 1.03f, 0}};
        const std::vector<float> radius = {0.096f, 0.104f, 0.099f, 0.090f};
        s.tube(path, radius, 20, {1, 0, 0}, 1.30f * w);
    }
}

void arms(model::Model& model, const Look& look) {
    for (const float side : {1.0f, -1.0f}) {
        const int shoulder = sideJoint(joint("leftShoulder"), side);
        // The arm's joints are reached by counting on from the clavicle, so they must stay
        // consecutive in the rig: clavicle, upper arm, lower arm, hand.
        const int upper = shoulder + 1, lower = shoulder + 2, hand = shoulder + 3;
        const Vec3 sh = at(upper), el = at(lower), wr = at(hand);
        {
            Surface s(primitive(model, look.top), {shoulder, upper, lower, hand, joint("chest")});
            // The sleeve starts at 80% of the shoulder's x, which buries its open end in the
            // torso, and stops 0.05 above the wrist. Offsets along the forearm are plain Y offsets
            // here and in hands(), which only works while the rest pose has the arms hanging down.
            const std::vector<Vec3> path = {{sh.x * 0.8f, sh.y + 0.005f, 0}, sh, sh + (el - sh) * 0.5f, el,
                                            el + (wr - el) * 0.55f, wr + Vec3{0, 0.05f, 0}};
            const std::vector<float> radius = {0.050f, 0.048f, 0.045f, 0.041f, 0.039f, 0.037f};
            s.tube(path, radius, 16);
        }
        {
            Surface s(primitive(model, look.trim), {lower, hand});
            // The cuff covers the sleeve's end at 0.05 above the wrist, reaching from 0.065 to
            // 0.045. Its radius of 0.040 clears the sleeve's 0.037.
            const std::vector<Vec3> path = {wr + Vec3{0, 0.065f, 0}, wr + Vec3{0, 0.045f, 0}};
            const std::vector<float> radius = {0.040f, 0.040f};
            s.tube(path, radius, 16);
        }
    }
}

void hands(model::Model& model, const Look& look) {
    // Both hands share this one primitive. The reference is held through the whole loop, so
    // nothing in the loop may add another primitive to the model.
    model::Primitive& skin = primitive(model, look.skin);
    for (const float side : {1.0f, -1.0f}) {
        const int lower = sideJoint(joint("leftLowerArm"), side);
        const int hand = sideJoint(joint("leftHand"), side);
        const Vec3 wr = at(hand);
        std::vector<int> palmJoints = {lower, hand};
        for (const int first : {joint("leftThumbMetacarpal"), joint("leftIndexProximal"), joint("leftMiddleProximal"),
                                joint("leftRingProximal"), joint("leftLittleProximal")})
            palmJoints.push_back(sideJoint(first, side));
        {
            Surface s(skin, {lower, hand});
            // The wrist begins 0.06 above the joint, 0.01 inside the sleeve, so the skin continues
            // under the cloth.
            const std::vector<Vec3> path = {wr + Vec3{0, 0.06f, 0}, wr};
            const std::vector<float> radius = {0.024f, 0.024f};
            s.tube(path, radius, 12);
        }
        // The palm spans from 0.007 above the wrist to 0.059 below it (centre -0.026, half height
        // 0.033), so it overlaps the end of the wrist tube.
        Surface(skin, palmJoints).ellipsoid(wr + Vec3{side * 0.002f, -0.026f, 0.006f}, {0.031f, 0.033f, 0.015f}, 8, 14);
        // Fingers on the rig's finger joints; the thumb a little forward and thicker.
        const std::array<std::pair<std::string_view, int>, 5> chains = {{{"leftThumbMetacarpal", 3},
                                                                         {"leftIndexProximal", 3},
                                                                         {"leftMiddleProximal", 4},
                                                                         {"leftRingProximal", 4},
                                                                         {"leftLittleProximal", 4}}};
        for (std::size_t c = 0; c < chains.size(); ++c) {
            // The lookup's result is dereferenced directly, so each name in the table must exist
            // in the rig. The joints after the first are taken by counting upward from it.
            const int first = sideJoint(static_cast<int>(*rig::jointNamed(chains[c].first)), side);
            const int count = chains[c].second;
            std::vector<int> candidates = {hand};
            std::vector<Vec3> path;
            std::vector<float> radius;
            const Vec3 nudge = c == 0 ? Vec3{-side * 0.002f, 0, 0.010f} : Vec3{0, 0, 0.004f};
            // The tests on c depend on the table's order: 0 is the thumb and 4 the little finger.
            const float r = c == 0 ? 0.0078f : (c == 4 ? 0.0056f : 0.0063f);
            for (int k = 0; k < count; ++k) {
                candidates.push_back(first + k);
                path.push_back(at(first + k) + nudge);
                // Each joint is 6% of r thinner than the one before. The fourth is at 0.82 of r,
                // so the tip's 0.8 below still continues the taper.
                radius.push_back(r * (1.0f - 0.06f * static_cast<float>(k)));
            }
            const Vec3 end = bones().boneEnd[static_cast<std::size_t>(first + count - 1)];
            // The last joint alone would end the finger too early, so the path goes on halfway to
            // the end of that joint's bone.
            path.push_back(at(first + count - 1) + (end - at(first + count - 1)) * 0.5f + nudge);
            radius.push_back(r * 0.8f);
            Surface(skin, candidates).tube(path, radius, 8);
        }
    }
}

void legs(model::Model& model, const Look& look) {
    for (const float side : {1.0f, -1.0f}) {
        const int upper = legJoint(joint("leftUpperLeg"), side);
        const int lowerLeg = upper + 1, foot = upper + 2, toes = upper + 3;
        const Vec3 hip = at(upper), knee = at(lowerLeg), ankle = at(foot);
        {
            Surface s(primitive(model, look.bottom), {joint("hips"), upper, lowerLeg, foot});
            // The leg starts 0.03 above the hip joint, inside the trousers' hip piece, and ends
            // 0.05 above the ankle.
            const std::vector<Vec3> path = {hip + Vec3{0, 0.03f, 0}, hip + (knee - hip) * 0.5f, knee,
                                            knee + (ankle - knee) * 0.5f, ankle + Vec3{0, 0.05f, 0}};
            const std::vector<float> radius = {0.080f, 0.068f, 0.058f, 0.053f, 0.049f};
            s.tube(path, radius, 16);
        }
        {
            Surface s(primitive(model, look.shoes), {lowerLeg, foot, toes});
            // Only the ankle's x is used. Height and depth are fixed, so the shoe stays on the
            // ground wherever the rig puts the ankle.
            const Vec3 base{ankle.x, 0.035f, 0};
            const std::vector<Vec3> path = {base + Vec3{0, 0.005f, -0.035f}, base + Vec3{0, 0.0f, 0.04f},
                                            base + Vec3{0, -0.004f, 0.11f}};
            // Each radius nearly equals its path point's height, which puts the sole at y = 0:
            // 0.040 - 0.040 = 0, 0.035 - 0.037 = -0.002 and 0.031 - 0.032 = -0.001. Change the two
            // lists together.
            const std::vector<float> radius = {0.040f, 0.037f, 0.032f};
            s.tube(path, radius, 14, {1, 0, 0}, 1.35f);
        }
    }
}

void ears(model::Model& model, const Look& look, const HeadLayout& h) {
    // Both ears go into one primitive. They sit at 95% of the head's half width, so their inner
    // part is sunk in the skin; their place follows the head's scale but their size does not.
    Surface s(primitive(model, look.skin), {joint("head")});
    for (const float side : {1.0f, -1.0f})
        s.ellipsoid(h.centre + Vec3{side * h.radii.x * 0.95f, -0.015f, -0.005f}, {0.014f, 0.024f, 0.017f}, 8, 10,
                    joint("head"));
}

// The hair: a shell just outside the head where there is hair, sinking under
// the skin where the face shows and below the hair's length, so the hairline
// is where the two meet.
void hair(model::Model& model, const Look& look, const HeadLayout& h) {
    Surface s(primitive(model, look.hair), {joint("head")});
    const float swoop = look.hairSwoop;
    // The lowest direction (y of the unit vector) the hair reaches beside the
    // face, and at the back of the head.
    float side = -0.1f, back = -0.5f, bulge = 0.09f;
    // A style without a case here keeps the values set above.
    switch (look.hairStyle) {
        case Hair::Bob: side = -0.62f; back = -0.85f; bulge = 0.11f; break;
        case Hair::Bun: side = -0.10f; back = -0.75f; bulge = 0.07f; break;
        case Hair::Curls: side = -0.35f; back = -0.80f; bulge = 0.12f; break;
        case Hair::Short: side = -0.05f; back = -0.70f; bulge = 0.06f; break;
    }
    s.sphere(32, 40, [&](Vec3 d) {
        // The fringe tilts with the swoop. At swoop 1 it sits at 0.30 - 0.11 = 0.19 for d.x = 0.5
        // and at 0.41 for d.x = -0.5.
        const float fringe = 0.30f - 0.22f * swoop * d.x;
        const float front = smoothstep(0.05f, 0.30f, d.z);
        const float face = front * (1 - smoothstep(fringe - 0.09f, fringe + 0.09f, d.y));
        // The edges run downward, so this needs a smoothstep that divides by the signed span. It
        // then gives 0 beside the face and 1 from z = -0.6 backward, moving the hem from side to
        // back.
        const float bottom = mix(side, back, smoothstep(0.0f, -0.6f, d.z));
        const float below = 1 - smoothstep(bottom - 0.08f, bottom + 0.08f, d.y);
        // The product is 1 only where the point is neither in the face nor below the hem.
        const float m = (1 - face) * (1 - below);
        const float wave = look.hairStyle == Hair::Curls ? 0.03f * std::sin(9 * d.x) * std::sin(7 * d.z + 1) : 0.0f;
        // At m = 0 the shell lies at 0.86 of the head's radius, hidden under the skin. At m = 1
        // the bulge is full at the crown and 0.6 of it at mid height: a bob gives 1.11 and 1.066.
        const float scale = mix(0.86f, 1.0f + bulge * (0.6f + 0.4f * d.y) + wave, m);
        return h.centre + scaled(d, h.radii) * scale + Vec3{0, 0.006f, -0.004f};
    }, joint("head"));
    if (look.hairStyle == Hair::Bun) {
        s.ellipsoid(h.centre + Vec3{0, h.radii.y * 0.95f, -h.radii.z * 0.45f}, {0.062f, 0.056f, 0.060f}, 10, 14,
                    joint("head"));
    } else if (look.hairStyle == Hair::Curls) {
        for (int k = 0; k < 7; ++k) {
            // Dividing by 6 spreads the seven curls evenly from 0.15 pi to 0.85 pi with both ends
            // included; k = 3 lands at the middle, at d.x = 0.
            const float a = pi * (0.15f + 0.7f * static_cast<float>(k) / 6.0f);
            const Vec3 d{std::cos(a), std::sin(a) * 0.55f - 0.05f, -0.55f};
            s.ellipsoid(h.centre + scaled(normalize(d), h.radii) * 1.02f, {0.05f, 0.05f, 0.05f}, 8, 10, joint("head"));
        }
    }
}

}  // namespace

// Appends fifteen primitives and leaves those already in the model alone. The head's layout is
// worked out once, so ears and hair fit the same ellipsoid that the face is built on.
void buildBody(model::Model& model, const Look& look) {
    const HeadLayout head(look);
    torso(model, look);
    {
        Surface s(primitive(model, look.skin), {joint("chest"), joint("neck"), joint("head")});
        // The neck starts at 1.40, below the collar's top at 1.425, and its radius of 0.046 fits
        // inside the collar.
        const std::vector<Vec3> path = {{0, 1.40f, -0.005f}, {0, 1.48f, -0.005f}, {0, 1.56f, -0.01f}};
        const std::vector<float> radius = {0.046f, 0.043f, 0.045f};
        s.tube(path, radius, 14);
    }
    arms(model, look);
    hands(model, look);
    legs(model, look);
    ears(model, look, head);
    hair(model, look, head);
}

}  // namespace lumora::scenerunner::figuregen
