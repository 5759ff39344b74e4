#pragma once

// The backend without a display: no layer, nothing drawn, hit tests against a
// figure in a view of the given size.

#include <atomic>

#include "SceneBackend.h"

namespace lumora::scenerunner {

class HeadlessBackend final : public SceneBackend {
public:
    HeadlessBackend(float width, float height) : geometry_(FigureGeometry::forView(width, height)) {}
    std::optional<std::uint32_t> layerId() override { return std::nullopt; }
    void show(const SceneVisual&) override {}
    void setMouthLevel(float) override {}
    bool hitTest(float x, float y) override { return geometry_.contains(x, y); }

private:
    const FigureGeometry geometry_;
};

}  // namespace lumora::scenerunner
