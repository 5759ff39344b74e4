#pragma once

// The stand-in renderer's drawing: a frameless window that lets every press
// through to the host below, with the character's figure, its model drawn
// with OpenGL (render/). Its X11 window id is the layer the host embeds. The
// window has an alpha channel and every pixel painted is painted whole (the
// background at the mode's alpha, transparent where the mode hides it), so
// nothing of an earlier frame shows through. A frame is drawn only when pose,
// face, mode or size changed, and of it only the pixels that differ from
// the frame before are painted (the server's damage is that rectangle). With motion it ticks only while the figure
// moves: it stops once the pose has stood still for a while and starts again
// on `wake`. Hit tests follow the figure as drawn: a coarse mask of the
// frame's covered pixels.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QRasterWindow>
#include <QTimer>

#include "SceneBackend.h"
#include "model/Model.h"
#include "motion/MotionBackend.h"

namespace lumora::scenerunner::render {
class FigureRenderer;
}

namespace lumora::scenerunner {

class FigureWindow final : public QRasterWindow {
public:
    FigureWindow();
    ~FigureWindow() override;
    // Where a character's model comes from: asked on this window's thread
    // each time another character shows or the host names another bundles
    // folder; nothing when it has none (then no figure shows). `fallback`
    // stands in for a model the renderer refuses.
    using ModelSource =
        std::function<std::optional<model::Model>(const std::string& characterId, const std::string& assetBundles)>;
    void setModelSource(ModelSource source, std::function<model::Model()> fallback = {});
    // Whether the figure shown is the character's model.
    bool drawsModel() const { return modelFor_.has_value(); }
    // Draws the rig from this source from now on, while it moves: at 30 Hz
    // while something moves fast, at the rest rate while only slow motion
    // (breathing) goes on, looking again in time for the next fast motion
    // the frame announces. `busy` tells whether something outside the pose keeps the figure moving
    // (the activity taps): then it never stops.
    void setMotion(std::function<motion::MotionBackend::Frame()> source, std::function<bool()> busy = {});
    // Something may move the figure: ticks again (any thread).
    void wake();
    // Ticks stop after this many frames without a visible change.
    static constexpr int stillFramesBeforeRest = 30;
    // The cameras the host names for its portrait windows.
    static constexpr std::int32_t portraitCamera = 2, smallPortraitCamera = 3;
    // 30 frames a second while something moves fast: lips and lids read
    // smoothly at it, at half the software rasteriser's cost of 60.
    static constexpr int fastMilliseconds = 33;
    // One look a second while only breath moves: a pixel at most between them.
    static constexpr int restMilliseconds = 1000;
    bool isTicking() const { return ticker_.isActive(); }
    int tickMilliseconds() const { return ticker_.interval(); }
    // The interval to look again after a frame that is calm for that many seconds.
    static int intervalFor(double calmFor);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class FigureBackend;
    // Which cells of `cell` device pixels the drawn figure covers, from the
    // top-left; read on the scene logic's thread for hit tests.
    struct Coverage {
        static constexpr int cell = 4;
        int columns = 0, rows = 0;
        int height = 0;  // in device pixels
        std::vector<std::uint8_t> covered;
        bool operator==(const Coverage&) const = default;
        static Coverage of(const QImage& frame);
        // Reads again the cells of `frame` that `changed` touches.
        void take(const QImage& frame, const QRect& changed);
        bool contains(float x, float y) const;
    };
    mutable std::mutex coverageLock_;
    Coverage coverage_;
    void setCoverage(Coverage coverage);
    std::function<void()> outlineChanged_;  // this window's thread only
    SceneVisual visual_;
    float mouth_ = 0;
    std::function<motion::MotionBackend::Frame()> motion_;
    std::function<bool()> busy_;
    QTimer ticker_;
    double frameMilliseconds_ = 0;
    std::optional<motion::MotionBackend::Frame> lastFrame_;
    int stillFrames_ = 0;
    // One look of the ticker: draws only when the figure would look different.
    void tick();
    void pace(const motion::MotionBackend::Frame& frame);

    void takeModel();
    // The frame of now: the motion's, or the rest pose with the mouth's level.
    motion::MotionBackend::Frame currentFrame() const;
    QSize framePixels() const;
    // Whether the frame drawn last is of this size, scale and visual.
    bool drawnHolds() const;
    // Draws the model in this frame's pose into `drawn_`.
    void drawFrame(const motion::MotionBackend::Frame& frame);
    // Draws the frame of now where it looks different from the one drawn,
    // and has only the pixels that changed painted.
    void refresh();
    void refreshNow();
    bool refreshWanted_ = false;
    // The device pixels of `drawn_` that may differ from the frame before.
    QRect changed_;
    bool coverageTaken_ = false;  // the mask was read from a frame of this size
    ModelSource models_;
    std::function<model::Model()> fallback_;
    // The character and bundles folder the source was last asked about.
    std::optional<std::pair<std::string, std::string>> askedFor_;
    std::optional<std::string> modelFor_;   // the character whose model the renderer holds
    std::unique_ptr<render::FigureRenderer> renderer_;
    bool rendererFailed_ = false;
    QImage drawn_;
    std::optional<motion::MotionBackend::Frame> drawnFrame_;
    SceneVisual drawnVisual_;
};

// Drives a FigureWindow from the scene logic's thread: every change is posted
// to the window's thread.
class FigureBackend final : public SceneBackend {
public:
    explicit FigureBackend(FigureWindow* window);
    // Announces `window` as the layer instead of our own (a fault mode).
    void announceInstead(std::uint32_t window) { winId_ = window; }
    std::optional<std::uint32_t> layerId() override;
    void show(const SceneVisual& visual) override;
    void setMouthLevel(float level) override;
    bool hitTest(float x, float y) override;
    void onOutlineChange(std::function<void()> changed) override;
    void motionChanged() override;

private:
    FigureWindow* window_;
    std::uint32_t winId_;
};

}  // namespace lumora::scenerunner
