#pragma once

// What the stand-in renderer draws with. The scene logic tells the backend
// what to show; the backend owns the figure, its window (the layer the host
// embeds) and its geometry. Motion from speech sits behind this interface too:
// a backend without motion keeps the empty defaults.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "RenderingProtocol/RenderingCommand.h"

namespace lumora::scenerunner {

// What the scene currently shows, applied from the host's commands.
struct SceneVisual {
    std::optional<std::string> characterId;
    std::int32_t camera = 0;
    float backgroundAlpha = 1;
    std::int32_t background = 0;
    std::int32_t personality = 0;
    std::optional<std::string> clothId;
    std::optional<std::string> hairId;
    std::optional<std::string> outfitBackgroundId;
    float hairColor[4] = {0, 0, 0, 0};
    float cameraDistance = 1;
    bool listening = false;
    bool speaking = false;
    std::vector<std::string> effects;  // the most recent first, a few at most
    std::string assetBundlesPath;  // the folder the host named for the characters' files; empty for none
    bool operator==(const SceneVisual& other) const = default;
};

// One step of a speech as the host sends it, and the moment its first audio
// piece goes back (from there its motion plays in step).
struct SpeechInput {
    enum class Kind { append, complete, playing, interruptInference, interruptAnimation };
    Kind kind = Kind::append;
    std::string id;
    std::vector<float> samples;  // 24 kHz mono, for append
};

// What informs the motion, the latest of each as the host sent it.
struct SceneSettings {
    bool characterLoaded = false;  // a character was asked for at least once
    std::optional<std::string> launchConfig;
    std::optional<renderingprotocol::GenerationSettings> generation;
    bool activityAnimationsEnabled = false;
    renderingprotocol::ActivityContext activity;
    std::optional<renderingprotocol::PointerState> pointer;
    std::optional<renderingprotocol::ScreenRect> windowFrame;
    bool frameTimeCounterVisible = false;
};

class SceneBackend {
public:
    virtual ~SceneBackend() = default;
    // The X11 window the host can embed; none when headless.
    virtual std::optional<std::uint32_t> layerId() = 0;
    virtual void show(const SceneVisual& visual) = 0;
    // 0 (closed) to 1 (wide open), from the level of the speech playing.
    virtual void setMouthLevel(float level) = 0;
    // Whether a point of the view in device pixels lies on the figure.
    virtual bool hitTest(float x, float y) = 0;
    // Calls `changed` (on any thread) whenever hit tests may answer anew for
    // the same point: the host resized the view, and the figure with it.
    virtual void onOutlineChange(std::function<void()> changed) { (void)changed; }

    // The figure's motion may have changed (speech, settings): a backend
    // that draws only while the figure moves draws again.
    virtual void motionChanged() {}

    virtual void speech(const SpeechInput&) {}
    virtual void settings(const SceneSettings&) {}
    // Seconds of that speech with motion queued: 0 while none is, unlimited
    // for a backend that makes no motion.
    virtual double motionReach(const std::string&) { return std::numeric_limits<double>::infinity(); }
};

// Where a backend that draws nothing puts its figure for hit tests: an
// ellipse centred horizontally in the lower two thirds of a view of the given
// size. (A window that draws the figure tests against its drawn pixels.)
struct FigureGeometry {
    float centerX, centerY, radiusX, radiusY;
    static FigureGeometry forView(float width, float height);
    bool contains(float x, float y) const;
};

}  // namespace lumora::scenerunner
