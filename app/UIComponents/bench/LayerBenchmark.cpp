// Sampling a layer tree of 40 layers, each with running keyframe animations,
// within 50 µs, so a host's frame spends little on it.
// Run pinned to one core: taskset -c 3 UIComponentsBenchmark

#include <benchmark/benchmark.h>

#include "UIComponents/Layers/Layer.h"

namespace {

namespace layers = lumora::uicomponents::layers;

// Builds 1 root and 13 containers with 2 leaves each: 1 + 13 x 3 = 40 layers. The containers carry
// the bursts and the root a colour loop; the leaves add only depth.
std::shared_ptr<layers::Layer> fortyLayers() {
    auto root = layers::Layer::make();
    root->model.backgroundColor = layers::Color{0.1, 0.1, 0.1, 1};
    for (int branch = 0; branch < 13; ++branch) {
        auto container = layers::Layer::make();
        container->model.bounds = {{0, 0}, {30, 40}};
        container->model.position = {10.0 * branch, 20};
        for (int leaf = 0; leaf < 2; ++leaf) container->addSublayer(layers::Layer::make());
        layers::LayerAnimation group;
        // Starts are staggered from 1 s to 1.6 s. Filling backwards applies the first keys during
        // the wait, so a burst that has not begun still costs sampling work.
        group.timing = {.beginTime = 1 + 0.05 * branch, .duration = 0.65, .fillBackwards = true};
        layers::AnimationGroup members;
        for (const auto path : {layers::KeyPath::opacity, layers::KeyPath::scale}) {
            layers::LayerAnimation keys;
            keys.timing.duration = 0.65;
            // Four values have three segments, so three timings. Key times are fractions of the
            // duration: 0.0846 x 0.65 s is about 0.055 s.
            keys.kind = layers::KeyframeAnimation{path, {0.0, 0.9, 0.9, 0.0}, {0, 0.0846, 0.3231, 1},
                                                  {layers::easeOutTiming(), layers::linearTiming(),
                                                   layers::easeInEaseOutTiming()}, false};
            members.animations.push_back(keys);
        }
        layers::LayerAnimation move;
        move.timing.duration = 0.65;
        // Additive: the points are offsets from the container's own position.
        move.kind = layers::KeyframeAnimation{layers::KeyPath::position,
                                              {layers::Point{6, -3}, layers::Point{-21, 12}, layers::Point{-27, 16}},
                                              {0, 0.2615, 1}, {layers::easeOutTiming(), layers::easeOutTiming()}, true};
        members.animations.push_back(move);
        group.kind = std::move(members);
        container->addAnimation("burst", group);
        root->addSublayer(container);
    }
    layers::LayerAnimation loop;
    loop.timing = {.beginTime = 0.5, .duration = 16, .repeatForever = true, .removedOnCompletion = false};
    // The first and last colours are equal, so the loop repeats without a jump.
    loop.kind = layers::KeyframeAnimation{layers::KeyPath::backgroundColor,
                                          {layers::Color{0.08, 0.07, 0.1, 1}, layers::Color{0.23, 0.13, 0.07, 1},
                                           layers::Color{0.08, 0.07, 0.1, 1}},
                                          {0, 0.5, 1}, {layers::easeInEaseOutTiming(), layers::easeInEaseOutTiming()},
                                          false};
    root->addAnimation("background", loop);
    return root;
}

void BM_PresentFortyLayers(benchmark::State& state) {
    // Built once outside the loop, so only sampling is timed.
    const auto root = fortyLayers();
    double time = 1;
    for (auto _ : state) {
        auto tree = root->presentation(time);
        benchmark::DoNotOptimize(tree);
        // Steps like a host at 30 frames a second and wraps after 2 s. The first burst ends at
        // 1.65 s and the last begins at 1.6 s, so bursts are running throughout.
        time += 1.0 / 30;
        if (time > 2) time = 1;
    }
}
BENCHMARK(BM_PresentFortyLayers)->Unit(benchmark::kMicrosecond);

}  // namespace
