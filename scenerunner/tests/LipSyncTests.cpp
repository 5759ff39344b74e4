/*
 * Feeds synthetic sounds to the lip sync and checks the mouth shapes and face weights it answers
 * with. Vowels are pulses through three resonators, hisses are filtered noise and pauses are
 * zeros, joined into words whose timing is known exactly. Usually the whole sound is appended and
 * completed first, then the result is read by time in seconds. One test appends the same sound in
 * pieces instead and expects the same faces in the end.
 */
#include "scenerunner/animation/LipSync.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "scenerunner/rig/Names.h"

namespace lipsynctests {

using lumora::scenerunner::animation::Face;
using lumora::scenerunner::animation::LipSync;
using Shape = LipSync::Shape;

constexpr double rate = LipSync::sampleRate;
constexpr double pi = 3.14159265358979323846;

std::size_t channel(std::string_view name) { return *lumora::scenerunner::rig::faceChannelNamed(name); }

// A two-pole resonance of unit gain at rest: how a formant shapes a voice.
struct Resonator {
    double a, b, c, y1 = 0, y2 = 0;
    Resonator(double frequency, double bandwidth) {
        // c is minus the square of the pole radius and b is twice the radius times the cosine of
        // the pole angle. A wider bandwidth shrinks the radius, so the ringing dies sooner. Taking
        // a as 1 - b - c lets a constant input come out unchanged.
        c = -std::exp(-2 * pi * bandwidth / rate);
        b = 2 * std::exp(-pi * bandwidth / rate) * std::cos(2 * pi * frequency / rate);
        a = 1 - b - c;
    }
    double operator()(double x) {
        const double y = a * x + b * y1 + c * y2;
        // The older output must be moved first, or both would end up holding the new one.
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A vowel of a speaking voice: pulses at the pitch, softened as a throat
// does, through three formants, scaled to `peak`.
std::vector<float> vowel(double f1, double f2, double f3, double seconds, double peak = 0.3, double pitch = 120) {
    Resonator r1(f1, 80), r2(f2, 100), r3(f3, 150);
    double tilt = 0;
    std::vector<double> raw;
    const auto count = static_cast<std::size_t>(seconds * rate);
    const double period = rate / pitch;
    double phase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        double x = 0;
        if ((phase += 1) >= period) {
            // Taking off the period instead of starting from zero keeps the fraction. With a
            // period of 218.2 samples the first pulse comes at 219 and 0.8 carries over, so the
            // pitch does not drift.
            phase -= period;
            x = 1;
        }
        // Goes 5 % of the way to the input at each sample: a pulse of 1 gives 0.05, then 0.0475
        // and so on, which weakens the high frequencies.
        tilt += 0.05 * (x - tilt);
        raw.push_back(r3(r2(r1(tilt))));
    }
    // The tiny start value keeps the scaling below from dividing by zero if the signal is silent.
    double top = 1e-9;
    for (double v : raw) top = std::max(top, std::abs(v));
    std::vector<float> out;
    for (double v : raw) out.push_back(static_cast<float>(v * peak / top));
    return out;
}

// A hiss, as of "s": noise around 5.5 kHz.
std::vector<float> hiss(double seconds, double peak = 0.15) {
    // A fixed seed, so runs of the same build hear the same hiss.
    std::mt19937 random(7);
    std::normal_distribution<double> noise;
    Resonator r(5500, 2500);
    std::vector<double> raw;
    for (std::size_t i = 0; i < static_cast<std::size_t>(seconds * rate); ++i) raw.push_back(r(noise(random)) - r.y2);
    double top = 1e-9;
    for (double v : raw) top = std::max(top, std::abs(v));
    std::vector<float> out;
    for (double v : raw) out.push_back(static_cast<float>(v * peak / top));
    return out;
}

std::vector<float> silence(double seconds) { return std::vector<float>(static_cast<std::size_t>(seconds * rate), 0.0f); }

std::vector<float> join(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

LipSync heard(const std::vector<float>& samples) {
    LipSync sync;
    sync.append(samples);
    // Frames wait for the sound that follows them, so without this the last ones would stay
    // unsettled.
    sync.complete();
    return sync;
}

struct VowelCase {
    const char* sound;
    std::vector<float> samples;
    Shape expected;
};

TEST(LipSync, EachSoundGivesItsMouthShape) {
    // The second formant does much of the sorting: 2290 and 1840 Hz are to give spread lips, 870
    // and 800 Hz rounded ones. The open "a" has the highest first formant, 730 Hz.
    const std::vector<VowelCase> cases = {
        {"a as in father", vowel(730, 1090, 2440, 0.4), Shape::open},
        {"ee as in see", vowel(270, 2290, 3010, 0.4), Shape::spread},
        {"oo as in food", vowel(300, 870, 2240, 0.4), Shape::rounded},
        {"e as in bed", vowel(530, 1840, 2480, 0.4), Shape::spread},
        {"o as in go", vowel(450, 800, 2400, 0.4), Shape::rounded},
        {"s", hiss(0.4), Shape::narrow},
        {"silence", silence(0.4), Shape::rest},
    };
    for (const auto& c : cases) {
        const LipSync sync = heard(c.samples);
        // The middle of the sound, well past its onset.
        EXPECT_EQ(sync.shapesAt(0.25)[0], c.expected) << c.sound;
    }
}

TEST(LipSync, TheJawFollowsLoudness) {
    // The second voice has a tenth of the first one's peak. Its jaw must still open visibly, and
    // the loud one need be just 1.5 times wider, so the response may be far from proportional.
    const float loud = heard(vowel(730, 1090, 2440, 0.4, 0.3)).faceAt(0.25)[channel("jawOpen")];
    const float soft = heard(vowel(730, 1090, 2440, 0.4, 0.03)).faceAt(0.25)[channel("jawOpen")];
    EXPECT_GT(loud, 0.4f);
    EXPECT_GT(soft, 0.05f);
    EXPECT_GT(loud, 1.5f * soft);
}

TEST(LipSync, AShortDipInsideVoicedSoundClosesTheLipsAndAPauseRests) {
    const auto a = [](double seconds) { return vowel(730, 1090, 2440, seconds); };
    // "aba": a 70 ms closure between two vowels.
    const LipSync stop = heard(join({a(0.3), silence(0.07), a(0.3)}));
    // The closure lasts from 0.30 to 0.37 s, with 0.335 s in its middle. The weights are read 10
    // and 25 ms later, which gives them time to follow the shape.
    EXPECT_EQ(stop.shapesAt(0.335)[0], Shape::closed);
    EXPECT_GT(stop.faceAt(0.345)[channel("mouthPressLeft")], 0.25f);
    EXPECT_LT(stop.faceAt(0.36)[channel("jawOpen")], 0.5f * stop.faceAt(0.2)[channel("jawOpen")]);
    // Between two phrases the mouth rests.
    const LipSync pause = heard(join({a(0.3), silence(0.6), a(0.3)}));
    // The pause lasts from 0.3 to 0.9 s, so this is its middle, far from both vowels. The same
    // silence that closes the lips when short has to leave them at rest here.
    EXPECT_EQ(pause.shapesAt(0.6)[0], Shape::rest);
    EXPECT_LT(pause.faceAt(0.6)[channel("jawOpen")], 0.02f);
}

TEST(LipSync, TheMouthOpensQuicklyAndClosesSoonAfterTheSound) {
    // 200 ms of silence, 400 ms of "a", then the end.
    const LipSync sync = heard(join({silence(0.2), vowel(730, 1090, 2440, 0.4)}));
    const std::size_t jaw = channel("jawOpen");
    // The sound runs from 0.2 to 0.6 s. The jaw has 60 ms after the onset to reach 80 % of this
    // value, and 150 ms after the end to fall below 10 % of it.
    const float steady = sync.faceAt(0.5)[jaw];
    EXPECT_LT(sync.faceAt(0.19)[jaw], 0.02f);  // nothing before the sound
    EXPECT_GT(sync.faceAt(0.26)[jaw], 0.8f * steady);
    EXPECT_LT(sync.faceAt(0.75)[jaw], 0.1f * steady);
    // Long after the sound the face must be exactly the default one, not merely close to it.
    EXPECT_EQ(sync.faceAt(5.0), Face{});
}

TEST(LipSync, OnlyTheMouthBrowsAndCheeksAreWritten) {
    // The last vowel has twice the peak of the first, so that the brows, which answer to stress,
    // have cause to move too.
    const LipSync sync = heard(join({vowel(270, 2290, 3010, 0.3), hiss(0.2), vowel(300, 870, 2240, 0.3, 0.6)}));
    const auto& written = LipSync::written();
    EXPECT_FALSE(written[channel("eyeBlinkLeft")]);
    EXPECT_FALSE(written[channel("eyeLookInRight")]);
    EXPECT_TRUE(written[channel("jawOpen")]);
    // The sound is 0.8 s long, so the last samples also cover the closing after its end.
    for (double t = 0; t < 0.9; t += 0.01) {
        const Face face = sync.faceAt(t);
        for (std::size_t c = 0; c < face.size(); ++c)
            if (!written[c]) ASSERT_EQ(face[c], 0.0f) << c << " at " << t;
    }
}

TEST(LipSync, StreamedSoundSettlesAsTheWholeAndWaitsForWhatFollows) {
    const auto samples = join({vowel(730, 1090, 2440, 0.3), silence(0.05), vowel(270, 2290, 3010, 0.3), hiss(0.2)});
    const LipSync whole = heard(samples);
    LipSync streamed;
    for (std::size_t at = 0; at < samples.size(); at += 2400) {
        const std::size_t n = std::min<std::size_t>(2400, samples.size() - at);
        // Ten hops make up the 100 ms of waiting, and the check below allows one hop of slack:
        // settled frames must stay at least nine hops behind the samples heard.
        streamed.append(std::span<const float>(samples).subspan(at, n));
        // A frame waits for the 100 ms after it.
        EXPECT_LE(streamed.settledFrames() * LipSync::hop, at + n - 10 * LipSync::hop + LipSync::hop);
    }
    streamed.complete();
    // Equality is exact, so the result may not depend on how the sound was cut up. Steps of 13 ms
    // fall between the 10 ms hops as well as on them, and run past the end of the sound at 0.85 s.
    for (double t = 0; t < 1.0; t += 0.013) EXPECT_EQ(streamed.faceAt(t), whole.faceAt(t)) << t;
}

TEST(LipSync, StressedSoundLiftsTheBrows) {
    const auto a = [](double seconds, double peak) { return vowel(730, 1090, 2440, seconds, peak); };
    // A long soft stretch sets what is usual for the voice, then 0.3 s come eight times louder.
    // The brows are read at 1.2 s, within the soft part, and at 1.65 s, the middle of the loud
    // one.
    const LipSync sync = heard(join({a(1.5, 0.05), a(0.3, 0.4)}));
    const std::size_t brow = channel("browInnerUp");
    EXPECT_LT(sync.faceAt(1.2)[brow], 0.05f);
    EXPECT_GT(sync.faceAt(1.65)[brow], 0.15f);
}

TEST(LipSync, BadSoundGivesAFiniteMouth) {
    std::mt19937 random(11);
    // Far outside the usual range of -1 to 1, so the weights must be limited whatever the level.
    std::uniform_real_distribution<float> any(-50, 50);
    std::vector<float> samples;
    for (int i = 0; i < 24000 * 5; ++i) samples.push_back(any(random));
    // A NaN that got into a running filter or average would spoil all that follows. These three
    // sit early, with nearly the whole sound after them to show it.
    samples[100] = std::numeric_limits<float>::quiet_NaN();
    samples[2000] = std::numeric_limits<float>::infinity();
    samples[3000] = -std::numeric_limits<float>::infinity();
    LipSync sync = heard(samples);
    // Begins a second before the sound, so negative times are covered too.
    for (double t = -1; t < 6; t += 0.007)
        for (float w : sync.faceAt(t)) ASSERT_TRUE(std::isfinite(w) && w >= 0 && w <= 1) << t;
    EXPECT_EQ(sync.faceAt(std::numeric_limits<double>::quiet_NaN()), Face{});
    // Appending after the end changes nothing; a reset starts again.
    const Face before = sync.faceAt(1);
    sync.append(vowel(730, 1090, 2440, 0.5));
    EXPECT_EQ(sync.faceAt(1), before);
    sync.reset();
    EXPECT_EQ(sync.settledFrames(), 0U);
}

}  // namespace lipsynctests
