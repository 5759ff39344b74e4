#pragma once

// What the figure hears and sees of the user's activity, only while the host
// asks for activity animations: the audio of the music player's process
// (libSoundTap.so) gives its loudness and its beat (tracked on the clock the
// capture is given, steady seconds unless told), and while a browser is in
// front, small stills of the display (libScreenTap.so) give where the screen
// changes, which the figure looks at. Both plug-ins are opened by name from
// the renderer's folder when first needed; a missing file or symbol turns
// that part off with one warning.
// Blocking plug-in calls run on a serial thread of their own. No still is
// kept: each is reduced to a 16 × 12 grid of brightness in its callback.
//
// The plug-ins' callbacks carry no user pointer, so one capture at a time
// receives display stills (a process-wide slot, set before the callback is
// registered and cleared after the plug-in is shut down). Qt-free.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "RenderingProtocol/RenderingCommand.h"
#include "scenerunner/animation/BeatTracker.h"

namespace lumora::scenerunner::capture {

// A point of the screen, 0…1 from the top-left corner.
struct ScreenPoint {
    float x = 0, y = 0;
};

// Where a still differs from the one before: the 16 × 12 grid of a 128 × 96
// still decoded at 1/8 scale, cells under `masked` left out. None when
// nothing moved enough, the image does not decode or is not that size.
class ChangeFinder {
public:
    static constexpr int columns = 16, rows = 12;
    using Grid = std::array<float, columns * rows>;
    // The cells (column, row, inclusive) that belong to our own window.
    struct Mask {
        int left = 0, top = 0, right = -1, bottom = -1;
    };

    std::optional<ScreenPoint> feed(const unsigned char* jpeg, unsigned long length, Mask masked);

private:
    std::optional<Grid> previous_;
};

class ActivityCapture {
public:
    using Clock = std::function<double()>;  // seconds on a steady clock, from any thread
    explicit ActivityCapture(std::string libraryFolder, Clock clock = {});
    ~ActivityCapture();
    ActivityCapture(const ActivityCapture&) = delete;
    ActivityCapture& operator=(const ActivityCapture&) = delete;

    // Starts or stops the taps to match what the host asked for.
    void apply(bool enabled, const renderingprotocol::ActivityContext& context);
    // The screen in points, and our own window on it (origin lower-left, as the host sends it).
    void setScreen(double width, double height);
    void setOwnWindow(std::optional<renderingprotocol::ScreenRect> frame);

    // The music's loudness, 0…1, smoothed.
    float loudness() const { return loudness_.load(); }
    // The music's beat, on the capture's clock: 0 between beats … 1 on one;
    // 0 without a steady beat.
    float pulse(double t) const { return beat_.pulse(t); }
    animation::BeatTracker::Beat beat() const { return beat_.beat(); }
    // Called (on the tap's thread) when a steady beat is first followed in
    // the music, and again after one was let go of: a figure at rest looks
    // again at once instead of at its rest rate. Set before the taps start.
    void onBeatFound(std::function<void()> found);
    // The last place the screen changed, and a count of changes so far (a new one differs).
    std::optional<std::pair<ScreenPoint, std::uint64_t>> lastChange() const;
    // Our own window's centre on the screen (0…1 from the top-left), when known.
    std::optional<ScreenPoint> ownCentre() const;

    bool tapping() const { return tapping_.load(); }
    bool watching() const { return watching_.load(); }
    // Waits until every call asked for so far has run on the serial thread.
    void settle();

    // From the display plug-in's callback.
    void still(const unsigned char* jpeg, unsigned long length, int width, int height);

private:
    struct Plugins;
    bool soundReady();
    bool screenReady();
    void poll();
    ChangeFinder::Mask mask() const;

    std::unique_ptr<Plugins> plugins_;
    std::string folder_;
    Clock clock_;
    std::atomic<float> loudness_{0};
    animation::BeatTracker beat_;
    std::atomic<bool> tapping_{false}, watching_{false};
    std::atomic<bool> stopping_{false};
    bool beatSteady_ = false;  // the tap's thread only

    mutable std::mutex mutex_;  // guards what follows
    int wantedPid_ = 0;
    bool wantedScreen_ = false;
    bool polling_ = false;
    bool mixWarned_ = false;
    double screenWidth_ = 0, screenHeight_ = 0;
    std::optional<renderingprotocol::ScreenRect> ownWindow_;
    std::optional<std::pair<ScreenPoint, std::uint64_t>> lastChange_;
    std::function<void()> beatFound_;
    std::uint64_t changes_ = 0;
    ChangeFinder finder_;
};

}  // namespace lumora::scenerunner::capture
