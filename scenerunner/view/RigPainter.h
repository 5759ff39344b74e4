#pragma once

// Draws the rig's figure: a front view around the hips, kept inside the
// figure's outline (FigureGeometry) so hit tests agree with what is drawn.
// No antialiasing: the figure is a few lines and discs.

#include <QColor>
#include <QPointF>
#include <QSize>
#include <array>

#include "scenerunner/SceneBackend.h"
#include "scenerunner/motion/MotionBackend.h"

class QPainter;

namespace lumora::scenerunner::view {

// The joints' places in a view of that size.
std::array<QPointF, rig::jointCount> projectJoints(const rig::Pose& pose, QSize size);

// The figure's colour: a hue of the loaded character's id, so a grab of the
// screen tells which character shows.
QColor characterTint(const SceneVisual& visual);

// frameMilliseconds: the last tick and paint, for the counter.
void paintRig(QPainter& painter, QSize size, const SceneVisual& visual, const motion::MotionBackend::Frame& frame,
              double frameMilliseconds);

}  // namespace lumora::scenerunner::view
