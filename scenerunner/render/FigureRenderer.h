#pragma once

// Draws a character's figure with OpenGL 3.3 core into a frame of its own:
// a context on an offscreen surface, a framebuffer the figure is drawn into
// at device pixels and read back as a premultiplied image (its edges
// smoothed, EdgeSmoothing.h), which the window paints as it paints any frame. So the window keeps
// its alpha, its shape and its input passthrough as they are, and the same
// code runs on a GPU driver and on Mesa's software rasteriser.

#include <QColor>
#include <QImage>
#include <QRect>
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
    // Before the display is opened (Mesa's software rasteriser reads it
    // once, then): unless the user named a thread count (LP_NUM_THREADS), it
    // rasterises on the drawing thread. A figure's frame is a few dozen
    // tiles, most often a few (a blink); a thread per CPU costs more in
    // hand-offs and wake-ups than it saves. GPU drivers ignore it.
    static void chooseSoftwareThreads();
    ~FigureRenderer();
    FigureRenderer(const FigureRenderer&) = delete;
    FigureRenderer& operator=(const FigureRenderer&) = delete;

    // Draws this model from now on. A model that cannot be drawn is refused
    // (why, in `error`) and the one before stays.
    bool setModel(model::Model model, std::string& error);
    bool hasModel() const;

    // What the camera frames: the whole figure, or its head and shoulders
    // (a portrait, where the window is small).
    enum class Framing { wholeFigure, headAndShoulders };

    // One frame of `size` device pixels: the figure in the rig's pose with its
    // face weights, over `background` (straight alpha; transparent where it
    // is). `pixelRatio` widens the outline as the screen's scale widens
    // everything else. Premultiplied ARGB32; a null image when drawing failed.
    QImage draw(const rig::Pose& pose, QSize size, QColor background, double pixelRatio = 1,
                Framing framing = Framing::wholeFigure);
    // The pixels of the last frame that may differ from the one drawn before
    // it (all of them when it was drawn anew: another size, background,
    // scale or framing). A frame drawn like the one before is drawn only
    // where the figure moved, into that frame's pixels where nothing else
    // holds them (so its caller lets go of the last frame first).
    QRect lastChange() const;

private:
    struct State;
    explicit FigureRenderer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace lumora::scenerunner::render
