/*
 * Feeds generated audio to a BeatTracker and checks the beat and the pulse it reports. play()
 * stands in for the capture: it renders a signal by sample index and stamps the batches on a
 * made-up clock. The checks then ask for the pulse at chosen times on that clock, some of them
 * shortly after the last sample heard. A second run on the same tracker rewinds the clock, so a
 * reset() comes between runs. The last test reads from another thread during the feeding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

#include "scenerunner/animation/BeatTracker.h"
#include "tests/peers/pipewire/BeatSignal.h"

// The tracker on synthetic music fed as the capture feeds it: 20 ms at a
// time, each batch stamped with the clock of its last sample.
namespace lumora::scenerunner::animation {
namespace {

constexpr double start = 100;  // the clock at the first sample

// Feeds whole batches until at least `seconds` have gone in; a batch is 960 samples at 48000 and
// 882 at 44100. The index begins at 0 on every call, so a second call replays both the signal and
// the clock from their start.
void play(BeatTracker& tracker, const std::function<float(std::int64_t)>& signal, int rate, double seconds) {
    const auto batch = std::size_t(rate / 50);
    std::vector<float> samples(batch);
    for (std::int64_t index = 0; double(index) < seconds * rate;) {
        for (auto& sample : samples) sample = signal(index++);
        // The index has already moved past the batch here: at 48000 the first stamp is 100.02, and
        // ten seconds end at 110.
        tracker.feed(samples, rate, start + double(index) / rate);
    }
}

TEST(BeatTrackerTest, FindsTheBeatOfMusicAndNoneInToneNoiseOrSilence) {
    struct Case {
        const char* name;
        std::optional<testing::BeatSignal> beat;  // music with a beat, or:
        std::function<float(std::int64_t)> other;
        int rate = 48000;
        // Read only when `beat` is set. Both signals get the same index, so their beats keep their
        // places relative to each other.
        std::optional<testing::BeatSignal> over;  // more on top of the beat
    };
    // The fixed seed gives the noise case the same samples on each run.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.2f);
    const auto beat = [](double bpm, double firstBeat, double rate = 48000) {
        testing::BeatSignal signal;
        signal.bpm = bpm;
        signal.firstBeat = firstBeat;
        signal.rate = rate;
        return signal;
    };
    // Quieter clicks half way between the beats; kicks on every other beat under clicks on each.
    auto offBeats = beat(100, 0.3 + 0.3), clicks = beat(128, 0.1), halfKicks = beat(64, 0.1);
    // The tone is muted in the added layer, so the sum carries it once, from the main signal.
    offBeats.kick = offBeats.tone = 0;
    offBeats.click = 0.15;
    clicks.kick = 0;
    halfKicks.click = halfKicks.tone = 0;
    const Case cases[] = {
        {"kicks at 90 a minute", beat(90, 0.137), {}},
        {"kicks at 120 a minute", beat(120, 0.31), {}},
        {"kicks at 150 a minute", beat(150, 0.05), {}},
        {"kicks at 120 a minute, 44.1 kHz", beat(120, 0.2, 44100), {}, 44100},
        {"kicks at 100 a minute, clicks between", beat(100, 0.3), {}, 48000, offBeats},
        {"clicks at 128 a minute, kicks on every other", clicks, {}, 48000, halfKicks},
        {"silence", std::nullopt, [](std::int64_t) { return 0.0f; }},
        {"a steady tone", std::nullopt,
         [](std::int64_t i) { return 0.5f * float(std::sin(2 * 3.14159265358979 * 440 * double(i) / 48000)); }},
        {"white noise", std::nullopt, [&](std::int64_t) { return noise(random); }},
    };
    constexpr double seconds = 10;
    for (const auto& c : cases) {
        BeatTracker tracker;
        if (c.beat)
            play(
                tracker, [&](std::int64_t i) { return c.beat->at(i) + (c.over ? c.over->at(i) : 0.0f); }, c.rate, seconds);
        else play(tracker, c.other, c.rate, seconds);
        const auto found = tracker.beat();
        EXPECT_NEAR(found.heardUntil, start + seconds, 0.03) << c.name;
        if (!c.beat) {
            EXPECT_FALSE(found.steadyAt(start + seconds))
                << c.name << ": " << found.bpm() << " a minute, confidence " << found.confidence;
            // Runs from 108 to 110.5 in steps of 10 ms, so a pulse foretold beyond the last sample
            // fails as well.
            for (double t = start + seconds - 2; t < start + seconds + 0.5; t += 0.01)
                ASSERT_EQ(tracker.pulse(t), 0.0f) << c.name << " at " << t;
            continue;
        }
        const double period = c.beat->period();
        // The 3% margin also rules out half or double the tempo: for clicks at 128 with kicks at
        // 64, an answer of 64 fails.
        EXPECT_NEAR(found.bpm(), c.beat->bpm, c.beat->bpm * 0.03) << c.name;
        EXPECT_GE(found.confidence, BeatTracker::minimumConfidence) << c.name;
        // In phase: full on each of the last beats and the next, nothing half way between.
        const double first = start + c.beat->firstBeat;
        // At 120 a minute with the first beat at 0.31, 19 whole periods fit, so the last beat is
        // at 109.81. The loop then checks 108.81, 109.31, 109.81 and 110.31, the last of them not
        // yet heard.
        const double last = first + std::floor((seconds - c.beat->firstBeat) / period) * period;
        for (double on = last - 2 * period; on < start + seconds + period; on += period) {
            // Counts periods from the beat found, which may be any beat of the music; the distance
            // to the nearest whole number, times the period, is the phase error in seconds.
            const double u = (on - found.at) / found.period;
            EXPECT_LT(std::abs(u - std::round(u)) * found.period, 0.02) << c.name << ": the beat at " << on;
            EXPECT_GT(tracker.pulse(on), 0.8f) << c.name << ": the beat at " << on;
            EXPECT_EQ(tracker.pulse(on + period / 2), 0.0f) << c.name << ": between beats after " << on;
        }
    }
}

TEST(BeatTrackerTest, ThePulseEndsWithinASecondOfTheLastBeat) {
    struct Case {
        const char* name;
        double bpm;
        double toneAfter;  // the tone going on after the beat stops, or silence
    } cases[] = {{"120 a minute, then the tone alone", 120, 0.2}, {"90 a minute, then silence", 90, 0}};
    for (const auto& c : cases) {
        testing::BeatSignal signal;
        signal.bpm = c.bpm;
        signal.stopAfter = 8;
        // The tiny subtraction leaves out a beat falling exactly on the stop: at 120 a minute it
        // gives 7.5, not 8.
        const auto lastBeat = std::floor((signal.stopAfter - 1e-9) / signal.period()) * signal.period();
        BeatTracker tracker;
        play(
            tracker,
            [&](std::int64_t i) {
                const float v = signal.at(i);
                // After the stop the signal is rescaled from its own tone level to toneAfter; 0
                // makes it silent.
                return double(i) / signal.rate < signal.stopAfter ? v : v * float(c.toneAfter / signal.tone);
            },
            48000, 11);
        EXPECT_GT(tracker.pulse(start + lastBeat), 0.8f) << c.name << ": the last beat";
        // For 120 a minute this covers 108.7 to 111.5, half a second past the last sample.
        for (double t = start + lastBeat + 1.2; t < start + 11.5; t += 0.01)
            ASSERT_EQ(tracker.pulse(t), 0.0f) << c.name << " at " << t;
    }
}

TEST(BeatTrackerTest, ANewRateOrAResetStartsOver) {
    testing::BeatSignal signal;
    BeatTracker tracker;
    play(
        tracker, [&](std::int64_t i) { return signal.at(i); }, 48000, 8);
    ASSERT_TRUE(tracker.beat().steadyAt(start + 8));
    tracker.reset();
    EXPECT_FALSE(tracker.beat().steadyAt(start + 8));
    EXPECT_EQ(tracker.pulse(start + 8), 0.0f);

    play(
        tracker, [&](std::int64_t i) { return signal.at(i); }, 48000, 8);
    ASSERT_TRUE(tracker.beat().steadyAt(start + 8));
    // 10 ms at the other rate, stamped to follow on from 108, so the rate is what changes.
    const std::vector<float> some(441, 0.1f);
    tracker.feed(some, 44100, start + 8.01);
    EXPECT_FALSE(tracker.beat().steadyAt(start + 8.01)) << "a new rate";
    // Nonsense is ignored.
    tracker.feed(some, 0, start + 9);
    // The beat is already gone with the rate change; neither a NaN clock nor NaN samples may bring
    // up a pulse.
    tracker.feed(some, 48000, std::nan(""));
    const std::vector<float> broken(960, std::nanf(""));
    tracker.feed(broken, 48000, start + 9);
    EXPECT_EQ(tracker.pulse(start + 9), 0.0f);

    // Samples far beyond full scale leave the tracker able to follow the next music.
    tracker.reset();
    // Close to the largest float, so the difference of two neighbours overflows to infinity. No
    // reset follows, so an infinity kept in the tracker's state would spoil the next run.
    const std::vector<float> huge{3e38f, -3e38f, 3e38f, -3e38f};
    tracker.feed(huge, 48000, start);
    play(
        tracker, [&](std::int64_t i) { return signal.at(i); }, 48000, 8);
    EXPECT_TRUE(tracker.beat().steadyAt(start + 8)) << "after huge samples";
    EXPECT_NEAR(tracker.beat().bpm(), 120, 3);
}

// The drawing reads while the capture feeds (a race shows under ThreadSanitizer).
TEST(BeatTrackerTest, ReadingWhileItIsFedSeesAWholeBeat) {
    testing::BeatSignal signal;
    BeatTracker tracker;
    std::atomic<bool> done{false};
    // The reader only counts bad readings; the test's own thread checks the count after the join.
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done) {
            const auto beat = tracker.beat();
            const float pulse = tracker.pulse(beat.heardUntil);
            // The negated comparisons make a NaN count as bad. A period of 0 is accepted as no
            // beat yet; otherwise it must lie between 0.3 and 1.01 seconds, about 200 to 59 a
            // minute.
            if (!(pulse >= 0 && pulse <= 1) || (beat.period != 0 && !(beat.period > 0.3 && beat.period < 1.01))) ++bad;
            std::this_thread::yield();
        }
    });
    play(
        tracker, [&](std::int64_t i) { return signal.at(i); }, 48000, 9);
    // Must come before the join, since the reader loops until it is set.
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0);
    EXPECT_NEAR(tracker.beat().bpm(), 120, 3);
}

}  // namespace
}  // namespace lumora::scenerunner::animation
