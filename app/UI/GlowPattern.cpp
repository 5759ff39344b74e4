/*
 * Paints an animated background by adding 34 soft, rotated Gaussian spots into a float buffer and
 * converting the sums to opaque 8-bit pixels. For each frame, animatedGlow derives a spot's
 * position, angle, colour and strength from its fixed record and the time, and addGlow adds it to
 * the buffer. The motion has no stored state, so the same time and size give the same picture. The
 * buffer belongs to the calling thread and must be all zeros between frames, which the read-out
 * loop takes care of.
 */
#include "UI/GlowPattern.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumora::ui {
namespace glow_pattern {

// A record's position matters: its index seeds its phases and speeds, and indices from 30 on use
// the haze constants. Inserting or reordering rows therefore changes how existing glows move.
// Centres and spreads are fractions of the picture, with y pointing up, and centres may lie
// outside 0…1 so that just an edge of the glow shows.
constexpr std::array<GlowRecord, 34> records = {{
    {{0.85885F, -0.0275F}, {0.12757F, 0.03197F}, -3.04291F, {0.9989F, 0.5223F, 0.3316F}, 0.9543F},
    {{1.23998F, 0.05063F}, {0.08489F, 0.05157F}, -2.59863F, {0.0379F, 0.5856F, 0.9752F}, 0.4457F},
    {{1.19784F, 0.55913F}, {0.04245F, 0.03937F}, -2.90347F, {0.2009F, 0.1119F, 0.9757F}, 0.4505F},
    {{1.00847F, 0.05828F}, {0.02457F, 0.0973F}, -3.6698F, {0.9784F, 0.148F, 0.1403F}, 0.3296F},
    {{1.19823F, 0.33334F}, {0.07351F, 0.03436F}, -0.66424F, {0.0633F, 0.5296F, 0.976F}, 0.4534F},
    {{1.20696F, -0.02753F}, {0.04353F, 0.03681F}, -1.72915F, {0.227F, 0.5866F, 0.9759F}, 0.4526F},
    {{0.16995F, 1.14276F}, {0.03788F, 0.09022F}, -5.43547F, {0.0217F, 0.0661F, 0.1975F}, 0.45F},
    {{1.14985F, 0.69358F}, {0.03631F, 0.04422F}, -0.76954F, {0.2257F, 0.0165F, 0.976F}, 0.4537F},
    {{1.05216F, 0.45961F}, {0.19798F, 0.08164F}, -1.61227F, {0.2737F, 0.037F, 0.9837F}, 0.4538F},
    {{1.1799F, 0.77496F}, {0.05006F, 0.07621F}, -6.08983F, {0.24F, 0.0172F, 0.9767F}, 0.4607F},
    {{1.19878F, 0.56144F}, {0.0579F, 0.05462F}, -4.13267F, {0.2007F, 0.0877F, 0.9757F}, 0.4504F},
    {{-0.14504F, 1.00046F}, {0.04902F, 0.03057F}, -3.30038F, {0.0259F, 0.2737F, 0.9771F}, 0.4652F},
    {{1.19254F, 0.69247F}, {0.04485F, 0.06199F}, -0.20299F, {0.2555F, 0.0169F, 0.9764F}, 0.4578F},
    {{1.19002F, 0.18941F}, {0.06531F, 0.04088F}, -4.87936F, {0.0758F, 0.5063F, 0.9765F}, 0.4596F},
    {{1.19415F, 0.57459F}, {0.05593F, 0.03843F}, -0.85162F, {0.1799F, 0.206F, 0.976F}, 0.4539F},
    {{0.69708F, 0.64249F}, {0.03117F, 0.01563F}, -2.61534F, {0.0237F, 0.0294F, 0.1437F}, 0.1348F},
    {{0.70062F, 0.77748F}, {0.01329F, 0.01949F}, -1.73079F, {0.0552F, 0.0103F, 0.1448F}, 0.1181F},
    {{-0.15336F, 1.01937F}, {0.03811F, 0.03055F}, -2.5315F, {0.0174F, 0.2662F, 0.9771F}, 0.4656F},
    {{1.21106F, 0.11048F}, {0.07306F, 0.08484F}, -3.3147F, {0.0624F, 0.5382F, 0.9758F}, 0.4519F},
    {{1.23146F, -0.02664F}, {0.04219F, 0.06148F}, -5.66261F, {0.2598F, 0.5732F, 0.9756F}, 0.4495F},
    {{-0.15149F, 0.91616F}, {0.02616F, 0.03968F}, -3.40324F, {0.0177F, 0.2468F, 0.9773F}, 0.4677F},
    {{1.18926F, 0.14458F}, {0.03578F, 0.05251F}, -6.14644F, {0.0619F, 0.5551F, 0.9766F}, 0.4595F},
    {{0.09262F, 1.02833F}, {0.11437F, 0.02909F}, -5.8937F, {0.9993F, 0.3832F, 0.5918F}, 0.9524F},
    {{1.03051F, 0.24925F}, {0.09429F, 0.06984F}, -1.38573F, {0.0319F, 0.7194F, 0.9629F}, 0.4683F},
    {{-0.19639F, 0.6954F}, {0.06472F, 0.05419F}, -4.44976F, {0.0172F, 0.2432F, 0.9761F}, 0.4544F},
    {{0.72237F, 0.45592F}, {0.01999F, 0.03389F}, -1.14413F, {0.0357F, 0.1256F, 0.067F}, 0.1572F},
    {{0.73978F, 0.12173F}, {0.0167F, 0.03253F}, -1.62158F, {0.0349F, 0.1396F, 0.0673F}, 0.1565F},
    {{1.20918F, 0.19361F}, {0.04008F, 0.06231F}, -4.24702F, {0.0566F, 0.5487F, 0.9758F}, 0.4516F},
    {{1.2221F, 0.03637F}, {0.0586F, 0.06774F}, -3.95142F, {0.0846F, 0.5863F, 0.9759F}, 0.4522F},
    {{-0.19243F, 0.78168F}, {0.06014F, 0.04129F}, -5.57375F, {0.0172F, 0.2283F, 0.9762F}, 0.456F},
    {{0.41193F, 0.54903F}, {0.09264F, 0.039F}, -4.72349F, {0.1898F, 0.0832F, 0.0456F}, 0.0911F},
    {{0.2912F, 0.18631F}, {0.22147F, 0.15973F}, 0.1527F, {0.2339F, 0.122F, 0.0669F}, 0.1575F},
    {{0.78924F, 0.7377F}, {0.17967F, 0.3184F}, -4.6741F, {0.047F, 0.1458F, 0.2218F}, 0.1005F},
    {{0.55533F, 0.45433F}, {0.37032F, 0.60217F}, -1.79875F, {0.166F, 0.1251F, 0.1387F}, 0.21F},
}};

struct GroupConstants {
    float jitter, wobble, pulseDepth, pulseBase, pulseSlope, shimmerBase, shimmerSlope, shimmerDepth;
};
constexpr GroupConstants bright{0.012F, 0.2F, 0.35F, 0.4F, 0.45F, 0.3F, 0.25F, 0.18F};
constexpr GroupConstants haze{0.025F, 0.12F, 0.1F, 0.25F, 0.4F, 0.2F, 0.2F, 0.07F};

// Rounds towards minus infinity, so −0.25 gives 0.75 and not −0.25.
float fract(float y) { return y - std::floor(y); }

// base × (1 + depth × wave) in half precision, each product stored (rounded)
// before the next step.
float halfScaled(float base, float depth, float wave) {
    const _Float16 b = static_cast<_Float16>(base);
    const _Float16 d = static_cast<_Float16>(depth);
    const _Float16 w = static_cast<_Float16>(wave);
    const _Float16 one = static_cast<_Float16>(1.0F);
    const _Float16 swing = d * w;
    const _Float16 factor = one + swing;
    const _Float16 product = b * factor;
    return static_cast<float>(product);
}

using Sum = float __attribute__((ext_vector_type(4)));

// Adds one glow onto the running sums, row by row. Along a row the squared
// distance in spreads is a quadratic in x, so the Gaussian steps by two
// multiplications per pixel, and only the span inside 3√2 spreads is visited.
void addGlow(std::vector<Sum>& sums, int width, int height, const GlowFrame& glow) {
    // At 3√2 spreads the Gaussian is exp(−9), about 0.00012, or 0.03 of an 8-bit step for a
    // full-strength colour, so the cut leaves no visible edge.
    constexpr double reach2 = double(glowReach) * glowReach;
    const double w = width, h = height;
    const double cosT = glow.cosTheta, sinT = -glow.minusSinTheta;
    const double sx = glow.sigmaX, sy = glow.sigmaY;
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // spreads, before the divisions below.
    if (!(sx > 0) || !(sy > 0)) return;
    // a1 and a2 are how far one pixel to the right moves along the glow's two rotated axes,
    // measured in spreads; b1 and b2 below are the row's starting values on those axes.
    const double a1 = cosT / (w * sx);
    const double a2 = -sinT / (w * sy);
    const double alpha = a1 * a1 + a2 * a2;
    const Sum colour = Sum{glow.red, glow.green, glow.blue, 1.0F} * glow.alpha;
    for (int y = 0; y < height; ++y) {
        // Row 0 is the top of the picture while the glow's y points up, hence the flip: with a
        // height of 100, the centre of row 0 is at 0.995.
        const double uy = (1.0 - (y + 0.5) / h) - glow.cy;
        const double b1 = (-glow.cx * cosT + uy * sinT) / sx;
        const double b2 = (glow.cx * sinT + uy * cosT) / sy;
        // r²(px) = alpha px² + beta px + gamma, px the pixel centre x + 0.5.
        const double beta = 2 * (a1 * b1 + a2 * b2);
        const double gamma = b1 * b1 + b2 * b2;
        const double discriminant = beta * beta - 4 * alpha * (gamma - reach2);
        // No two crossings with the cut-off ellipse means that this row misses the glow.
        if (discriminant <= 0) continue;
        const double root = std::sqrt(discriminant);
        // Rounding inwards keeps the pixels whose centres lie inside the ellipse. Crossings at 2.3
        // and 7.9 give ceil(1.8) = 2 and floor(7.4) = 7, whose centres are 2.5 and 7.5. The clamps
        // then keep the span inside the row.
        const int first = std::max(0, static_cast<int>(std::ceil((-beta - root) / (2 * alpha) - 0.5)));
        const int last = std::min(width - 1, static_cast<int>(std::floor((-beta + root) / (2 * alpha) - 0.5)));
        if (first > last) continue;
        // Four pixels at a time, one Gaussian lane each, so no pixel waits
        // on the one before it: lane j holds g(px + j) and its ratio over
        // four pixels, which itself shrinks by exp(-16 alpha) every step.
        using Lanes = float __attribute__((ext_vector_type(4)));
        Lanes g, ratio;
        for (int j = 0; j < 4; ++j) {
            const double px = first + j + 0.5;
            g[j] = static_cast<float>(std::exp(-((alpha * px + beta) * px + gamma) / 2));
            // The exponent is half the growth of r² over four pixels. With alpha 0.01 and beta and
            // gamma 0, lane 0 starts at exp(−0.00125) and its ratio is exp(−0.1); their product
            // exp(−0.10125) is exactly the Gaussian at px 4.5.
            ratio[j] = static_cast<float>(std::exp(-(alpha * (8 * px + 16) + 4 * beta) / 2));
        }
        const float decay = static_cast<float>(std::exp(-16 * alpha));
        Sum* row = sums.data() + static_cast<std::ptrdiff_t>(y) * width;
        int x = first;
        for (; x + 3 <= last; x += 4) {
            row[x] += colour * g[0];
            row[x + 1] += colour * g[1];
            row[x + 2] += colour * g[2];
            row[x + 3] += colour * g[3];
            g *= ratio;
            ratio *= decay;
        }
        // The lanes have already stepped on to x, so the up to three pixels left take them from
        // lane 0. A span of ten pixels runs two blocks and then uses g[0] and g[1].
        for (int j = 0; x <= last; ++x, ++j) row[x] += colour * g[j];
    }
}

}  // namespace glow_pattern

namespace {

// The sums are cleared as they are read out, so the next frame starts from
// zeros without a pass of its own.
std::vector<glow_pattern::Sum>& threadSums() {
    thread_local std::vector<glow_pattern::Sum> sums;
    return sums;
}

}  // namespace

// Swapping with an empty vector gives the memory back, which clear would not do. It affects the
// calling thread's buffer alone, so it has to run on the thread that rendered.
void releaseGlowScratch() { std::vector<glow_pattern::Sum>().swap(threadSums()); }

// Reports capacity, not size, so after a switch to a smaller picture it can still show the larger
// buffer. Each pixel takes 16 bytes.
std::size_t glowScratchBytes() { return threadSums().capacity() * sizeof(glow_pattern::Sum); }

// The stride counts pixels, not bytes, because it is added to a 32-bit pointer. Pixels between
// width and stride are left untouched.
void renderGlowPattern(std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride, float time) {
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    auto& sums = threadSums();
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // An equal count is reused without clearing, even for another shape such as 100 × 50 after 50
    // × 100. That is correct only because the previous frame zeroed each sum it read.
    if (sums.size() != count) sums.assign(count, glow_pattern::Sum(0));
    for (std::size_t i = 0; i < glow_pattern::records.size(); ++i) {
        glow_pattern::addGlow(sums, width, height, animatedGlow(i, time, width, height));
    }
    using Channels = std::uint32_t __attribute__((ext_vector_type(4)));
    for (int y = 0; y < height; ++y) {
        glow_pattern::Sum* row = sums.data() + static_cast<std::ptrdiff_t>(y) * width;
        std::uint32_t* out = pixels + y * stride;
        for (int x = 0; x < width; ++x) {
            // Adding 0.5 before the truncating conversion rounds to nearest: 0.5 becomes 128.
            // Overlapping glows can add up to more than 1, so 1.2 becomes 306.5 and is cut to 255.
            // The clamps must come before the conversion, whose result is undefined outside the
            // integer range.
            glow_pattern::Sum c = row[x] * 255.0F + 0.5F;
            c = c < 0.0F ? 0.0F : c;
            c = c > 255.0F ? 255.0F : c;
            const Channels v = __builtin_convertvector(c, Channels);
            out[x] = 0xFF000000u | (v[0] << 16) | (v[1] << 8) | v[2];
            row[x] = glow_pattern::Sum(0);
        }
    }
}

std::span<const GlowRecord> glowRecords() { return glow_pattern::records; }

float glowHash(float x) {
    // For x = 0.13 the steps give about 0.0134, then 0.4469, then 0.3994, which is returned. The
    // result depends on x alone, so a glow keeps its speeds from frame to frame.
    float p = glow_pattern::fract(0.1031F * x);
    p = p * (p + 33.33F);
    p = p * (p + p);
    return glow_pattern::fract(p);
}

GlowFrame animatedGlow(std::size_t index, float t, double width, double height) {
    using namespace glow_pattern;
    GlowFrame frame;
    // An index past the table returns the frame with its default values.
    if (index >= records.size()) return frame;
    const GlowRecord& record = records[index];
    const GroupConstants& k = index < 30 ? bright : haze;
    const float f = static_cast<float>(index);
    const float h1 = glowHash(0.317F * f + 0.13F);
    const float h2 = glowHash(0.811F * f + 0.47F);
    const float h3 = glowHash(0.561F * f + 0.29F);
    // The index sets the starting phase and the hash the speed, so the glows do not move in step.
    // For index 0, h1 is about 0.399 and the speed about 0.202, one full swing in roughly 31 units
    // of t.
    const float a = std::sin(2.317F * f + t * (0.13F + 0.18F * h1));
    const float b = std::sin(1.413F * f + t * (0.16F + 0.16F * h2));
    const float c = std::sin(0.871F * f + t * (0.12F + 0.15F * h3));
    frame.cx = record.center[0] + k.jitter * a;
    frame.cy = record.center[1] + k.jitter * b;
    const float theta = record.angle + k.wobble * c;
    const float sinTheta = std::sin(theta);
    const float cosTheta = std::cos(theta);
    frame.cosTheta = cosTheta;
    frame.minusSinTheta = -sinTheta;
    frame.sigmaX = record.sigma[0];
    frame.sigmaY = record.sigma[1];
    const float pulse = std::sin(1.732F * f + t * (k.pulseBase + k.pulseSlope * h1));
    frame.alpha = halfScaled(record.intensity, k.pulseDepth, pulse);
    const float phi = 0.987F * f + t * (k.shimmerBase + k.shimmerSlope * h2);
    // The three channels swing about a third of a turn apart: when red is at its peak, green and
    // blue are both at about −0.5, so the tint shifts while the overall brightness changes less.
    frame.red = halfScaled(record.color[0], k.shimmerDepth, std::sin(phi));
    frame.green = halfScaled(record.color[1], k.shimmerDepth, std::sin(phi + 2.0944F));
    frame.blue = halfScaled(record.color[2], k.shimmerDepth, std::sin(phi + 4.1888F));
    // With this value every side of the octagon lies at distance 1 from the centre, so it encloses
    // the unit circle. Scaled by the reach and rotated, the outline encloses the whole ellipse
    // that addGlow paints.
    constexpr float corner = 0.41421354F;
    constexpr std::array<std::array<float, 2>, 8> octagon = {{
        {1, corner}, {corner, 1}, {-corner, 1}, {-1, corner}, {-1, -corner}, {-corner, -1}, {corner, -1}, {1, -corner},
    }};
    for (std::size_t i = 0; i < octagon.size(); ++i) {
        const float x = record.sigma[0] * glowReach * octagon[i][0];
        const float y = record.sigma[1] * glowReach * octagon[i][1];
        const float rx = x * cosTheta - y * sinTheta;
        const float ry = x * sinTheta + y * cosTheta;
        // Uses the same y flip as addGlow, so the outline is in pixels measured from the top left.
        frame.outline[i] = {static_cast<double>(frame.cx + rx) * width, (1.0 - static_cast<double>(frame.cy + ry)) * height};
    }
    return frame;
}

}  // namespace lumora::ui
