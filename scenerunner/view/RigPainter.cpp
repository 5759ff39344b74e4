/*
 * Draws one frame of a rig's pose as a stick figure with a simple face. The pose's joints are
 * first projected to points inside the view's outline ellipse, then joined to their parents by
 * lines, and the head is painted over them as a disc. Sizes on screen derive from the same
 * FigureGeometry, so body and head scale together with the view. Painting order matters, since
 * later shapes cover earlier ones.
 */
#include "RigPainter.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QString>

#include <algorithm>
#include <cmath>

namespace lumora::scenerunner::view {

namespace {

// In the rig's units; projectJoints and the head's radius both divide by it, so that they share
// one scale.
constexpr float figureHeight = 1.75f;  // the rest pose, ground to the top of the head
constexpr float restHipsHeight = 0.95f;


// Rests on the rig's joint numbering: two runs of 18, both ends included. They must be changed
// along with that order.
bool isFinger(std::size_t joint) {
    return (joint >= 13 && joint <= 30) || (joint >= 35 && joint <= 52);
}

}  // namespace

// Drops z and measures from the hips, so the figure stays centred however far the motion travels.
std::array<QPointF, rig::jointCount> projectJoints(const rig::Pose& pose, QSize size) {
    const auto figure = FigureGeometry::forView(static_cast<float>(size.width()), static_cast<float>(size.height()));
    // The rest pose fills 0.9 of the ellipse's radius above and below its centre. With radiusY 175
    // that is 315 pixels for 1.75 units, or 180 per unit.
    const float scale = 1.8f * figure.radiusY / figureHeight;
    // Puts the resting feet at 0.9 of the radius below the centre and the hips 0.95 units above
    // them: 13.5 pixels above the centre in that example.
    const float hipsY = figure.centerY + 0.9f * figure.radiusY - restHipsHeight * scale;
    const rig::Vec3 hips = pose.joints[rig::hips];
    std::array<QPointF, rig::jointCount> points;
    for (std::size_t j = 0; j < rig::jointCount; ++j) {
        const rig::Vec3& joint = pose.joints[j];
        float x = figure.centerX + (joint.x - hips.x) * scale;
        // Screen y grows downward, hence the minus.
        float y = hipsY - (joint.y - hips.y) * scale;
        // Whatever the motion does, the figure stays inside its outline.
        const float dx = (x - figure.centerX) / figure.radiusX, dy = (y - figure.centerY) / figure.radiusY;
        const float reach = std::sqrt(dx * dx + dy * dy);
        // Must come before the range test, because NaN compares false and would slip past it.
        if (!std::isfinite(reach)) {
            x = figure.centerX;
            y = figure.centerY;
        } else if (reach > 0.97f) {
            // Shortens the offset and keeps its direction: a reach of 1.94 halves it.
            x = figure.centerX + (x - figure.centerX) * 0.97f / reach;
            y = figure.centerY + (y - figure.centerY) * 0.97f / reach;
        }
        points[j] = QPointF(x, y);
    }
    return points;
}

QColor characterTint(const SceneVisual& visual) {
    // The remainder keeps the hue within 0 to 359. Scenes without a character id share the empty
    // string's hue.
    const auto hue = static_cast<int>(qHash(QString::fromStdString(visual.characterId.value_or(""))) % 360);
    return QColor::fromHsv(hue, 120, 210);
}

void paintRig(QPainter& painter, QSize size, const SceneVisual& visual, const motion::MotionBackend::Frame& frame,
              double frameMilliseconds) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    const auto points = projectJoints(frame.pose, size);
    const auto& parents = rig::parents();
    const QColor body = characterTint(visual);
    const auto figure = FigureGeometry::forView(static_cast<float>(size.width()), static_cast<float>(size.height()));
    const float thickness = std::max(2.0f, figure.radiusX * 0.09f);
    for (std::size_t j = 1; j < rig::jointCount; ++j) {
        // Its point is still needed below to place the disc.
        if (j == rig::headTop) continue;  // the head is a disc
        const bool finger = isFinger(j);
        painter.setPen(QPen(finger ? body.darker(130) : body, finger ? 2.0 : thickness, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(points[static_cast<std::size_t>(parents[j])], points[j]);
    }

    // Head, eyes, brows and mouth.
    const QPointF top = points[rig::headTop], base = points[rig::head];
    const QPointF center = (top + base) / 2;
    // A disc of fixed size: the head turning does not shrink it.
    const double radius = std::max(6.0, 0.12 * 1.8 * figure.radiusY / figureHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 220, 190));
    painter.drawEllipse(center, radius, radius);
    const auto& face = frame.pose.face;
    // The features slide toward where the head faces (it turns to look at something).
    const rig::Vec3 facing = frame.pose.facing;
    // Shifts the face by at most half the radius sideways and 0.3 of it up or down; a facing that
    // is not finite leaves it centred.
    const QPointF look = std::isfinite(facing.x) && std::isfinite(facing.y)
                             ? QPointF(std::clamp(facing.x, -1.0f, 1.0f) * radius * 0.5, -std::clamp(facing.y, -1.0f, 1.0f) * radius * 0.3)
                             : QPointF();
    const QPointF faceCenter = center + look;
    painter.setBrush(visual.listening ? QColor(40, 120, 220) : QColor(30, 30, 40));
    for (const auto& [side, blink] : {std::pair{-1.0, face[rig::blinkLeft]}, std::pair{1.0, face[rig::blinkRight]}}) {
        const QPointF eye = faceCenter + QPointF(side * radius * 0.38, -radius * 0.12);
        // A full blink leaves a tenth of the eye's height, but at least one pixel, so the eye
        // stays visible.
        painter.drawEllipse(eye, radius * 0.11, std::max(1.0, radius * 0.13 * (1.0 - 0.9 * blink)));
        painter.fillRect(QRectF(eye.x() - radius * 0.16, eye.y() - radius * (0.3 + 0.12 * face[rig::browUp]), radius * 0.32,
                                std::max(1.5, radius * 0.05)),
                         QColor(90, 60, 40));
    }
    // Without face motion the mouth follows the frame's level instead of the jaw.
    const float open = frame.faceMoves ? std::max(face[rig::jawOpen], 0.0f) : frame.level;
    const double width = radius * (0.26 + 0.16 * (frame.faceMoves ? face[rig::mouthWide] : 0.0f));
    painter.setBrush(QColor(160, 40, 60));
    painter.drawEllipse(faceCenter + QPointF(0, radius * 0.42), width, radius * (0.04 + 0.25 * std::clamp(open, 0.0f, 1.0f)));

    if (frame.counterVisible) {
        // Text is drawn with the pen, which was switched off for the face.
        painter.setPen(QColor(230, 230, 230));
        painter.drawText(QPointF(8, 18), QString("frame %1 ms  speech to motion %2 s")
                                             .arg(frameMilliseconds, 0, 'f', 2)
                                             .arg(frame.speechToMotion, 0, 'f', 2));
    }
}

}  // namespace lumora::scenerunner::view
