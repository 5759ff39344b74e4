/*
 * Checks the layer tree by sampling it at chosen times: presentation(time) returns the animated
 * state, and the model values show through where no animation applies. Animations run in a layer's
 * local time, which derives from its ancestors' begin time, speed and offset; freezing a tree
 * works through that same time. Emitters are sampled the same way, from the seed and the time
 * alone. The last test covers something else: content whose final reference is dropped on another
 * thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "ConcurrencyKit/Executor.h"
#include "UIComponents/FrameTicker.h"
#include "UIComponents/Layers/LayerContent.h"

namespace lumora::uicomponents::layers {
namespace {

namespace ck = concurrencykit;
using namespace std::chrono_literals;

// The process's ticker (the media clock) on a test clock, moved by hand.
std::shared_ptr<ck::TestClock> mediaClock() {
    // Set up once and shared by the tests in this process. The clock only moves forward, so a test
    // cannot assume it starts at zero and reads now() instead.
    static const auto clock = [] {
        auto made = std::make_shared<ck::TestClock>();
        FrameTicker::shared().setClock(made);
        return made;
    }();
    return clock;
}

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override { clock = mediaClock(); }
    double now() const { return currentMediaTime(); }
    // Moves the clock only. No frames are run, as the tests sample the layers directly.
    void advance(double seconds) { clock->advance(std::chrono::duration_cast<ck::Clock::Duration>(std::chrono::duration<double>(seconds))); }
    std::shared_ptr<ck::TestClock> clock;
};

// Empty key times and timings are allowed: with two values the animation then runs linearly from
// the first to the second over the whole duration. The begin time stays 0, which addAnimation()
// turns into the current time.
LayerAnimation opacityKeyframes(std::vector<double> values, std::vector<double> keyTimes, std::vector<Curve> timings,
                                double duration) {
    LayerAnimation animation;
    animation.timing.duration = duration;
    animation.kind = KeyframeAnimation{KeyPath::opacity,
                                       std::vector<AnimatedValue>(values.begin(), values.end()),
                                       std::move(keyTimes), std::move(timings), false};
    return animation;
}

double presentedOpacity(const Layer& layer, double at) { return layer.presentation(at).state.opacity; }

TEST(LayerKeyPathTest, NamesMapToTheirProperties) {
    const std::pair<const char*, std::optional<KeyPath>> cases[] = {
        {"opacity", KeyPath::opacity},
        {"backgroundColor", KeyPath::backgroundColor},
        {"position", KeyPath::position},
        {"position.x", KeyPath::positionX},
        {"position.y", KeyPath::positionY},
        {"transform.rotation.z", KeyPath::rotationZ},
        {"transform.scale", KeyPath::scale},
        {"transform.scale.x", KeyPath::scaleX},
        {"transform.scale.y", KeyPath::scaleY},
        {"transform", std::nullopt},
        {"Opacity", std::nullopt},
        {"", std::nullopt},
    };
    // Names match exactly, case included, and "transform" alone is no property.
    for (const auto& [name, expected] : cases) EXPECT_EQ(keyPathNamed(name), expected) << name;
}

TEST_F(LayerTest, KeyframesHitTheirValuesAtKeyTimesAndEaseBetween) {
    auto layer = Layer::make();
    auto animation = opacityKeyframes({0, 0.9, 0.9, 0}, {0, 0.0846, 0.3231, 1},
                                      {easeOutTiming(), linearTiming(), easeInEaseOutTiming()}, 0.65);
    animation.timing.beginTime = 10;
    layer->model.opacity = 0.25;
    layer->addAnimation("fade", animation);
    const struct {
        double at;
        double opacity;
    } cases[] = {
        {10 + 0, 0},
        {10 + 0.0846 * 0.65, 0.9},
        {10 + 0.2 * 0.65, 0.9},  // the flat middle segment
        {10 + 0.3231 * 0.65, 0.9},
        // Half-way through the last segment the ease-in-ease-out is at half.
        {10 + (0.3231 + 1) / 2 * 0.65, 0.45},
        {10 + 0.65 - 1e-9, 0},
        // Before the begin (no backwards fill) and after the end: the model value.
        {9.5, 0.25},
        {10.7, 0.25},
    };
    // The case just before the end checks that the last key is reached, while 10.7 lies past the
    // end at 10.65 and shows the model's 0.25 again.
    for (const auto& c : cases) EXPECT_NEAR(presentedOpacity(*layer, c.at), c.opacity, 1e-4) << c.at;
    // An ease-out segment is ahead of linear in its first half.
    const double quarter = 10 + 0.0846 * 0.65 / 4;
    // Linear easing would give 0.9 / 4 = 0.225 here; the margin demands at least a clear lead over
    // that.
    EXPECT_GT(presentedOpacity(*layer, quarter), 0.9 / 4 + 0.05);
}

TEST_F(LayerTest, AddingUnderAKeyReplacesAndABeginOfZeroIsNow) {
    auto layer = Layer::make();
    // Moves off zero, so that a begin time left at 0 could not pass for the current time.
    advance(3);
    layer->addAnimation("a", opacityKeyframes({0, 1}, {}, {}, 1));
    layer->addAnimation("a", opacityKeyframes({1, 0}, {}, {}, 1));
    EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"a"});
    EXPECT_DOUBLE_EQ(layer->animation("a")->timing.beginTime, now());
    // The second animation falls from 1 to 0 and gives 0.75 after a quarter; the replaced one
    // would give 0.25.
    EXPECT_NEAR(presentedOpacity(*layer, now() + 0.25), 0.75, 1e-9);
    layer->removeAnimation("a");
    EXPECT_EQ(layer->animation("a"), nullptr);
}

TEST_F(LayerTest, BasicAnimationsAutoreverseRepeatAndAdd) {
    auto layer = Layer::make();
    layer->model.position = {100, 50};
    LayerAnimation bob;
    // The duration is one direction only: up in 2 s and back in 2 s makes a cycle of 4 s.
    bob.timing = {.beginTime = 20, .duration = 2, .timeOffset = 0.5, .repeatForever = true, .autoreverses = true};
    bob.kind = BasicAnimation{KeyPath::positionY, 0.0, 4.0, linearTiming(), true};
    layer->addAnimation("bob", bob);
    const std::pair<double, double> cases[] = {
        {20, 51},      // the time offset starts a quarter of the way up
        {21.5, 54},    // the top
        {22.5, 52},    // on the way back
        {23.5, 50},    // back at the rest value
        {27.5, 50},    // repeating
        {26.5, 52},
    };
    // At 26.5 the animation is at 6.5 + 0.5 = 7 s, which is 3 s into its second cycle: half-way
    // down, so 50 + 2.
    for (const auto& [at, y] : cases) EXPECT_NEAR(layer->presentation(at).state.position.y, y, 1e-6) << at;
    EXPECT_EQ(layer->presentation(21.5).state.position.x, 100);
    // An endless repeat still counts as animating at any later time.
    EXPECT_TRUE(layer->isAnimating(1000));
}

TEST_F(LayerTest, AGroupFillsBackwardsDuringItsDelayAndIsRemovedWhenDone) {
    auto layer = Layer::make();
    layer->model.opacity = 0;
    layer->model.position = {10, 10};
    LayerAnimation group;
    // The group runs from 5 to 5.65 s.
    group.timing = {.beginTime = 5, .duration = 0.65, .fillBackwards = true};
    auto scale = opacityKeyframes({0.72, 1.12}, {}, {}, 0.65);
    // Reuses the opacity helper by changing the property it drives; scale sets both axes.
    std::get<KeyframeAnimation>(scale.kind).keyPath = KeyPath::scale;
    LayerAnimation move;
    move.timing.duration = 0.65;
    move.kind = KeyframeAnimation{KeyPath::position, {Point{6, -3}, Point{-27, 16}}, {}, {}, true};
    // The members have no begin time of their own and so start with the group.
    group.kind = AnimationGroup{{opacityKeyframes({0.3, 0.9}, {}, {}, 0.65), scale, move}};
    layer->addAnimation("burst", group);

    const auto before = layer->presentation(4).state;  // the first keys hold during the delay
    EXPECT_DOUBLE_EQ(before.opacity, 0.3);
    EXPECT_DOUBLE_EQ(before.scaleX, 0.72);
    EXPECT_DOUBLE_EQ(before.scaleY, 0.72);
    EXPECT_EQ(before.position, (Point{16, 7}));  // additive on the rest position
    // Half-way through: 0.3 + 0.5 x 0.6 = 0.6.
    EXPECT_NEAR(layer->presentation(5.325).state.opacity, 0.6, 1e-9);
    // A group still waiting for its begin counts as animating, or a host could stop drawing frames
    // before it starts.
    EXPECT_TRUE(layer->isAnimating(4));
    const auto after = layer->presentation(5.7).state;
    EXPECT_EQ(after.opacity, 0);
    EXPECT_EQ(after.position, (Point{10, 10}));
    EXPECT_FALSE(layer->isAnimating(5.7));
    // At 5.6 s the group has 0.05 s left and must be kept; at 5.7 s it has ended.
    layer->removeFinishedAnimations(5.6);
    EXPECT_NE(layer->animation("burst"), nullptr);
    layer->removeFinishedAnimations(5.7);
    EXPECT_EQ(layer->animation("burst"), nullptr);
}

TEST_F(LayerTest, LocalTimeFollowsTheHierarchy) {
    auto root = Layer::make();
    auto child = Layer::make();
    root->addSublayer(child);
    root->beginTime = 2;
    root->speed = 2;
    root->timeOffset = 1;
    child->beginTime = 3;
    child->speed = 0.5;
    // root: (10 - 2) x 2 + 1 = 17; child: (17 - 3) x 0.5 = 7.
    EXPECT_DOUBLE_EQ(root->localTime(10), 17);
    EXPECT_DOUBLE_EQ(child->localTime(10), 7);
    child->addAnimation("fade", [] {
        auto a = opacityKeyframes({0, 1}, {}, {}, 10);
        // The begin time is in the child's local time: at local 7 s the fade is 5 s into its 10.
        a.timing.beginTime = 2;
        return a;
    }());
    EXPECT_NEAR(child->presentation(10).state.opacity, 0.5, 1e-9);
    // Sampling from the root must agree with sampling the child by itself; both are given the same
    // outer time.
    EXPECT_NEAR(root->presentation(10).sublayers.at(0).state.opacity, 0.5, 1e-9);
    // A frozen ancestor stops the tree.
    root->speed = 0;
    EXPECT_FALSE(root->isAnimating(10));
    EXPECT_FALSE(child->isAnimating(10));
}

TEST_F(LayerTest, FreezingKeepsTheFrameAndResumingContinuesFromItAfterAnyGap) {
    auto root = Layer::make();
    auto child = Layer::make();
    root->addSublayer(child);
    LayerAnimation loop = opacityKeyframes({0, 1}, {}, {}, 16);
    loop.timing.repeatForever = true;
    loop.timing.removedOnCompletion = false;
    child->addAnimation("loop", loop);
    const double start = now();
    advance(4);
    setAnimationsRunning(*root, false);
    const double frozen = presentedOpacity(*child, now());
    // 4 s into a loop of 16 s.
    EXPECT_NEAR(frozen, 0.25, 1e-9);
    EXPECT_FALSE(root->isAnimating(now()));
    for (const double gap : {0.001, 7.0, 300.0}) {
        advance(gap);
        EXPECT_NEAR(presentedOpacity(*child, now()), frozen, 1e-9) << gap;
        // Freezing twice must not record a new stopping point, or the held frame would move.
        setAnimationsRunning(*root, false);  // freezing a frozen tree changes nothing
        EXPECT_NEAR(presentedOpacity(*child, now()), frozen, 1e-9) << gap;
    }
    setAnimationsRunning(*root, true);
    EXPECT_NEAR(presentedOpacity(*child, now()), frozen, 1e-9);
    // Resuming shifts the root's begin time to leave out the pause. A second resume must not shift
    // it again.
    const double resumedAt = root->beginTime;
    setAnimationsRunning(*root, true);  // resuming a running tree changes nothing
    EXPECT_EQ(root->beginTime, resumedAt);
    advance(2);
    // The 4 s before the pause and 2 s after it make 6; the 307 s spent frozen do not count.
    EXPECT_NEAR(presentedOpacity(*child, now()), 6.0 / 16, 1e-9);
    EXPECT_TRUE(root->isAnimating(now()));
    // Freeze and resume again: still continuous.
    setAnimationsRunning(*root, false);
    advance(50);
    setAnimationsRunning(*root, true);
    advance(1);
    EXPECT_NEAR(presentedOpacity(*child, now()), 7.0 / 16, 1e-9);
    // Confirms that the clock itself moved on through the pauses, so the steady values above come
    // from the freeze.
    EXPECT_GT(now() - start, 300);
}

TEST_F(LayerTest, FramesAndTreesStayConsistent) {
    auto layer = Layer::make();
    layer->setFrame({{-8, -8}, {402, 92}});
    // The position is the centre of the frame: -8 + 402 / 2 = 193 and -8 + 92 / 2 = 38.
    EXPECT_EQ(layer->model.position, (Point{193, 38}));
    EXPECT_EQ(layer->frame(), (Rect{{-8, -8}, {402, 92}}));
    auto parent = Layer::make();
    auto other = Layer::make();
    parent->addSublayer(layer);
    // A layer has one parent at a time, so adding it elsewhere takes it out of the first.
    other->addSublayer(layer);  // moves it
    EXPECT_TRUE(parent->sublayers().empty());
    EXPECT_EQ(layer->superlayer(), other.get());
    other->addSublayer(layer);  // again: stays once
    EXPECT_EQ(other->sublayers().size(), 1u);
    // The child does not keep its parent alive, and must not be left pointing at a destroyed one.
    other.reset();
    EXPECT_EQ(layer->superlayer(), nullptr);
}

TEST_F(LayerTest, MismatchedValuesAreIgnored) {
    auto layer = Layer::make();
    layer->model.opacity = 0.5;
    LayerAnimation wrong;
    // Points and colours cannot drive a number, so the model's opacity has to stay.
    wrong.kind = KeyframeAnimation{KeyPath::opacity, {Point{1, 1}, Color{}}, {}, {}, false};
    layer->addAnimation("wrong", wrong);
    LayerAnimation empty;
    empty.kind = KeyframeAnimation{KeyPath::opacity, {}, {}, {}, false};
    layer->addAnimation("empty", empty);
    EXPECT_EQ(presentedOpacity(*layer, now() + 0.1), 0.5);
}

// A cell without random ranges, so each particle can be worked out by hand: x grows by 3 x age, y
// by half of 2 x age squared, and alpha drops by 0.5 x age.
EmitterCell fallingCell(double rate, double lifetime) {
    EmitterCell cell;
    cell.birthRate = rate;
    cell.lifetime = lifetime;
    cell.yAcceleration = 2;
    cell.velocity = 3;
    cell.emissionLongitude = 0;  // to the right
    cell.alphaSpeed = -0.5;
    return cell;
}

TEST_F(LayerTest, ParticlesAreClosedFormFunctionsOfTheirBirth) {
    auto layer = Layer::make();
    layer->setEmitterCells({fallingCell(10, 1)});
    layer->emitter->position = {5, 7};
    // Births are counted from the moment the cells were set, not from zero.
    const double start = layer->emitter->cellsTime;
    const auto particles = liveParticles(*layer->emitter, start + 2.05);
    // Born at n / 10 s; alive for 1 s: the births at 1.1 … 2.0 s.
    ASSERT_EQ(particles.size(), 10u);
    for (std::size_t i = 0; i < particles.size(); ++i) {
        // Particles come oldest first. Index 0 was born at 1.1 s and is 0.95 s old; the one born
        // at 1.0 s would be 1.05 s old and is gone.
        const double age = 2.05 - (11.0 + double(i)) / 10;
        EXPECT_NEAR(particles[i].position.x, 5 + 3 * age, 1e-9) << i;
        EXPECT_NEAR(particles[i].position.y, 7 + age * age, 1e-9) << i;
        EXPECT_NEAR(particles[i].color.alpha, 1 - 0.5 * age, 1e-9) << i;
    }
    // Counts the dead as well: births at 0.1 to 2.0 s make 20.
    EXPECT_EQ(particlesBorn(*layer->emitter, start + 2.05), 20u);
    EXPECT_TRUE(liveParticles(*layer->emitter, start).empty());
}

TEST_F(LayerTest, ParticlesFollowTheSeedAndTheCapKeepsTheNewest) {
    Emitter a;
    a.size = {80, 5};
    a.seed = 7;
    EmitterCell cell = fallingCell(40, 3);
    cell.lifetimeRange = 1;
    cell.velocityRange = 2;
    cell.emissionRange = 0.2;
    a.cells = {cell};
    // Copied before the seed changes, so both start out identical.
    Emitter b = a;
    EXPECT_EQ(liveParticles(a, 5).size(), liveParticles(b, 5).size());
    // Each pass samples again, so the result may depend on nothing remembered between calls.
    for (std::size_t i = 0; i < liveParticles(a, 5).size(); ++i) {
        EXPECT_EQ(liveParticles(a, 5)[i].position, liveParticles(b, 5)[i].position);
    }
    b.seed = 8;
    EXPECT_NE(liveParticles(a, 5).front().position, liveParticles(b, 5).front().position);

    Emitter crowded;
    // 1000 births a second living 1 s would exceed the cap.
    crowded.cells = {fallingCell(1000, 1)};
    const auto particles = liveParticles(crowded, 3);
    ASSERT_EQ(particles.size(), Emitter::maximumLiveParticles);
    // Births are 0.001 s apart, so the newest has moved at most about 0.003.
    EXPECT_LT(particles.back().position.x, 0.01);  // the newest, just born
}

TEST_F(LayerTest, AFrozenEmitterHoldsItsParticles) {
    auto root = Layer::make();
    auto emitter = Layer::make();
    root->addSublayer(emitter);
    emitter->setEmitterCells({fallingCell(10, 1)});
    advance(1.55);
    EXPECT_TRUE(root->isAnimating(now()));
    setAnimationsRunning(*root, false);
    EXPECT_FALSE(root->isAnimating(now()));
    const auto held = root->presentation(now()).sublayers.at(0).particles;
    ASSERT_FALSE(held.empty());
    // Thirty times the particle lifetime: had the emitter run on, every held particle would have
    // been replaced.
    advance(30);
    const auto later = root->presentation(now()).sublayers.at(0).particles;
    ASSERT_EQ(later.size(), held.size());
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(later[i].position, held[i].position);
}

struct Counted final : LayerContent {
    explicit Counted(int* destroyedOnMain) : destroyedOnMain_(destroyedOnMain), layer_(Layer::make()) {}
    // Adds 1 on the main executor and 100 elsewhere, so a total of 1 means a single destruction in
    // the right place.
    ~Counted() override { *destroyedOnMain_ += ck::mainExecutor()->isCurrent() ? 1 : 100; }
    const std::shared_ptr<Layer>& layer() const override { return layer_; }
    void layout(const Rect&) override {}
    void setScreenState(bool, double) override {}
    int* destroyedOnMain_;
    std::shared_ptr<Layer> layer_;
};

TEST(MainThreadSharedTest, ALastReleaseElsewhereIsDestroyedOnTheMainExecutor) {
    auto main = std::make_shared<ck::ManualExecutor>("main");
    ck::setMainExecutor(main);
    int destroyed = 0;
    main->enqueue([&] {
        auto content = makeMainThreadShared<Counted>(&destroyed);
        // The thread takes over the only reference and drops it. Joining here makes sure the
        // release has happened before this job returns, and the destruction is then left for the
        // main executor to run.
        std::thread([held = std::move(content)]() mutable { held.reset(); }).join();
    });
    // Runs the job above and also the destruction it leads to.
    main->runUntilIdle();
    EXPECT_EQ(destroyed, 1);
    ck::setMainExecutor(nullptr);
}

}  // namespace
}  // namespace lumora::uicomponents::layers
