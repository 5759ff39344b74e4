#pragma once

// The stand-in renderer's drawing: a frameless window that lets every press
// through to the host below, with a simple figure whose mouth follows the
// speech level. Its X11 window id is the layer the host embeds.

#include <atomic>
#include <functional>
#include <mutex>

#include <QRasterWindow>
#include <QTimer>

#include "SceneBackend.h"
#include "motion/MotionBackend.h"

namespace lumora::scenerunner {

class FigureWindow final : public QRasterWindow {
public:
    FigureWindow();
    // Draws the rig from this source at 60 Hz from now on.
    void setMotion(std::function<motion::MotionBackend::Frame()> source);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class FigureBackend;
    // The size in device pixels, for hit tests on the scene logic's thread:
    // the host sizes the window to its view.
    std::atomic<float> deviceWidth_{0};
    std::atomic<float> deviceHeight_{0};
    std::function<void()> outlineChanged_;  // this window's thread only
    SceneVisual visual_;
    float mouth_ = 0;
    std::function<motion::MotionBackend::Frame()> motion_;
    QTimer ticker_;
    double frameMilliseconds_ = 0;
};

// Drives a FigureWindow from the scene logic's thread: every change is posted
// to the window's thread.
class FigureBackend final : public SceneBackend {
public:
    explicit FigureBackend(FigureWindow* window);
    std::optional<std::uint32_t> layerId() override;
    void show(const SceneVisual& visual) override;
    void setMouthLevel(float level) override;
    bool hitTest(float x, float y) override;
    void onOutlineChange(std::function<void()> changed) override;

private:
    FigureWindow* window_;
    std::uint32_t winId_;
};

}  // namespace lumora::scenerunner
