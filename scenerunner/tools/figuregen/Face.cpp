// The face: the head's skin and the features drawn on it (eyes with lids and
// lashes, brows, nose, cheeks, a mouth with teeth and tongue), each built by
// a function of the 52 channel weights. A channel's morph target is the
// face built with that channel alone at one, less the face at rest.
#include <functional>
#include <string_view>

#include "Figure.h"

namespace lumora::scenerunner::figuregen {

HeadLayout::HeadLayout(const Look& look) {
    const float s = look.headScale;
    const Vec3 head = Skeleton::rest().at[static_cast<std::size_t>(joint("head"))];
    radii = Vec3{0.128f, 0.138f, 0.124f} * s;
    // The height above the joint scales with the head but the forward shift does not. The head's
    // lowest point therefore lies (0.094 - 0.138) * s = -0.044 * s from the joint.
    centre = head + Vec3{0, 0.094f * s, 0.012f};
}

float HeadLayout::frontZ(float x, float y) const {
    // Solves the ellipsoid's equation for z, with x and y measured from the head's centre. Beyond
    // the silhouette q goes negative; the clamp then gives depth 0 instead of NaN. At half the
    // width and y = 0 the result is sqrt(0.75) = 0.87 of radii.z.
    const float q = 1 - (x / radii.x) * (x / radii.x) - (y / radii.y) * (y / radii.y);
    return radii.z * std::sqrt(std::fmax(q, 0.0f));
}

Vec3 HeadLayout::normalAt(float x, float y) const {
    const float z = frontZ(x, y);
    // The direction is the gradient of the ellipsoid's equation, which is perpendicular to its
    // surface; normalizing (x, y, z) itself would be right only for a sphere.
    return normalize({x / (radii.x * radii.x), y / (radii.y * radii.y), z / (radii.z * radii.z)});
}

// Takes offsets from the centre and returns a position in the model. The lift goes straight along
// +Z, not along the normal, so layers keep their spacing in depth only.
Vec3 HeadLayout::onFace(float x, float y, float lift) const { return centre + Vec3{x, y, frontZ(x, y) + lift}; }

namespace {

// Because this is consteval, a misspelt channel name reaches the throw during compilation and
// stops the build, so no lookup is left for run time.
consteval std::size_t ch(std::string_view name) {
    const auto c = rig::faceChannelNamed(name);
    if (!c) throw "no such channel";
    return *c;
}

// Left is the figure's own left (+X); `side` is +1 there and -1 on the right.
float sided(const FaceWeights& w, std::size_t left, std::size_t right, float side) { return side > 0 ? w[left] : w[right]; }

// A smooth weight that is 1 at the centre and 0 from the radius outward, flat at both ends so that
// the skin shows no crease. At half the radius it is (1 - 0.25)^2 = 0.5625. The radius must be
// above zero.
float bump(Vec3 q, Vec3 at, float radius) {
    const float d = length(q - at) / radius;
    return d < 1 ? (1 - d * d) * (1 - d * d) : 0.0f;
}

// Builds every feature from the same measurements and weights. A part may move its vertices with
// the weights but must create the same vertices in the same order for any weights, because
// buildFace subtracts two builds index by index.
class FaceRig {
public:
    explicit FaceRig(const Look& look) : h(look), s(look.headScale) {
        // These measurements are offsets from the head's centre, not model positions, and they
        // grow with the head.
        mouthY = -0.062f * s;
        mouthHalf = 0.024f * s;
        eyeX = 0.046f * s;
        eyeY = -0.004f * s;
        eyeRx = 0.019f * s;
        eyeRy = 0.023f * s;
    }

    HeadLayout h;
    float s;
    float mouthY, mouthHalf, eyeX, eyeY, eyeRx, eyeRy;

    // The mouth's rest lines at s in [-1, 1] across it: a smile drawn as a
    // thin crescent, corners up.
    float upperRest(float t) const { return mouthY + 0.007f * s * t * t; }
    // The gap is (0.0015 + 0.0042) * s = 0.0057 * s in mid-mouth and narrows to 0.0015 * s at the
    // corners. It never reaches zero, so the lower line stays under the upper one at rest.
    float lowerRest(float t) const { return upperRest(t) - (0.0015f + 0.0042f * std::sqrt(std::fmax(0.0f, 1 - t * t))) * s; }

    // How much of the jaw's motion a point (from the head's centre) takes:
    // all of it below the mouth's lower line, none above the upper, toward
    // the ears the jaw line rises, the back of the head stays.
    float jawShare(Vec3 q) const {
        const float ax = std::fabs(q.x);
        float up, low;
        // Within the mouth's width the blend runs exactly between the two lip lines, so the skin
        // parts where the mouth does.
        if (ax <= mouthHalf) {
            const float t = q.x / mouthHalf;
            up = upperRest(t);
            low = lowerRest(t);
        } else {
            // Rising no higher than the cheeks: the eyes never move with it.
            up = std::fmin(mouthY + 0.007f * s + 0.004f + (ax - mouthHalf) * 0.40f, mouthY + 0.030f * s);
            // Keeping low at least 0.012 under up stops the two edges of the smoothstep below from
            // meeting or crossing.
            low = std::fmin(mouthY - 0.010f + (ax - mouthHalf) * 0.12f, up - 0.012f);
        }
        // The second factor fades the motion out toward the back: full from z = 0.04 forward, none
        // from z = -0.04 back.
        return (1 - smoothstep(low, up, q.y)) * smoothstep(-0.04f, 0.04f, q.z);
    }

    // Skin and mouth both use this one vector, the skin scaled by jawShare and the lower lip in
    // full. A jaw channel changed here therefore moves chin and lip together.
    Vec3 jawMotion(const FaceWeights& w) const {
        return Vec3{0, -0.030f, -0.004f} * w[ch("jawOpen")] + Vec3{0, 0, 0.008f} * w[ch("jawForward")] +
               Vec3{0.008f, 0, 0} * w[ch("jawLeft")] + Vec3{-0.008f, 0, 0} * w[ch("jawRight")] +
               Vec3{0, 0.0015f, 0} * w[ch("mouthClose")];
    }

    // The skin's motion at q (from the centre) for weights w, jaw share given.
    Vec3 skinMotion(Vec3 q, const FaceWeights& w, float jaw) const {
        // q is always the undeformed point, and each term is linear in the weights. Separate skin
        // targets therefore add up to the same motion as one build with all those weights.
        Vec3 d = jawMotion(w) * jaw;
        const float chin = jaw * (1 - smoothstep(mouthY - 0.03f, mouthY - 0.01f, q.y));
        d = d + Vec3{0, 0.003f, 0.001f} * (w[ch("mouthShrugLower")] * chin);
        const Vec3 outward = normalize(q);
        for (const float side : {1.0f, -1.0f}) {
            // Each region's centre takes its z from frontZ, so that it lies on the skin. At z = 0
            // it would be inside the head, farther than the bump's radius from the surface.
            const Vec3 cheek{side * 0.066f * s, -0.045f * s, h.frontZ(side * 0.066f * s, -0.045f * s)};
            d = d + outward * (0.010f * w[ch("cheekPuff")] * bump(q, cheek, 0.045f * s));
            d = d + Vec3{0, 0.004f, 0.001f} *
                        (sided(w, ch("cheekSquintLeft"), ch("cheekSquintRight"), side) * bump(q, cheek, 0.035f * s));
            // The skin follows the corners by less than the lips do: a full smile lifts it by
            // 0.004, while mouth() lifts the corner by 0.010.
            const Vec3 corner{side * (mouthHalf + 0.010f * s), mouthY + 0.008f * s, h.frontZ(side * (mouthHalf + 0.01f * s), mouthY)};
            d = d + Vec3{side * 0.002f, 0.004f, 0.001f} *
                        (sided(w, ch("mouthSmileLeft"), ch("mouthSmileRight"), side) * bump(q, corner, 0.030f * s));
            d = d + Vec3{0, -0.003f, 0} *
                        (sided(w, ch("mouthFrownLeft"), ch("mouthFrownRight"), side) * bump(q, corner, 0.025f * s));
            d = d + Vec3{0, 0, -0.002f} *
                        (sided(w, ch("mouthDimpleLeft"), ch("mouthDimpleRight"), side) * bump(q, corner, 0.015f * s));
            const Vec3 noseSide{side * 0.016f * s, -0.026f * s, h.frontZ(side * 0.016f * s, -0.026f * s)};
            d = d + Vec3{0, 0.003f, 0} *
                        (sided(w, ch("noseSneerLeft"), ch("noseSneerRight"), side) * bump(q, noseSide, 0.022f * s));
            const Vec3 underEye{side * eyeX, eyeY - 0.032f * s, h.frontZ(side * eyeX, eyeY - 0.032f * s)};
            d = d + Vec3{0, 0.002f, 0} *
                        (sided(w, ch("eyeSquintLeft"), ch("eyeSquintRight"), side) * bump(q, underEye, 0.018f * s));
            const Vec3 brow{side * eyeX, eyeY + 0.045f * s, h.frontZ(side * eyeX, eyeY + 0.045f * s)};
            d = d + Vec3{0, -0.003f, 0} *
                        (sided(w, ch("browDownLeft"), ch("browDownRight"), side) * bump(q, brow, 0.025f * s));
            d = d + Vec3{0, 0.003f, 0} *
                        (sided(w, ch("browOuterUpLeft"), ch("browOuterUpRight"), side) *
                         bump(q, brow + Vec3{side * 0.018f * s, 0, 0}, 0.022f * s));
            d = d + Vec3{0, 0.002f, 0} *
                        (sided(w, ch("eyeWideLeft"), ch("eyeWideRight"), side) * bump(q, brow - Vec3{0, 0.02f * s, 0}, 0.02f * s));
        }
        // There is one browInnerUp channel for both brows, so its spot sits on the midline and
        // stays outside the loop over the sides.
        const Vec3 innerBrows{0, eyeY + 0.05f * s, h.frontZ(0, eyeY + 0.05f * s)};
        d = d + Vec3{0, 0.003f, 0} * (w[ch("browInnerUp")] * bump(q, innerBrows, 0.04f * s));
        return d;
    }

    struct Lines {
        Vec3 upper, lower;
    };

    // The mouth's upper and lower line at t in [-1, 1], for weights w.
    Lines mouth(float t, const FaceWeights& w) const {
        const float c = std::sqrt(std::fmax(0.0f, 1 - t * t));  // 1 mid-mouth, 0 at the corners
        // t grows toward the figure's left. These two gather at the corners and are zero up to 0.1
        // from the middle, whereas the halves below overlap around the middle, so that a one-sided
        // lift has no step there.
        const float left = smoothstep(0.1f, 1.0f, t), right = smoothstep(0.1f, 1.0f, -t);
        const float leftHalf = smoothstep(-0.2f, 0.6f, t), rightHalf = smoothstep(-0.2f, 0.6f, -t);
        // x and y are offsets from the head's centre, while z is extra distance in front of the
        // skin; place() turns them into positions at the end.
        Vec3 u{t * mouthHalf, upperRest(t), 0}, l{t * mouthHalf, lowerRest(t), 0};
        const auto both = [&](Vec3 d) {
            u = u + d;
            l = l + d;
        };
        // The jaw moves the lower line with the chin (skinMotion); its corners open less.
        l = l + Vec3{0, 0.022f * (1 - c), 0} * w[ch("jawOpen")];
        // With the 0.0015 from jawMotion and the upper line's 0.0008, this takes up 0.0048 of the
        // 0.0057 gap in mid-mouth at head scale 1.
        l = l + Vec3{0, 0.0025f, 0} * w[ch("mouthClose")];
        u = u + Vec3{0, -0.0008f, 0} * w[ch("mouthClose")];
        // The factor -t draws the corners inward and leaves the middle in place, while z pushes
        // the lips out. The next two lines part them, most in the middle.
        both(Vec3{-t * 0.008f, 0, 0.006f} * w[ch("mouthFunnel")]);
        u = u + Vec3{0, 0.005f * c, 0} * w[ch("mouthFunnel")];
        l = l + Vec3{0, -0.006f * c, 0} * w[ch("mouthFunnel")];
        both(Vec3{-t * 0.011f, 0, 0.010f} * w[ch("mouthPucker")]);
        u = u + Vec3{0, 0.0008f * c, 0} * w[ch("mouthPucker")];
        both(Vec3{0.010f, 0, 0} * w[ch("mouthLeft")]);
        both(Vec3{-0.010f, 0, 0} * w[ch("mouthRight")]);
        // The lift uses the square, so it collects at the corner: where left is 0.5 the line
        // spreads by half of 0.004 but rises by only a quarter of 0.010.
        both(Vec3{0.004f * left, 0.010f * left * left, 0} * w[ch("mouthSmileLeft")]);
        both(Vec3{-0.004f * right, 0.010f * right * right, 0} * w[ch("mouthSmileRight")]);
        both(Vec3{0, -0.010f * left * left, 0} * w[ch("mouthFrownLeft")]);
        both(Vec3{0, -0.010f * right * right, 0} * w[ch("mouthFrownRight")]);
        both(Vec3{0.005f * left, 0, -0.003f * left} * w[ch("mouthDimpleLeft")]);
        both(Vec3{-0.005f * right, 0, -0.003f * right} * w[ch("mouthDimpleRight")]);
        both(Vec3{0.008f * left, -0.003f * left, 0} * w[ch("mouthStretchLeft")]);
        both(Vec3{-0.008f * right, -0.003f * right, 0} * w[ch("mouthStretchRight")]);
        l = l + Vec3{0, 0.002f * c, -0.003f} * w[ch("mouthRollLower")];
        u = u + Vec3{0, -0.002f * c, -0.003f} * w[ch("mouthRollUpper")];
        l = l + Vec3{0, 0.004f * c, 0} * w[ch("mouthShrugLower")];
        u = u + Vec3{0, 0.004f * c, 0} * w[ch("mouthShrugUpper")];
        for (const float side : {1.0f, -1.0f}) {
            const float half = side > 0 ? leftHalf : rightHalf;
            const float corner = side > 0 ? left : right;
            const float press = sided(w, ch("mouthPressLeft"), ch("mouthPressRight"), side);
            l = l + Vec3{side * 0.001f * corner, 0.0022f * half, 0} * press;
            u = u + Vec3{side * 0.001f * corner, -0.0016f * half, 0} * press;
            // The power of 0.3 keeps the lip nearly flat before it falls to zero at the corner: at
            // c = 0.5 it still gives 0.81.
            l = l + Vec3{0, -0.010f * half * std::pow(c, 0.3f), 0} *
                        sided(w, ch("mouthLowerDownLeft"), ch("mouthLowerDownRight"), side);
            u = u + Vec3{0, 0.008f * half * std::pow(c, 0.3f), 0} *
                        sided(w, ch("mouthUpperUpLeft"), ch("mouthUpperUpRight"), side);
            u = u + Vec3{0, 0.002f * half, 0} * sided(w, ch("noseSneerLeft"), ch("noseSneerRight"), side);
        }
        both(Vec3{0, 0, 0.002f} * w[ch("cheekPuff")]);
        const auto place = [&](Vec3 p, float jaw) {
            // The depth is read at the moved x and y, so the lips slide around the head's curve.
            // That makes the result not quite linear, and targets added together need not match a
            // build with all their weights exactly.
            return h.onFace(p.x, p.y, 0.0035f) + Vec3{0, 0, p.z} + jawMotion(w) * jaw;
        };
        // The upper line takes no jaw motion and the lower takes all of it, matching jawShare
        // above and below the mouth.
        return {place(u, 0), place(l, 1)};
    }

    // An elliptical disc drawn on the face: a centre and rings, lifted by `lift(x, y)`.
    static void disc(Surface& surface, const std::function<Vec3(float, float)>& at, int rings, int slices) {
        // The callback receives coordinates in a unit disc, with (0, 0) as the centre. The vertex
        // count is 1 + rings * slices, so 4 rings of 18 make 73.
        const std::uint32_t centre = surface.vertex(at(0, 0), joint("head"));
        std::vector<std::uint32_t> ids;
        for (int r = 1; r <= rings; ++r) {
            for (int k = 0; k < slices; ++k) {
                const float a = 2 * pi * static_cast<float>(k) / static_cast<float>(slices);
                const float rr = static_cast<float>(r) / static_cast<float>(rings);
                ids.push_back(surface.vertex(at(rr * std::cos(a), rr * std::sin(a)), joint("head")));
            }
        }
        // Rings count from 0 here. The remainder joins the last slice to the first, so k + 1 needs
        // no special case.
        const auto id = [&](int ring, int k) { return ids[static_cast<std::size_t>(ring * slices + k % slices)]; };
        for (int k = 0; k < slices; ++k) surface.triangle(centre, id(0, k), id(0, k + 1));
        // With a single ring, as in highlight(), this loop does not run and the fan is the whole
        // disc.
        for (int r = 0; r + 1 < rings; ++r) {
            for (int k = 0; k < slices; ++k) {
                surface.triangle(id(r, k), id(r + 1, k), id(r + 1, k + 1));
                surface.triangle(id(r, k), id(r + 1, k + 1), id(r, k + 1));
            }
        }
    }

    // White, iris and highlight add this same dome to lifts of 0.0010, 0.0020 and 0.0030, so they
    // stay 0.001 apart wherever they overlap. Outside the eye's ellipse it is 0.
    float eyeDome(float x, float y, float side) const {
        const float ex = (x - side * eyeX) / eyeRx, ey = (y - eyeY) / eyeRy;
        return 0.0015f * std::sqrt(std::fmax(0.0f, 1 - ex * ex - ey * ey));
    }

    // The parts, each a function of the weights with one topology.
    void skin(Surface& out, const FaceWeights& w) const {
        // The jaw share is taken from the rest point, not the moved one, so opening the jaw does
        // not change which points belong to it.
        out.sphere(30, 40, [&](Vec3 d) {
            const Vec3 q = scaled(d, h.radii);
            return h.centre + q + skinMotion(q, w, jawShare(q));
        }, joint("head"));
    }

    void sclera(Surface& out, const FaceWeights& w) const {
        for (const float side : {1.0f, -1.0f}) {
            (void)w;
            // The white does not react to any channel, so its targets come out as zeros; closing
            // the eye is left to the lids in front of it.
            disc(out, [&](float a, float b) {
                const float x = side * eyeX + a * eyeRx, y = eyeY + b * eyeRy;
                return h.onFace(x, y, 0.0010f + eyeDome(x, y, side));
            }, 4, 18);
        }
    }

    Vec3 irisShift(const FaceWeights& w, float side) const {
        const float out = sided(w, ch("eyeLookOutLeft"), ch("eyeLookOutRight"), side);
        const float in = sided(w, ch("eyeLookInLeft"), ch("eyeLookInRight"), side);
        const float up = sided(w, ch("eyeLookUpLeft"), ch("eyeLookUpRight"), side);
        const float down = sided(w, ch("eyeLookDownLeft"), ch("eyeLookDownRight"), side);
        // Out and in are relative to the nose, so side turns them into X: looking out is +X on the
        // left eye and -X on the right. The largest shift brings the iris's edge to 0.0065 +
        // 0.0125 = 0.019 times s, exactly the white's half width.
        return Vec3{side * (out - in) * 0.0065f * s, (up - down) * 0.0065f * s, 0};
    }

    void iris(Surface& out, const FaceWeights& w) const {
        for (const float side : {1.0f, -1.0f}) {
            const Vec3 c = Vec3{side * eyeX, eyeY, 0} + irisShift(w, side);
            disc(out, [&](float a, float b) {
                const float x = c.x + a * 0.0125f * s, y = c.y + b * 0.0145f * s;
                return h.onFace(x, y, 0.0020f + eyeDome(x, y, side));
            }, 3, 16);
        }
    }

    void highlight(Surface& out, const FaceWeights& w) const {
        for (const float side : {1.0f, -1.0f}) {
            // The offset is not multiplied by side, so the glint sits on the same side of both
            // eyes, as from one light, and it moves with the iris.
            const Vec3 c = Vec3{side * eyeX + 0.0045f * s, eyeY + 0.005f * s, 0} + irisShift(w, side);
            disc(out, [&](float a, float b) {
                const float x = c.x + a * 0.0038f * s, y = c.y + b * 0.0038f * s;
                return h.onFace(x, y, 0.0030f + eyeDome(x, y, side));
            }, 1, 10);
        }
    }

    // Where the upper lid's edge is, as a share of the eye's half height
    // (1 the top, -1 the bottom), and the lower lid's.
    float upperLid(const FaceWeights& w, float side) const {
        // A full blink gives 0.62 - 1.70 = -1.08, past the blinking lower lid at -0.92 + 0.12 =
        // -0.80, so the eye closes completely. If either constant changes, the upper value must
        // stay below the lower one.
        return 0.62f - 1.70f * sided(w, ch("eyeBlinkLeft"), ch("eyeBlinkRight"), side) +
               0.55f * sided(w, ch("eyeWideLeft"), ch("eyeWideRight"), side) -
               0.20f * sided(w, ch("eyeSquintLeft"), ch("eyeSquintRight"), side) -
               0.20f * sided(w, ch("eyeLookDownLeft"), ch("eyeLookDownRight"), side) +
               0.15f * sided(w, ch("eyeLookUpLeft"), ch("eyeLookUpRight"), side);
    }
    // At full squint this edge rises to -0.37 while the upper falls to 0.42, so the opening
    // shrinks from 1.54 to 0.79 half heights.
    float lowerLid(const FaceWeights& w, float side) const {
        return -0.92f + 0.55f * sided(w, ch("eyeSquintLeft"), ch("eyeSquintRight"), side) +
               0.25f * sided(w, ch("cheekSquintLeft"), ch("cheekSquintRight"), side) -
               0.12f * sided(w, ch("eyeWideLeft"), ch("eyeWideRight"), side) +
               0.12f * sided(w, ch("eyeBlinkLeft"), ch("eyeBlinkRight"), side);
    }

    // Lids lie over the eye, and nearer the skin away from it.
    float lidLift(float x, float y, float side, float over) const {
        const float ex = (x - side * eyeX) / eyeRx, ey = (y - eyeY) / eyeRy;
        // Over the eye the lids reach 0.0066 and 0.0068, above the highlight's highest point at
        // 0.0030 + 0.0015 = 0.0045 and below the lashes at 0.0074. A change to one of these lifts
        // must keep that order.
        return 0.0012f + over * (1 - smoothstep(1.05f, 1.4f, std::sqrt(ex * ex + ey * ey)));
    }

    // Half an ellipse across the lid: 0 at both ends and 1 in the middle. Multiplied by a negative
    // edge it curves downward, which is how the closed lid gets its shape.
    float lidProfile(float u) const {
        const float t = 2 * u - 1;
        return std::sqrt(std::fmax(0.0f, 1 - t * t));
    }

    void lids(Surface& out, const FaceWeights& w) const {
        for (const float side : {1.0f, -1.0f}) {
            const float edge = upperLid(w, side), low = lowerLid(w, side);
            out.grid(12, 4, [&](float u, float v) {
                const float x = side * eyeX + (2 * u - 1) * eyeRx * 1.3f;
                // The row at v = 0 stays fixed above the eye and the row at v = 1 is the moving
                // edge, so a blink stretches the rows between them.
                const float y = mix(eyeY + eyeRy * 1.35f, eyeY + eyeRy * edge * lidProfile(u), v);
                return h.onFace(x, y, lidLift(x, y, side, 0.0056f));
            }, joint("head"));
            out.grid(12, 3, [&](float u, float v) {
                const float x = side * eyeX + (2 * u - 1) * eyeRx * 1.3f;
                // The moving edge is at v = 0 this time. In both lids v runs from top to bottom,
                // so their triangles face the same way.
                const float y = mix(eyeY + eyeRy * low * lidProfile(u), eyeY - eyeRy * 1.35f, v);
                return h.onFace(x, y, lidLift(x, y, side, 0.0054f));
            }, joint("head"));
        }
    }

    void lashes(Surface& out, const FaceWeights& w) const {
        for (const float side : {1.0f, -1.0f}) {
            const float edge = upperLid(w, side);
            out.grid(14, 1, [&](float u, float v) {
                // Trimming 4% from each end keeps the profile, and with it the strip's thickness,
                // away from zero.
                const float uu = 0.04f + 0.92f * u;
                const float x = side * eyeX + (2 * uu - 1) * eyeRx * 1.3f;
                const float p = lidProfile(uu);
                // This repeats the edge formula of the upper lid, so the lashes ride on it through
                // a blink; change the two together.
                const float y = eyeY + eyeRy * edge * p;
                const float thick = 0.0030f * s * (0.35f + 0.65f * std::sqrt(p));
                // The lift is taken at the lid's edge for both rows, so the strip does not tip
                // toward the skin at its upper side.
                return h.onFace(x, y + thick * (1 - v), lidLift(x, y, side, 0.0062f));
            }, joint("head"));
        }
    }

    void brows(Surface& out, const FaceWeights& w) const {
        for (const float side : {1.0f, -1.0f}) {
            const float inner = 0.009f * w[ch("browInnerUp")] - 0.007f * sided(w, ch("browDownLeft"), ch("browDownRight"), side);
            const float outer = 0.009f * sided(w, ch("browOuterUpLeft"), ch("browOuterUpRight"), side) -
                                0.004f * sided(w, ch("browDownLeft"), ch("browDownRight"), side);
            // Negative, and multiplied by side below, so a lowered brow moves its inner end toward
            // the nose.
            const float innerIn = -0.002f * sided(w, ch("browDownLeft"), ch("browDownRight"), side);
            out.grid(10, 2, [&](float u, float v) {
                // Reversing u on the right makes x increase with u for both brows. Mirroring x
                // alone would turn the right brow's triangles around.
                const float along = side > 0 ? u : 1 - u;  // 0 at the inner end
                const float x = side * (0.024f * s + along * 0.046f * s) + side * innerIn * (1 - along);
                const float arch = 0.006f * s * std::sin(pi * along * 0.9f + 0.2f);
                // The sine's argument stays between 0.04 pi and 0.96 pi, so the square root never
                // sees a negative value and the ends keep some thickness.
                const float thick = 0.0068f * s * (1 - 0.45f * along) * std::sqrt(std::sin(pi * (0.04f + 0.92f * along)));
                const float y = eyeY + 0.040f * s + arch + mix(inner, outer, along) + thick * (0.5f - v);
                return h.onFace(x, y, 0.0030f);
            }, joint("head"));
        }
    }

    void blush(Surface& out, const FaceWeights& w) const {
        for (const float side : {1.0f, -1.0f}) {
            const Vec3 c{side * 0.074f * s, -0.040f * s, h.frontZ(side * 0.074f * s, -0.040f * s)};
            // The whole patch moves by the skin's motion at its centre, so it travels with the
            // cheek without changing shape.
            const Vec3 move = skinMotion(c, w, jawShare(c));
            disc(out, [&](float a, float b) {
                const float x = c.x + a * 0.016f * s, y = c.y + b * 0.009f * s;
                return h.onFace(x, y, 0.0015f) + move;
            }, 2, 14);
        }
    }

    void nose(Surface& out, const FaceWeights& w) const {
        // The nose's centre lies 0.002 behind the skin, so only its front half or so stands out.
        const Vec3 c = h.onFace(0, -0.028f * s, -0.002f);
        out.sphere(8, 12, [&](Vec3 d) {
            const Vec3 p = c + scaled(d, Vec3{0.011f, 0.009f, 0.010f} * s);
            const float left = smoothstep(0.0f, 0.6f, d.x), right = smoothstep(0.0f, 0.6f, -d.x);
            return p + Vec3{0, 0.004f, 0} * (w[ch("noseSneerLeft")] * left + w[ch("noseSneerRight")] * right);
        }, joint("head"));
    }

    void mouthInside(Surface& out, const FaceWeights& w) const {
        out.grid(18, 4, [&](float u, float v) {
            const Lines m = mouth(2 * u - 1, w);
            // v = 0 lies on the upper line and v = 1 on the lower, so the fill always reaches both
            // lips.
            return m.upper + (m.lower - m.upper) * v;
        }, joint("head"));
    }

    void teeth(Surface& out, const FaceWeights& w) const {
        static const FaceWeights rest{};
        out.grid(12, 1, [&](float u, float v) {
            const float t = 1.4f * u - 0.7f;
            const Lines m = mouth(t, w), r = mouth(t, rest);
            // Measures how much the mouth has opened beyond its rest gap. At rest this is zero and
            // the strip collapses onto the upper line, hiding the teeth. With the jaw open by
            // 0.030 in mid-mouth they show about 0.28 * 0.030 = 0.0084.
            const Vec3 open = (m.lower - r.lower) - (m.upper - r.upper);
            return m.upper + open * (0.28f * v) + Vec3{0, 0, 0.0004f};
        }, joint("head"));
    }

    void tongue(Surface& out, const FaceWeights& w) const {
        static const FaceWeights rest{};
        const float outAmount = w[ch("tongueOut")];
        const Lines m = mouth(0, w), r = mouth(0, rest);
        // This works out as the current lower line in mid-mouth, 0.0015 behind it, so the tongue
        // goes along with the jaw.
        const Vec3 base = r.lower + (m.lower - r.lower) - Vec3{0, 0, 0.0015f};
        disc(out, [&](float a, float b) {
            const float dome = 1 - a * a - b * b;
            // At rest the factor is 0 and all vertices sit on the base point. The flattened
            // triangles have no normals of their own, so this part depends on litAsSkin.
            return base + Vec3{a * 0.011f * s, (b * 0.012f - 0.009f) * s, 0.006f + 0.010f * std::fmax(dome, 0.0f)} * outAmount;
        }, 3, 14);
    }
};

struct Part {
    std::uint32_t colour;
    void (FaceRig::*build)(Surface&, const FaceWeights&) const;
    bool litAsSkin;  // drawn with the head's normals, so it shades as the skin under it
};

std::uint32_t blend(std::uint32_t a, std::uint32_t b, float t) {
    const auto c = [&](int shift) {
        const float x = static_cast<float>((a >> shift) & 0xFFu), y = static_cast<float>((b >> shift) & 0xFFu);
        // Adding 0.5 rounds to the nearest whole value: 0 and 255 at t = 0.5 give 127.5 and then
        // 128. With t between 0 and 1 each channel stays within its eight bits.
        return static_cast<std::uint32_t>(mix(x, y, t) + 0.5f) << shift;
    };
    return c(16) | c(8) | c(0);
}

}  // namespace

// Appends one primitive per entry of the table, each built at rest and then once more for every
// channel.
void buildFace(model::Model& model, const Look& look) {
    const FaceRig face(look);
    const std::array<Part, 12> parts = {{
        {look.skin, &FaceRig::skin, false},
        {look.skin, &FaceRig::lids, true},
        {0xFFFFFF, &FaceRig::sclera, true},
        {0x100D12, &FaceRig::iris, true},
        {0xFFFFFF, &FaceRig::highlight, true},
        {0x100D12, &FaceRig::lashes, true},
        {blend(look.hair, 0x100D12, 0.35f), &FaceRig::brows, true},
        {blend(look.skin, 0xF08A8A, 0.6f), &FaceRig::blush, true},
        {blend(look.skin, 0x8A4A3A, 0.12f), &FaceRig::nose, false},
        {mouthInsideColour, &FaceRig::mouthInside, true},
        {0xFFFFFF, &FaceRig::teeth, true},
        {0xF07A8A, &FaceRig::tongue, true},
    }};
    const FaceWeights rest{};
    for (const Part& part : parts) {
        model::Primitive p;
        {
            Surface surface(p, {joint("head")});
            (face.*part.build)(surface, rest);
        }
        // Normals come from the rest shape only, and the targets below carry positions alone. This
        // step must keep the vertices' number and order, or the subtraction would pair the wrong
        // points.
        computeNormals(p);
        if (part.litAsSkin) {
            for (std::size_t v = 0; v < p.vertexCount(); ++v) {
                // normalAt expects offsets from the head's centre, so the centre is taken off the
                // stored positions first.
                const Vec3 n = face.h.normalAt(p.positions[3 * v] - face.h.centre.x, p.positions[3 * v + 1] - face.h.centre.y);
                p.normals[3 * v] = n.x;
                p.normals[3 * v + 1] = n.y;
                p.normals[3 * v + 2] = n.z;
            }
        }
        // Features on the skin carry no outline of their own.
        p.material = material(part.colour, part.build == &FaceRig::skin);
        p.skin = 0;
        // Every channel gets a target, even one that leaves the part unmoved, so a target's index
        // always equals its channel's index.
        for (std::size_t c = 0; c < rig::faceFloats; ++c) {
            FaceWeights one{};
            one[c] = 1;
            model::Primitive moved;
            Surface surface(moved, {joint("head")});
            (face.*part.build)(surface, one);
            model::MorphTarget target;
            target.name = std::string(rig::faceChannelNames[c]);
            target.faceChannel = static_cast<int>(c);
            target.positions.resize(p.positions.size());
            // moved must hold as many floats as p, since the loop counts by p's size and reads
            // both.
            for (std::size_t k = 0; k < p.positions.size(); ++k) target.positions[k] = moved.positions[k] - p.positions[k];
            p.targets.push_back(std::move(target));
        }
        // One weight per target, all zero, so the face starts at rest.
        p.defaultWeights.assign(rig::faceFloats, 0.0f);
        // p stays a local until it is complete, so no reference into the model is held while the
        // targets are built.
        model.primitives.push_back(std::move(p));
    }
}

}  // namespace lumora::scenerunner::figuregen
