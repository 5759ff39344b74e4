#include "FigureRenderer.h"

#include <QOffscreenSurface>
#include <QtGlobal>
#include <QRect>
#include <QVector4D>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QSurfaceFormat>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "scenerunner/figure/Figure.h"
#include "scenerunner/render/ClosedSurfaces.h"
#include "scenerunner/render/EdgeSmoothing.h"
#include "scenerunner/shading/ToonShading.h"

namespace lumora::scenerunner::render {

namespace {

constexpr float fieldOfView = 22.0f;  // degrees, vertically
// Where the figure stands in the frame (the share of the height from the
// top to the middle of its bounds) and how much of the frame it fills: the
// same place the figure's outline for hit tests has.
constexpr float figureMiddle = 0.6f;
constexpr float heightFilled = 0.64f;
constexpr float widthFilled = 0.6f;
// A portrait frames the top of the figure's bounds: the head and shoulders.
constexpr float portraitShare = 0.3f;

// Triangles that lie together in the model, drawn together: of a
// primitive, only the pieces that reach the pixels drawn are drawn (a blink
// shades the vertices around the eyes, not those of the whole head).
struct Piece {
    GLsizei first = 0, count = 0;  // of the primitive's indices
    bool closed = false;           // of its closed surfaces (culled)
    std::vector<std::uint32_t> vertices;  // each once
};

// About this many triangles a piece: a draw call costs about what shading a
// few dozen vertices does.
constexpr std::size_t trianglesPerPiece = 64;

// The triangles of indices [first, end) as pieces, in their own order: a
// model's triangles run along its surface (rows, rings), so a run of them lies
// together, and the order a full frame is drawn in stays as it was (the
// rasteriser shades a vertex once for the triangles near each other that
// use it).
void cutIntoPieces(const std::vector<std::uint32_t>& indices, std::size_t first, std::size_t end, bool closed,
                   std::vector<Piece>& pieces) {
    for (std::size_t at = first; at + 3 <= end; at += 3 * trianglesPerPiece) {
        const std::size_t until = std::min(end - (end - at) % 3, at + 3 * trianglesPerPiece);
        Piece piece;
        piece.first = static_cast<GLsizei>(at);
        piece.count = static_cast<GLsizei>(until - at);
        piece.closed = closed;
        piece.vertices.assign(indices.begin() + static_cast<std::ptrdiff_t>(at), indices.begin() + static_cast<std::ptrdiff_t>(until));
        std::sort(piece.vertices.begin(), piece.vertices.end());
        piece.vertices.erase(std::unique(piece.vertices.begin(), piece.vertices.end()), piece.vertices.end());
        pieces.push_back(std::move(piece));
    }
}

struct GpuPrimitive {
    GLuint vertexArray = 0;
    GLuint positions = 0, normals = 0, joints = 0, weights = 0, indices = 0;
    GLsizei indexCount = 0;
    GLsizei closedCount = 0;  // the indices first in the buffer that make closed surfaces
    std::vector<Piece> pieces;  // the closed surfaces' first
};

// The clear colour as the framebuffer holds it: premultiplied, 8 bits a channel.
std::uint32_t clearPixel(const QColor& background) {
    const double alpha = background.alphaF();
    const auto unorm = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return unorm(alpha) << 24 | unorm(background.redF() * alpha) << 16 | unorm(background.greenF() * alpha) << 8 |
           unorm(background.blueF() * alpha);
}

// Where points in clip space fall in a frame of `size` pixels.
struct ScreenBounds {
    QSize size;
    float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    bool behind = false;  // a point behind the eye: its picture has no bounds
    void add(const QVector4D& clip) {
        if (!(clip.w() > 1e-4f)) {
            behind = true;
            return;
        }
        const float x = (clip.x() / clip.w() + 1) / 2 * static_cast<float>(size.width());
        const float y = (clip.y() / clip.w() + 1) / 2 * static_cast<float>(size.height());
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    // The pixels, `margin` around (the outline's width) and one more for the
    // rasteriser's rounding; the whole frame for a point behind the eye.
    QRect pixels(float margin) const {
        const QRect whole(QPoint(0, 0), size);
        if (behind) return whole;
        if (!(left <= right) || !(top <= bottom)) return {};
        const float grow = margin + 2;
        const auto clampTo = [](float v, int high) { return static_cast<int>(std::clamp(v, -1.0f, static_cast<float>(high) + 1)); };
        const QRect bounds(QPoint(clampTo(std::floor(left - grow), size.width()), clampTo(std::floor(top - grow), size.height())),
                           QPoint(clampTo(std::ceil(right + grow), size.width()), clampTo(std::ceil(bottom + grow), size.height())));
        return bounds & whole;
    }
};

// The frame drawn last and what it was drawn from: the next frame of the
// same size, background, scale and framing is drawn again only where
// the figure moved (a blink redraws the eyes).
struct LastFrame {
    QImage frame;
    QSize size;
    QColor background;
    double pixelRatio = 0;
    FigureRenderer::Framing framing = FigureRenderer::Framing::wholeFigure;
    std::vector<QMatrix4x4> joints, nodes;
    std::vector<std::vector<float>> positions, normals;  // each primitive's, its face blended
};

}  // namespace

struct FigureRenderer::State {
    QOpenGLContext context;
    QOffscreenSurface surface;
    QOpenGLExtraFunctions* gl = nullptr;
    GLuint surfaceProgram = 0, outlineProgram = 0;
    GLuint jointTexture = 0;
    GLsizei jointRows = 0;
    GLuint frame = 0, colour = 0, depth = 0;
    QSize frameSize;
    std::unique_ptr<figure::Figure> figure;
    std::vector<GpuPrimitive> primitives;
    std::vector<float> jointTexels;
    // Per joint, the box of the posed model's vertices it moves (bind space).
    struct Box {
        QVector3D low{INFINITY, INFINITY, INFINITY}, high{-INFINITY, -INFINITY, -INFINITY};
        void add(const QVector3D& p) {
            low = QVector3D(std::min(low.x(), p.x()), std::min(low.y(), p.y()), std::min(low.z(), p.z()));
            high = QVector3D(std::max(high.x(), p.x()), std::max(high.y(), p.y()), std::max(high.z(), p.z()));
        }
        bool empty() const { return !(low.x() <= high.x()); }
    };
    // The boxes of a primitive's blended vertices (or a piece's; bind
    // space) by the joint that moves them (-1: the primitive's node), kept
    // until its face blend changes; none with `unbounded` where a weight is
    // no blend a box holds.
    struct Boxes {
        bool known = false, unbounded = false;
        std::vector<std::pair<int, Box>> byJoint;
    };
    std::vector<Boxes> primitiveBoxes;
    std::vector<std::vector<Boxes>> pieceBoxes;
    std::vector<Box> jointBoxes;  // scratch for the above
    // Of primitive `p`'s vertices (these, or all of them).
    void fill(Boxes& boxes, std::size_t p, const std::vector<std::uint32_t>* vertices);
    QRect project(const Boxes& boxes, std::size_t p, const QMatrix4x4& viewProjection, QSize size, float margin) const;
    // Forgets the boxes of the primitives whose face blend changed.
    void forgetChangedBoxes();
    std::optional<LastFrame> last;
    QRect lastChange;
    // Which primitives' face blends changed in this frame.
    std::vector<std::uint8_t> blendChanged;
    // The pixels that can differ from the last frame; the whole frame where
    // they cannot be told.
    QRect moved(const QMatrix4x4& viewProjection, QSize size, float margin);
    // Puts joints back where the last frame drew them when none of their
    // vertices would move a visible part of a pixel from there.
    void keepStillJoints(const QMatrix4x4& viewProjection, QSize size);
    std::vector<float> jointDrift;  // scratch for the above: pixels, the most any vertex moves
    // Scratch of moved(), kept from frame to frame.
    std::vector<std::uint8_t> jointMoved, vertexMoved, counted;
    // The pixels read back to be smoothed before they go into the frame.
    std::vector<std::uint32_t> readBack;

    bool current() { return context.makeCurrent(&surface); }
    GLuint program(const char* fragment, std::string& error);
    void releaseModel();
    void releaseFrames();
    bool ensureFrames(QSize size);
    // Keeps what this frame is drawn from, for the next to be drawn over it.
    void remember(QSize size, QColor background, double pixelRatio, Framing framing) {
        if (!last) last.emplace();
        last->size = size;
        last->background = background;
        last->pixelRatio = pixelRatio;
        last->framing = framing;
        last->joints = figure->jointMatrices();
        last->nodes = figure->nodeWorlds();
        const std::size_t count = figure->model().primitives.size();
        const bool all = last->positions.size() != count || blendChanged.size() != count;
        last->positions.resize(count);
        last->normals.resize(count);
        // Only blends that changed are copied again: the rest are as kept.
        for (std::size_t p = 0; p < count; ++p) {
            if (!all && !blendChanged[p] && last->positions[p].size() == figure->positions(p).size() &&
                last->normals[p].size() == figure->normals(p).size())
                continue;
            last->positions[p] = figure->positions(p);
            last->normals[p] = figure->normals(p);
        }
    }
    void drawPass(GLuint program, const QMatrix4x4& viewProjection, const QMatrix4x4& view, QSize size, float outline);
    // The pixels the posed figure can reach, its outline `margin` pixels
    // around it; the whole frame where that cannot be told.
    QRect reach(const QMatrix4x4& viewProjection, QSize size, float margin);
    QRect reachOf(std::size_t primitive, const QMatrix4x4& viewProjection, QSize size, float margin);
    // Each primitive's reach in this frame: one outside the pixels drawn is
    // left out, and of one partly inside, the pieces outside.
    std::vector<QRect> primitiveReach;
    std::vector<std::vector<std::optional<QRect>>> pieceReach;  // as asked for, in this frame
    float reachMargin = 0;
    QRect pieceReachOf(std::size_t p, std::size_t piece, const QMatrix4x4& viewProjection, QSize size);
    QRect scissor;
};

QRect FigureRenderer::State::moved(const QMatrix4x4& viewProjection, QSize size, float margin) {
    const QRect whole(QPoint(0, 0), size);
    const auto& model = figure->model();
    const auto& joints = figure->jointMatrices();
    const auto& nodes = figure->nodeWorlds();
    if (last->joints.size() != joints.size() || last->nodes.size() != nodes.size()) return whole;
    const auto same = [](const QMatrix4x4& a, const QMatrix4x4& b) { return std::memcmp(a.constData(), b.constData(), 16 * sizeof(float)) == 0; };
    jointMoved.resize(joints.size());
    for (std::size_t j = 0; j < joints.size(); ++j) jointMoved[j] = !same(joints[j], last->joints[j]);
    ScreenBounds bounds{size};
    const auto project = [&](const QMatrix4x4& place, const float* p) {
        bounds.add(viewProjection.map(place.map(QVector4D(p[0], p[1], p[2], 1))));
    };
    if (blendChanged.size() != model.primitives.size()) return whole;
    for (std::size_t p = 0; p < model.primitives.size(); ++p) {
        const model::Primitive& primitive = model.primitives[p];
        const auto& positions = figure->positions(p);
        const auto& normals = figure->normals(p);
        const auto& oldPositions = last->positions[p];
        const auto& oldNormals = last->normals[p];
        const std::size_t vertices = positions.size() / 3;
        if (oldPositions.size() != positions.size() || oldNormals.size() != normals.size()) return whole;
        const bool skinned = primitive.skin >= 0;
        const std::size_t base = skinned ? figure->skinOffset(primitive.skin) : 0;
        const bool nodeMoved = !skinned && primitive.node >= 0 &&
                               !same(nodes[static_cast<std::size_t>(primitive.node)], last->nodes[static_cast<std::size_t>(primitive.node)]);
        if (skinned && (primitive.joints.size() < 4 * vertices || primitive.weights.size() < 4 * vertices)) return whole;
        // A vertex moved where its place or its normal changed: its face
        // blend, or a joint (a node) that carries it.
        vertexMoved.assign(vertices, nodeMoved ? 1 : 0);
        bool any = nodeMoved;
        const bool blended = blendChanged[p] != 0;
        for (std::size_t v = 0; v < vertices && !nodeMoved; ++v) {
            bool moves = blended && (std::memcmp(&positions[3 * v], &oldPositions[3 * v], 3 * sizeof(float)) != 0 ||
                                          std::memcmp(&normals[3 * v], &oldNormals[3 * v], 3 * sizeof(float)) != 0);
            for (std::size_t k = 0; skinned && k < 4 && !moves; ++k) {
                const std::size_t joint = base + primitive.joints[4 * v + k];
                if (joint >= joints.size()) return whole;
                moves = jointMoved[joint] != 0;
            }
            vertexMoved[v] = moves ? 1 : 0;
            any = any || moves;
        }
        if (!any) continue;
        // A triangle with a moved corner changes all its pixels: its place
        // before and now, each corner placed as the vertex shader does (the
        // blend of its joints), bounds what it covers then and now.
        const auto placeOf = [&](std::size_t v, const std::vector<QMatrix4x4>& jointSet, const std::vector<QMatrix4x4>& nodeSet) {
            if (!skinned) return primitive.node >= 0 ? nodeSet[static_cast<std::size_t>(primitive.node)] : QMatrix4x4();
            const float* w = &primitive.weights[4 * v];
            const float total = w[0] + w[1] + w[2] + w[3];
            QMatrix4x4 place;
            place.fill(0);
            for (std::size_t k = 0; k < 4; ++k) {
                const float weight = total > 0 ? w[k] / total : (k == 0 ? 1.0f : 0.0f);
                if (weight != 0) place += weight * jointSet[base + primitive.joints[4 * v + k]];
            }
            return place;
        };
        const auto& indices = primitive.indices;
        counted.assign(vertices, 0);
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            const std::uint32_t corner[3] = {indices[t], indices[t + 1], indices[t + 2]};
            if (corner[0] >= vertices || corner[1] >= vertices || corner[2] >= vertices) return whole;
            if (!vertexMoved[corner[0]] && !vertexMoved[corner[1]] && !vertexMoved[corner[2]]) continue;
            for (const std::uint32_t v : corner) {
                if (counted[v]) continue;
                counted[v] = 1;
                project(placeOf(v, joints, nodes), &positions[3 * v]);
                project(placeOf(v, last->joints, last->nodes), &oldPositions[3 * v]);
            }
        }
        if (bounds.behind) return whole;
    }
    return bounds.pixels(margin);
}

// A joint whose vertices would all move less than this many pixels from
// where the last frame drew them stays there: a breath's chest moves the
// head by a fraction of a pixel, and the head is then not drawn again.
// What a joint held lags adds up until it reaches this, and it moves on,
// so the picture is never further than this from the pose asked for.
constexpr float heldPixels = 0.25f;

void FigureRenderer::State::keepStillJoints(const QMatrix4x4& viewProjection, QSize size) {
    const auto& joints = figure->jointMatrices();
    const auto& drawn = last->joints;
    if (drawn.size() != joints.size()) return;
    jointDrift.assign(joints.size(), 0.0f);
    const auto onScreen = [&](const QVector4D& clip) {
        return QPointF((clip.x() / clip.w() + 1) / 2 * size.width(), (clip.y() / clip.w() + 1) / 2 * size.height());
    };
    const auto& model = figure->model();
    for (std::size_t p = 0; p < model.primitives.size(); ++p) {
        if (model.primitives[p].skin < 0) continue;
        Boxes& boxes = primitiveBoxes[p];
        if (!boxes.known) fill(boxes, p, nullptr);
        if (boxes.unbounded) return;  // how far its vertices move cannot be told
        for (const auto& [joint, box] : boxes.byJoint) {
            if (joint < 0 || box.empty()) continue;
            const auto j = static_cast<std::size_t>(joint);
            if (j >= joints.size()) return;
            if (jointDrift[j] >= heldPixels) continue;  // moves on anyway
            // A vertex is a blend of its joints' places, so it moves at most
            // as far as the farthest of them moves it; the farthest a joint
            // moves a point of its box is at a corner.
            const QMatrix4x4 now = viewProjection * joints[j], then = viewProjection * drawn[j];
            for (int corner = 0; corner < 8; ++corner) {
                const QVector4D c(corner & 1 ? box.high.x() : box.low.x(), corner & 2 ? box.high.y() : box.low.y(),
                                  corner & 4 ? box.high.z() : box.low.z(), 1);
                const QVector4D a = now.map(c), b = then.map(c);
                if (!(a.w() > 1e-4f) || !(b.w() > 1e-4f)) {
                    jointDrift[j] = INFINITY;
                    break;
                }
                const QPointF d = onScreen(a) - onScreen(b);
                const auto moves = static_cast<float>(std::hypot(d.x(), d.y()));
                jointDrift[j] = std::isfinite(moves) ? std::max(jointDrift[j], moves) : INFINITY;
            }
        }
    }
    for (std::size_t j = 0; j < joints.size(); ++j)
        if (jointDrift[j] < heldPixels && joints[j] != drawn[j]) figure->keepJointMatrix(j, drawn[j]);
}

QRect FigureRenderer::State::reach(const QMatrix4x4& viewProjection, QSize size, float margin) {
    const std::size_t count = figure->model().primitives.size();
    primitiveReach.assign(count, QRect());
    pieceReach.resize(count);
    for (std::size_t p = 0; p < count; ++p) pieceReach[p].assign(primitives[p].pieces.size(), std::nullopt);
    reachMargin = margin;
    QRect all;
    for (std::size_t p = 0; p < count; ++p) all |= primitiveReach[p] = reachOf(p, viewProjection, size, margin);
    return all;
}

void FigureRenderer::State::forgetChangedBoxes() {
    const std::size_t count = primitives.size();
    if (primitiveBoxes.size() != count) primitiveBoxes.assign(count, Boxes{});
    if (pieceBoxes.size() != count) pieceBoxes.assign(count, {});
    for (std::size_t p = 0; p < count; ++p) {
        if (pieceBoxes[p].size() != primitives[p].pieces.size()) pieceBoxes[p].assign(primitives[p].pieces.size(), Boxes{});
        if (p >= blendChanged.size() || !blendChanged[p]) continue;
        primitiveBoxes[p].known = false;
        for (auto& boxes : pieceBoxes[p]) boxes.known = false;
    }
}

void FigureRenderer::State::fill(Boxes& boxes, std::size_t p, const std::vector<std::uint32_t>* chosen) {
    // A skinned vertex is a blend (weights summing to one) of the places its
    // joints give it, so it lies in the box around those places; the box of
    // a joint's vertices, moved by the joint, holds them all.
    boxes = Boxes{};
    boxes.known = true;
    const model::Primitive& primitive = figure->model().primitives[p];
    const auto& positions = figure->positions(p);
    const std::size_t vertices = positions.size() / 3;
    const std::size_t listed = chosen ? chosen->size() : vertices;
    const auto vertexAt = [&](std::size_t i) { return chosen ? std::size_t{(*chosen)[i]} : i; };
    const auto at = [&](std::size_t v) { return QVector3D(positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]); };
    if (primitive.skin < 0) {
        Box box;
        for (std::size_t i = 0; i < listed; ++i)
            if (vertexAt(i) < vertices) box.add(at(vertexAt(i)));
        boxes.byJoint.emplace_back(-1, box);
        return;
    }
    const std::size_t base = figure->skinOffset(primitive.skin);
    const std::size_t joints = figure->jointMatrices().size();
    boxes.unbounded = primitive.joints.size() < 4 * vertices || primitive.weights.size() < 4 * vertices;
    jointBoxes.assign(joints, Box{});
    for (std::size_t i = 0; i < listed && !boxes.unbounded; ++i) {
        const std::size_t v = vertexAt(i);
        if (v >= vertices) {
            boxes.unbounded = true;
            break;
        }
        const float* w = &primitive.weights[4 * v];
        const float total = w[0] + w[1] + w[2] + w[3];
        for (std::size_t k = 0; k < 4 && !boxes.unbounded; ++k) {
            if (!(w[k] >= 0) || !std::isfinite(w[k])) boxes.unbounded = true;  // not a blend the box holds
            if (boxes.unbounded || (total > 0 ? w[k] == 0 : k > 0)) continue;
            const std::size_t joint = base + primitive.joints[4 * v + k];
            if (joint >= joints) boxes.unbounded = true;
            else jointBoxes[joint].add(at(v));
        }
    }
    for (std::size_t j = 0; j < joints && !boxes.unbounded; ++j)
        if (!jointBoxes[j].empty()) boxes.byJoint.emplace_back(static_cast<int>(j), jointBoxes[j]);
}

QRect FigureRenderer::State::project(const Boxes& boxes, std::size_t p, const QMatrix4x4& viewProjection, QSize size,
                                     float margin) const {
    const QRect whole(QPoint(0, 0), size);
    if (boxes.unbounded) return whole;
    const auto& joints = figure->jointMatrices();
    const model::Primitive& primitive = figure->model().primitives[p];
    const QMatrix4x4 node = primitive.node >= 0 ? figure->nodeWorlds()[static_cast<std::size_t>(primitive.node)] : QMatrix4x4();
    ScreenBounds bounds{size};
    for (const auto& [joint, box] : boxes.byJoint) {
        if (box.empty()) continue;
        if (joint >= 0 && static_cast<std::size_t>(joint) >= joints.size()) return whole;
        const QMatrix4x4 toClip = viewProjection * (joint >= 0 ? joints[static_cast<std::size_t>(joint)] : node);
        for (int corner = 0; corner < 8; ++corner)
            bounds.add(toClip.map(QVector4D(corner & 1 ? box.high.x() : box.low.x(), corner & 2 ? box.high.y() : box.low.y(),
                                            corner & 4 ? box.high.z() : box.low.z(), 1)));
    }
    return bounds.pixels(margin);
}

QRect FigureRenderer::State::reachOf(std::size_t p, const QMatrix4x4& viewProjection, QSize size, float margin) {
    Boxes& boxes = primitiveBoxes[p];
    if (!boxes.known) fill(boxes, p, nullptr);
    return project(boxes, p, viewProjection, size, margin);
}

QRect FigureRenderer::State::pieceReachOf(std::size_t p, std::size_t piece, const QMatrix4x4& viewProjection, QSize size) {
    auto& known = pieceReach[p][piece];
    if (known) return *known;
    Boxes& boxes = pieceBoxes[p][piece];
    if (!boxes.known) fill(boxes, p, &primitives[p].pieces[piece].vertices);
    known = project(boxes, p, viewProjection, size, reachMargin);
    return *known;
}

GLuint FigureRenderer::State::program(const char* fragment, std::string& error) {
    const auto compile = [&](GLenum kind, const char* source) -> GLuint {
        const GLuint shader = gl->glCreateShader(kind);
        gl->glShaderSource(shader, 1, &source, nullptr);
        gl->glCompileShader(shader);
        GLint ok = 0;
        gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            gl->glGetShaderInfoLog(shader, sizeof log, nullptr, log);
            error = std::string("a shader did not compile: ") + log;
            gl->glDeleteShader(shader);
            return 0;
        }
        return shader;
    };
    const GLuint vertex = compile(GL_VERTEX_SHADER, shading::vertexShader);
    if (!vertex) return 0;
    const GLuint pixel = compile(GL_FRAGMENT_SHADER, fragment);
    if (!pixel) {
        gl->glDeleteShader(vertex);
        return 0;
    }
    const GLuint linked = gl->glCreateProgram();
    gl->glAttachShader(linked, vertex);
    gl->glAttachShader(linked, pixel);
    gl->glLinkProgram(linked);
    gl->glDeleteShader(vertex);
    gl->glDeleteShader(pixel);
    GLint ok = 0;
    gl->glGetProgramiv(linked, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        gl->glGetProgramInfoLog(linked, sizeof log, nullptr, log);
        error = std::string("the shaders did not link: ") + log;
        gl->glDeleteProgram(linked);
        return 0;
    }
    return linked;
}

void FigureRenderer::State::releaseModel() {
    last.reset();
    primitiveBoxes.clear();
    pieceBoxes.clear();
    pieceReach.clear();
    blendChanged.clear();
    for (auto& p : primitives) {
        gl->glDeleteVertexArrays(1, &p.vertexArray);
        const GLuint buffers[] = {p.positions, p.normals, p.joints, p.weights, p.indices};
        gl->glDeleteBuffers(5, buffers);
    }
    primitives.clear();
    figure.reset();
}

void FigureRenderer::State::releaseFrames() {
    const GLuint buffers[] = {colour, depth};
    gl->glDeleteFramebuffers(1, &frame);
    gl->glDeleteRenderbuffers(2, buffers);
    frame = colour = depth = 0;
    frameSize = {};
}

bool FigureRenderer::State::ensureFrames(QSize size) {
    if (size == frameSize) return true;
    releaseFrames();
    const auto storage = [&](GLuint& buffer, GLenum format, GLenum attachment) {
        gl->glGenRenderbuffers(1, &buffer);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, buffer);
        gl->glRenderbufferStorage(GL_RENDERBUFFER, format, size.width(), size.height());
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, buffer);
    };
    gl->glGenFramebuffers(1, &frame);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, frame);
    storage(colour, GL_RGBA8, GL_COLOR_ATTACHMENT0);
    storage(depth, GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT);
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        releaseFrames();
        return false;
    }
    frameSize = size;
    return true;
}

void FigureRenderer::State::drawPass(GLuint program, const QMatrix4x4& viewProjection, const QMatrix4x4& view, QSize size,
                                     float outline) {
    gl->glUseProgram(program);
    const auto at = [&](const char* name) { return gl->glGetUniformLocation(program, name); };
    gl->glUniformMatrix4fv(at("viewProjection"), 1, GL_FALSE, viewProjection.constData());
    gl->glUniformMatrix4fv(at("view"), 1, GL_FALSE, view.constData());
    gl->glUniform1f(at("outline"), outline);
    gl->glUniform2f(at("viewport"), static_cast<float>(size.width()), static_cast<float>(size.height()));
    gl->glUniform1i(at("jointMatrices"), 0);
    gl->glUniform1f(at("shade"), shading::outlineShade);
    const GLint modelAt = at("model"), skinnedAt = at("skinned"), baseAt = at("jointBase"), colourAt = at("baseColor");
    const auto& model = figure->model();
    for (std::size_t p = 0; p < primitives.size(); ++p) {
        const model::Primitive& primitive = model.primitives[p];
        if (outline > 0 && !primitive.material.outlined) continue;
        if (p < primitiveReach.size() && !primitiveReach[p].intersects(scissor)) continue;
        const bool skinned = primitive.skin >= 0;
        const QMatrix4x4 place = !skinned && primitive.node >= 0 ? figure->nodeWorlds()[static_cast<std::size_t>(primitive.node)] : QMatrix4x4();
        gl->glUniformMatrix4fv(modelAt, 1, GL_FALSE, place.constData());
        gl->glUniform1i(skinnedAt, skinned ? 1 : 0);
        gl->glUniform1i(baseAt, skinned ? static_cast<GLint>(figure->skinOffset(primitive.skin)) : 0);
        const auto& c = primitive.material.baseColor;
        gl->glUniform4f(colourAt, c[0], c[1], c[2], std::clamp(c[3], 0.0f, 1.0f));
        // A mirrored node turns the winding once more.
        gl->glFrontFace(place.determinant() < 0 ? GL_CCW : GL_CW);
        const GpuPrimitive& gpu = primitives[p];
        gl->glBindVertexArray(gpu.vertexArray);
        // The pieces that reach the pixels drawn, those next to each other
        // in one call. Closed surfaces show only their front faces (but the
        // outline's hull is culled as a whole); open ones both sides.
        // A primitive the pixels drawn hold whole is drawn whole.
        const bool cut = p < pieceReach.size() && pieceReach[p].size() == gpu.pieces.size() && p < primitiveReach.size() &&
                         !scissor.contains(primitiveReach[p]);
        GLsizei first = 0, count = 0;
        bool culled = false;
        const auto flush = [&] {
            if (count == 0) return;
            if (outline == 0 && culled) gl->glEnable(GL_CULL_FACE);
            gl->glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT,
                               reinterpret_cast<const void*>(static_cast<std::uintptr_t>(first) * sizeof(std::uint32_t)));
            if (outline == 0 && culled) gl->glDisable(GL_CULL_FACE);
            count = 0;
        };
        for (std::size_t c = 0; c < gpu.pieces.size(); ++c) {
            const Piece& piece = gpu.pieces[c];
            if (cut && !pieceReachOf(p, c, viewProjection, size).intersects(scissor)) continue;
            if (count > 0 && (first + count != piece.first || (outline == 0 && culled != piece.closed))) flush();
            if (count == 0) {
                first = piece.first;
                culled = piece.closed;
            }
            count += piece.count;
        }
        flush();
    }
    gl->glFrontFace(GL_CW);
    gl->glBindVertexArray(0);
}

FigureRenderer::FigureRenderer(std::unique_ptr<State> state) : state_(std::move(state)) {}

FigureRenderer::~FigureRenderer() {
    if (!state_->current()) return;
    state_->releaseModel();
    state_->releaseFrames();
    state_->gl->glDeleteProgram(state_->surfaceProgram);
    state_->gl->glDeleteProgram(state_->outlineProgram);
    state_->gl->glDeleteTextures(1, &state_->jointTexture);
    state_->context.doneCurrent();
}

std::unique_ptr<FigureRenderer> FigureRenderer::create(std::string& error) {
    auto state = std::make_unique<State>();
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(0);  // the frames are our own
    state->context.setFormat(format);
    if (!state->context.create()) {
        error = "no OpenGL context could be made";
        return nullptr;
    }
    const QSurfaceFormat made = state->context.format();
    if (made.renderableType() != QSurfaceFormat::OpenGL || std::pair(made.majorVersion(), made.minorVersion()) < std::pair(3, 3)) {
        error = "the display offers OpenGL " + std::to_string(made.majorVersion()) + "." + std::to_string(made.minorVersion()) +
                ", below 3.3";
        return nullptr;
    }
    state->surface.setFormat(made);
    state->surface.create();
    if (!state->current()) {
        error = "the OpenGL context could not be made current";
        return nullptr;
    }
    state->gl = state->context.extraFunctions();
    auto* gl = state->gl;
    state->surfaceProgram = state->program(shading::surfaceFragmentShader, error);
    state->outlineProgram = state->surfaceProgram ? state->program(shading::outlineFragmentShader, error) : 0;
    if (!state->outlineProgram) return nullptr;
    gl->glGenTextures(1, &state->jointTexture);
    gl->glBindTexture(GL_TEXTURE_2D, state->jointTexture);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return std::unique_ptr<FigureRenderer>(new FigureRenderer(std::move(state)));
}

void FigureRenderer::chooseSoftwareThreads() {
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS")) qputenv("LP_NUM_THREADS", "0");
}

bool FigureRenderer::hasModel() const {
    return state_->figure != nullptr;
}

bool FigureRenderer::setModel(model::Model model, std::string& error) {
    if (auto fault = figure::Figure::fault(model)) {
        error = *fault;
        return false;
    }
    State& s = *state_;
    if (!s.current()) {
        error = "the OpenGL context could not be made current";
        return false;
    }
    auto* gl = s.gl;
    s.releaseModel();
    s.figure = std::make_unique<figure::Figure>(std::move(model));
    const auto& primitives = s.figure->model().primitives;
    const auto buffer = [&](GLuint& name, GLenum target, const void* data, std::size_t bytes, GLenum usage) {
        gl->glGenBuffers(1, &name);
        gl->glBindBuffer(target, name);
        gl->glBufferData(target, static_cast<GLsizeiptr>(bytes), data, usage);
    };
    for (std::size_t p = 0; p < primitives.size(); ++p) {
        const model::Primitive& primitive = primitives[p];
        GpuPrimitive gpu;
        gl->glGenVertexArrays(1, &gpu.vertexArray);
        gl->glBindVertexArray(gpu.vertexArray);
        // Vertices a face shape moves are written again as the face moves.
        const GLenum usage = primitive.targets.empty() ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW;
        const auto& positions = s.figure->positions(p);
        const auto& normals = s.figure->normals(p);
        buffer(gpu.positions, GL_ARRAY_BUFFER, positions.data(), positions.size() * sizeof(float), usage);
        gl->glVertexAttribPointer(shading::positionAttribute, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        gl->glEnableVertexAttribArray(shading::positionAttribute);
        buffer(gpu.normals, GL_ARRAY_BUFFER, normals.data(), normals.size() * sizeof(float), usage);
        gl->glVertexAttribPointer(shading::normalAttribute, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        gl->glEnableVertexAttribArray(shading::normalAttribute);
        if (primitive.skin >= 0) {
            buffer(gpu.joints, GL_ARRAY_BUFFER, primitive.joints.data(), primitive.joints.size() * sizeof(std::uint16_t), GL_STATIC_DRAW);
            gl->glVertexAttribIPointer(shading::jointsAttribute, 4, GL_UNSIGNED_SHORT, 0, nullptr);
            gl->glEnableVertexAttribArray(shading::jointsAttribute);
            buffer(gpu.weights, GL_ARRAY_BUFFER, primitive.weights.data(), primitive.weights.size() * sizeof(float), GL_STATIC_DRAW);
            gl->glVertexAttribPointer(shading::weightsAttribute, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
            gl->glEnableVertexAttribArray(shading::weightsAttribute);
        }
        const CullableSplit split = splitClosed(primitive.positions, primitive.indices);
        cutIntoPieces(split.indices, 0, split.closedCount, true, gpu.pieces);
        cutIntoPieces(split.indices, split.closedCount, split.indices.size(), false, gpu.pieces);
        buffer(gpu.indices, GL_ELEMENT_ARRAY_BUFFER, split.indices.data(), split.indices.size() * sizeof(std::uint32_t),
               GL_STATIC_DRAW);
        gpu.indexCount = static_cast<GLsizei>(split.indices.size());
        gpu.closedCount = static_cast<GLsizei>(split.closedCount);
        s.primitives.push_back(gpu);
    }
    gl->glBindVertexArray(0);
    s.jointRows = static_cast<GLsizei>(std::max<std::size_t>(1, s.figure->jointMatrixCount()));
    s.jointTexels.assign(static_cast<std::size_t>(s.jointRows) * 16, 0.0f);
    gl->glBindTexture(GL_TEXTURE_2D, s.jointTexture);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 4, s.jointRows, 0, GL_RGBA, GL_FLOAT, s.jointTexels.data());
    return true;
}

QImage FigureRenderer::draw(const rig::Pose& pose, QSize size, QColor background, double pixelRatio, Framing framing) {
    State& s = *state_;
    s.lastChange = QRect(QPoint(0, 0), size);
    if (size.isEmpty() || !s.current() || !s.ensureFrames(size)) return {};
    auto* gl = s.gl;

    gl->glBindFramebuffer(GL_FRAMEBUFFER, s.frame);
    gl->glViewport(0, 0, size.width(), size.height());
    const float alpha = static_cast<float>(background.alphaF());
    // Blue first, as the shaders write it.
    gl->glClearColor(static_cast<float>(background.blueF()) * alpha, static_cast<float>(background.greenF()) * alpha,
                     static_cast<float>(background.redF()) * alpha, alpha);
    // Only the pixels the figure can reach are cleared, drawn and read back;
    // the rest of the frame is the clear colour. Over the last frame, only
    // `overOnly` of them is new.
    QRect drawn;
    std::optional<QRect> overOnly;

    if (s.figure) {
        figure::Figure& figure = *s.figure;
        figure.pose(pose);
        s.blendChanged.assign(figure.model().primitives.size(), 0);
        for (const std::size_t p : figure.morph(pose.face)) {
            s.blendChanged[p] = 1;
            const auto& positions = figure.positions(p);
            const auto& normals = figure.normals(p);
            gl->glBindBuffer(GL_ARRAY_BUFFER, s.primitives[p].positions);
            gl->glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(positions.size() * sizeof(float)), positions.data());
            gl->glBindBuffer(GL_ARRAY_BUFFER, s.primitives[p].normals);
            gl->glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(normals.size() * sizeof(float)), normals.data());
        }
        s.forgetChangedBoxes();

        // The camera frames the rest pose's bounds where the figure's outline is.
        auto low = figure.boundsMin();
        const auto& high = figure.boundsMax();
        if (framing == Framing::headAndShoulders) low[1] = high[1] - portraitShare * (high[1] - low[1]);
        const QVector3D middle((low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2);
        const float halfHeight = std::max(1e-3f, (high[1] - low[1]) / 2), halfWidth = std::max(1e-3f, (high[0] - low[0]) / 2);
        const float halfDepth = std::max(1e-3f, (high[2] - low[2]) / 2);
        const float aspect = static_cast<float>(size.width()) / static_cast<float>(size.height());
        const float slope = std::tan(fieldOfView * static_cast<float>(M_PI) / 360.0f);
        const float distance = halfDepth + std::max(halfHeight / (heightFilled * slope), halfWidth / (widthFilled * slope * aspect));
        QMatrix4x4 view;
        view.lookAt(middle + QVector3D(0, 0, distance), middle, QVector3D(0, 1, 0));
        QMatrix4x4 projection;
        // Rows come back from the top, as the image keeps them: the frame is
        // drawn upside down, and the middle of the figure moved down.
        projection.scale(1, -1, 1);
        projection.translate(0, 1 - 2 * figureMiddle, 0);
        projection.perspective(fieldOfView, aspect, std::max(0.01f, distance - 4 * (halfHeight + halfDepth)),
                               distance + 4 * (halfHeight + halfDepth));
        const QMatrix4x4 viewProjection = projection * view;
        const float outline = shading::outlineWidth * static_cast<float>(std::max(1.0, pixelRatio));
        const bool over = s.last && !s.last->frame.isNull() && s.last->size == size && s.last->background == background &&
                          s.last->pixelRatio == pixelRatio && s.last->framing == framing;
        if (over) {
            s.keepStillJoints(viewProjection, size);
            // Drawn again where the figure moved, a pixel or two around
            // it read back: the smoothing there needs the pixels beside.
            const QRect changed = s.moved(viewProjection, size, outline);
            s.reach(viewProjection, size, outline);
            overOnly = changed.adjusted(-1, -1, 1, 1) & QRect(QPoint(0, 0), size);
            drawn = changed.adjusted(-2, -2, 2, 2) & QRect(QPoint(0, 0), size);
            if (changed.isEmpty()) overOnly = drawn = QRect();
        } else {
            drawn = s.reach(viewProjection, size, outline);
        }
        s.remember(size, background, pixelRatio, framing);

        if (!drawn.isEmpty()) {
            const auto& joints = figure.jointMatrices();
            for (std::size_t j = 0; j < joints.size(); ++j) std::copy_n(joints[j].constData(), 16, s.jointTexels.begin() + 16 * j);
            gl->glActiveTexture(GL_TEXTURE0);
            gl->glBindTexture(GL_TEXTURE_2D, s.jointTexture);
            gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, s.jointRows, GL_RGBA, GL_FLOAT, s.jointTexels.data());
            // The projection flipped the rows: the framebuffer's rows from
            // the bottom are the image's from the top, as read back.
            gl->glEnable(GL_SCISSOR_TEST);
            gl->glScissor(drawn.x(), drawn.y(), drawn.width(), drawn.height());
            s.scissor = drawn;
            gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            gl->glEnable(GL_DEPTH_TEST);
            gl->glDepthFunc(GL_LESS);
            gl->glEnable(GL_BLEND);
            gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            gl->glFrontFace(GL_CW);  // the flip turned the winding
            gl->glCullFace(GL_BACK);
            s.drawPass(s.surfaceProgram, viewProjection, view, size, 0);
            // The inverted hull: the outline's back faces, pushed out.
            gl->glEnable(GL_CULL_FACE);
            gl->glCullFace(GL_FRONT);
            s.drawPass(s.outlineProgram, viewProjection, view, size, outline);
            gl->glDisable(GL_CULL_FACE);
            gl->glDisable(GL_BLEND);
            gl->glDisable(GL_DEPTH_TEST);
            gl->glDisable(GL_SCISSOR_TEST);
        }
    }

    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const auto readInto = [&](QImage& image, const QRect& area, QPoint at) {
        gl->glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(image.bytesPerLine() / 4));
        // Little-endian ARGB32 is B, G, R, A in memory, as the frame holds it.
        gl->glReadPixels(area.x(), area.y(), area.width(), area.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.scanLine(at.y()) + 4 * at.x());
        gl->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    };
    QImage frame;
    if (overOnly) {
        frame = std::move(s.last->frame);  // written in place where the caller let go of it
        if (!drawn.isEmpty()) {
            // Smoothed on its own, the border of what was read is wrong (it
            // lacks the pixels beyond); what lies a pixel inside is right.
            // Read into pixels kept from frame to frame, seen as an image of
            // the read area's size: no buffer is made and faulted in anew
            // each frame.
            s.readBack.resize(static_cast<std::size_t>(drawn.width()) * static_cast<std::size_t>(drawn.height()));
            QImage raw(reinterpret_cast<uchar*>(s.readBack.data()), drawn.width(), drawn.height(), drawn.width() * 4,
                       QImage::Format_ARGB32_Premultiplied);
            readInto(raw, drawn, {0, 0});
            smoothEdges(raw);
            const QRect keep = overOnly->translated(-drawn.topLeft());
            for (int y = keep.top(); y <= keep.bottom(); ++y)
                std::memcpy(frame.scanLine(y + drawn.y()) + 4 * overOnly->x(), raw.constScanLine(y) + 4 * keep.x(),
                            static_cast<std::size_t>(keep.width()) * 4);
        }
    } else {
        const std::uint32_t clear = clearPixel(background);
        frame = QImage(size, QImage::Format_ARGB32_Premultiplied);
        frame.fill(clear);
        if (!drawn.isEmpty()) readInto(frame, drawn, drawn.topLeft());
        // Only where the figure can be: around it the frame is its clear colour.
        if (!drawn.isEmpty()) smoothEdges(frame, drawn);
    }
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (gl->glGetError() != GL_NO_ERROR) {
        s.last.reset();
        return {};
    }
    if (s.last) s.last->frame = frame;
    s.lastChange = overOnly ? *overOnly : QRect(QPoint(0, 0), size);
    return frame;
}

QRect FigureRenderer::lastChange() const {
    return state_->lastChange;
}

}  // namespace lumora::scenerunner::render
