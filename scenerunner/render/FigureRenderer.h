#pragma once

// Draws a character's figure with OpenGL 3.3 core into a frame of its own:
// a context on an offscreen surface, a framebuffer the figure is drawn into
// at device pixels and read back as a premultiplied image (its edges
// smoothed, EdgeSmoothing.h), which the window paints as it paints any frame. So the window keeps
// its alpha, its shape and its input passthrough as they are, and the same
// code runs on a GPU driver and on Mesa's software rasteriser.

#include <QColor>
#include <QImage>
#include <QSize>

#include <memory>
#include <optional>
#include <string>

#include "scenerunner/model/Model.h"
#include "scenerunner/rig/Rig.h"

namespace lumora::scenerunner::render {

class FigureRenderer {
public:
    // A renderer on a context of its own, or nothing (and why) when the
    // display gives no OpenGL 3.3 core. On the GUI thread, as every call.
    static std::unique_ptr<FigureRenderer> create(std::string& error);
    ~FigureRenderer();
    FigureRenderer(const FigureRenderer&) = delete;
    FigureRenderer& operator=(const FigureRenderer&) = delete;

    // Draws this model from now on. A model that cannot be drawn is refused
    // (why, in `error`) and the one before stays.
    bool setModel(model::Model model, std::string& error);
    bool hasModel() const;

    // One frame of `size` device pixels: the figure in the rig's pose with its
    // face weights, over `background` (straight alpha; transparent where it
    // is). `pixelRatio` widens the outline as the screen's scale widens
    // everything else. Premultiplied ARGB32; a null image when drawing failed.
    QImage draw(const rig::Pose& pose, QSize size, QColor background, double pixelRatio = 1);

private:
    struct State;
    explicit FigureRenderer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace lumora::scenerunner::render
