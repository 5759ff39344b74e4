/*
 * Loads a sound and a display plug-in at run time and turns them into a music loudness, a steady
 * beat and the place on the screen that last changed. A request is compared with what was last
 * wanted, and the difference is queued on one serial thread, where the plug-ins are opened,
 * started, stopped and read. Sound is pulled there in rounds that queue one another. Stills are
 * instead pushed in by the display plug-in's callback, which finds its object through a global
 * slot. What both sides and the callers share is kept under `mutex_`; destruction drains the
 * serial thread first.
 */
#include "ActivityCapture.h"

#include <dlfcn.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <span>
#include <iostream>
#include <thread>
#include <utility>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "plugins/screentap/ScreenCapture.h"
#include "plugins/soundtap/AudioCapture.h"

namespace lumora::scenerunner::capture {

namespace {

// The size is tied to the change grid: at 1/8 scale 128 x 96 decodes to 16 x 12 cells. Change one
// and `ChangeFinder`'s columns and rows must follow, or every still is refused.
constexpr int stillDelayMs = 500, stillWidth = 128, stillHeight = 96, stillQuality = 60;
constexpr auto pollInterval = std::chrono::milliseconds(20);
// Mean change of a cell's brightness (0…255) below which the screen is still.
constexpr float changeThreshold = 2.0f;

void warn(const std::string& text) { std::cerr << "scenerunner: " << text << "\n"; }

std::mutex slotMutex;
ActivityCapture* slot = nullptr;  // the one capture the display plug-in's callback reaches

// `slotMutex` stays held through the whole call, so once the destructor has cleared the slot under
// it, no callback is still inside the object. `still` takes `mutex_` within it: nothing may take
// the two in the opposite order.
extern "C" void stillArrived(const uint8_t* jpeg, uint64_t length, int32_t width, int32_t height) {
    std::lock_guard lock(slotMutex);
    if (slot != nullptr) slot->still(jpeg, static_cast<unsigned long>(length), width, height);
}

template <class F>
bool bind(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

}  // namespace

// Gives the centre of what changed since the last decoded still, as fractions of the width and
// height from the top left. The first still only fills the grid; one that does not decode leaves
// the older grid to compare with.
std::optional<ScreenPoint> ChangeFinder::feed(const unsigned char* jpeg, unsigned long length, Mask masked) {
    if (jpeg == nullptr || length == 0) return std::nullopt;
    tjhandle decoder = tjInitDecompress();
    if (decoder == nullptr) return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    Grid grid{};
    std::array<unsigned char, columns * rows> pixels{};
    // Only a still of the asked size decodes to the grid at 1/8 scale.
    const bool decoded =
        tjDecompressHeader3(decoder, jpeg, length, &width, &height, &subsampling, &colourspace) == 0 &&
        width == 8 * columns && height == 8 * rows &&
        tjDecompress2(decoder, jpeg, length, pixels.data(), columns, columns, rows, TJPF_GRAY, TJFLAG_FASTDCT) == 0;
    tjDestroy(decoder);
    if (!decoded) return std::nullopt;
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = float(pixels[i]);

    std::optional<ScreenPoint> centre;
    if (previous_) {
        float total = 0, x = 0, y = 0;
        int counted = 0;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                // Both edges of the mask count as masked. A masked cell is left out of the mean as
                // well, so a large window does not thin out the change around it.
                if (c >= masked.left && c <= masked.right && r >= masked.top && r <= masked.bottom) continue;
                const float change = std::abs(grid[std::size_t(r * columns + c)] - (*previous_)[std::size_t(r * columns + c)]);
                total += change;
                // Each cell pulls with the weight of its change, from its middle: if only column 3
                // of 16 changed, x is 3.5 / 16, about 0.22.
                x += change * (float(c) + 0.5f);
                y += change * (float(r) + 0.5f);
                ++counted;
            }
        }
        // That is a mean of at least 0.5 and a sum of at least 8. With all 192 cells counted the
        // mean alone asks for a sum of 96; the second test decides when fewer than 16 cells are
        // unmasked. It also keeps the divisions below from dividing by zero.
        if (counted > 0 && total / float(counted) >= changeThreshold / 4 && total >= changeThreshold * 4)
            centre = ScreenPoint{x / total / float(columns), y / total / float(rows)};
    }
    previous_ = grid;
    return centre;
}

// The entry points and flags here are used on the serial thread, so they have no lock of their
// own. `sound.start` and `screen.initialize` double as the sign that a whole plug-in was bound.
struct ActivityCapture::Plugins {
    struct {
        void* handle = nullptr;
        decltype(&AudioCapture_StartProcessLoopback) start = nullptr;
        decltype(&AudioCapture_Read) read = nullptr;
        decltype(&AudioCapture_GetLastError) lastError = nullptr;
        decltype(&AudioCapture_Stop) stop = nullptr;
        decltype(&AudioCapture_GetSampleRate) rate = nullptr;  // optional: 48 kHz without it
        bool tried = false;
    } sound;
    struct {
        void* handle = nullptr;
        decltype(&ScreenCapture_Initialize) initialize = nullptr;
        decltype(&ScreenCapture_Start) start = nullptr;
        decltype(&ScreenCapture_Stop) stop = nullptr;
        decltype(&ScreenCapture_Shutdown) shutdown = nullptr;
        bool initialised = false;
        bool tried = false;
    } screen;
    std::shared_ptr<concurrencykit::SerialExecutor> calls = concurrencykit::SerialExecutor::makeWithThread("scenerunner.capture");
};

ActivityCapture::ActivityCapture(std::string libraryFolder, Clock clock)
    : plugins_(std::make_unique<Plugins>()),
      folder_(std::move(libraryFolder)),
      clock_(clock ? std::move(clock) : Clock([] {
          return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      })) {}

// Each plug-in is opened the first time it is needed, on the serial thread; a
// failure is final (one warning). Never closed: the libraries may hold threads.
bool ActivityCapture::soundReady() {
    auto& sound = plugins_->sound;
    // `exchange` hands back the old flag: the first call goes on to load, later ones return that
    // first outcome.
    if (std::exchange(sound.tried, true)) return sound.start != nullptr;
    const std::string path = folder_ + "/libSoundTap.so";
    sound.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (sound.handle == nullptr ||
        !(bind(sound.handle, "AudioCapture_StartProcessLoopback", sound.start) &&
          bind(sound.handle, "AudioCapture_Read", sound.read) &&
          bind(sound.handle, "AudioCapture_GetLastError", sound.lastError) && bind(sound.handle, "AudioCapture_Stop", sound.stop))) {
        warn("no music bounce: " + path + (sound.handle ? " lacks an entry point" : " does not load"));
        // `start` is bound first and may be set although a later name was missing. Clearing it is
        // what marks the plug-in as unusable.
        sound.start = nullptr;
    }
    if (sound.start != nullptr) bind(sound.handle, "AudioCapture_GetSampleRate", sound.rate);
    return sound.start != nullptr;
}

bool ActivityCapture::screenReady() {
    auto& screen = plugins_->screen;
    if (std::exchange(screen.tried, true)) return screen.initialize != nullptr;
    const std::string path = folder_ + "/libScreenTap.so";
    screen.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (screen.handle == nullptr ||
        !(bind(screen.handle, "ScreenCapture_Initialize", screen.initialize) &&
          bind(screen.handle, "ScreenCapture_Start", screen.start) && bind(screen.handle, "ScreenCapture_Stop", screen.stop) &&
          bind(screen.handle, "ScreenCapture_Shutdown", screen.shutdown))) {
        warn("no look at the screen: " + path + (screen.handle ? " lacks an entry point" : " does not load"));
        screen.initialize = nullptr;
    }
    return screen.initialize != nullptr;
}

// The stop is queued behind whatever `apply` queued before it, so a tap or display still about to
// start is started and then stopped, not left running.
ActivityCapture::~ActivityCapture() {
    stopping_ = true;
    plugins_->calls->enqueue([this] {
        auto& p = *plugins_;
        if (p.screen.initialised) {
            p.screen.stop();
            p.screen.shutdown();
            p.screen.initialised = false;
            std::lock_guard lock(slotMutex);
            if (slot == this) slot = nullptr;
        }
        if (p.sound.start != nullptr && tapping_) p.sound.stop();
        tapping_ = watching_ = false;
    });
    // A round of reading may have queued the next before it saw the stop: that one ends the rounds.
    for (;;) {
        // Queued tasks hold a bare `this`, so the object must outlive them. `polling_` is cleared
        // by the last round itself, which makes it the sign that no further round is queued.
        settle();
        std::lock_guard lock(mutex_);
        if (!polling_) break;
    }
}

// Waits until everything queued before it has run. Called on the serial thread itself it would
// wait forever.
void ActivityCapture::settle() {
    std::promise<void> done;
    auto future = done.get_future();
    plugins_->calls->enqueue([&done] { done.set_value(); });
    future.wait();
}

void ActivityCapture::apply(bool enabled, const renderingprotocol::ActivityContext& context) {
    const int pid = enabled && context.musicPid > 0 ? context.musicPid : 0;  // 0 or less is none
    const bool screen = enabled && context.fgBrowser;
    std::lock_guard lock(mutex_);
    // Repeating the same request does nothing, even if the tap failed to start: it is tried again
    // only after the wanted pid has changed.
    if (pid != wantedPid_) {
        wantedPid_ = pid;
        mixWarned_ = false;
        plugins_->calls->enqueue([this, pid] {
            if (!soundReady()) return;
            auto& sound = plugins_->sound;
            if (tapping_) {
                sound.stop();
                tapping_ = false;
                loudness_ = 0;
            }
            beat_.reset();  // another player's music, or none
            beatSteady_ = false;
            if (pid == 0) return;
            const int32_t status = sound.start(pid);
            const char* error = sound.lastError();
            if (status == 0 && error != nullptr && *error != '\0') {
                // It could not tap the process and hears the whole mix instead,
                // the figure's own voice too: no bounce from that.
                sound.stop();
                std::lock_guard lock(mutex_);
                if (!mixWarned_) warn("no music bounce: the player's audio alone cannot be tapped (" + std::string(error) + ")");
                mixWarned_ = true;
                return;
            }
            if (status != 0) {
                warn("no music bounce: " + std::string(error ? error : "the tap did not start"));
                return;
            }
            tapping_ = true;
            std::lock_guard lock(mutex_);
            // When the tap moves from one player straight to another, a round of the old one may
            // still be queued and will simply carry on. Queuing a second would leave two chains of
            // rounds reading the same tap.
            if (!polling_) {
                polling_ = true;
                plugins_->calls->enqueue([this] { poll(); });
            }
        });
    }
    if (screen != wantedScreen_) {
        wantedScreen_ = screen;
        plugins_->calls->enqueue([this, screen] {
            if (!screenReady()) return;
            auto& p = plugins_->screen;
            if (screen && !p.initialised) {
                {
                    std::lock_guard lock(slotMutex);
                    if (slot != nullptr && slot != this) {
                        warn("no look at the screen: another capture holds the display plug-in");
                        return;
                    }
                    // Taken before the plug-in is initialised, so a still that comes at once finds
                    // its receiver. It is given back if that fails, otherwise kept until
                    // destruction, even while the display capture is stopped.
                    slot = this;
                }
                if (p.initialize(&stillArrived, stillDelayMs, stillWidth, stillHeight, stillQuality) != 0) {
                    warn("no look at the screen: the display capture did not initialise");
                    std::lock_guard lock(slotMutex);
                    slot = nullptr;
                    return;
                }
                p.initialised = true;
            }
            if (!p.initialised) return;
            if (screen) {
                watching_ = p.start() == 0;
                if (!watching_) warn("no look at the screen: the display capture did not start");
            } else {
                p.stop();
                watching_ = false;
                std::lock_guard lock(mutex_);
                // A place seen before the stop is no longer offered. The count in `changes_` runs
                // on, so a later change cannot carry a number already used.
                lastChange_.reset();
            }
        });
    }
}

// Reads what the tap heard since the last round; rounds follow each other on
// the serial thread while the tap runs.
void ActivityCapture::poll() {
    if (stopping_ || !tapping_) {
        std::lock_guard lock(mutex_);
        polling_ = false;
        return;
    }
    std::vector<float> samples(4096);
    double sum = 0;
    std::size_t count = 0;
    const int32_t reported = plugins_->sound.rate ? plugins_->sound.rate() : 0;
    const int rate = reported > 0 ? reported : 48000;
    for (int round = 0; round < 8; ++round) {
        const int32_t got = plugins_->sound.read(samples.data(), int32_t(samples.size()));
        if (got <= 0) break;
        for (int32_t i = 0; i < got; ++i) {
            // One NaN in the sum would pass into `loudness_` and, as each value is blended from
            // the last, stay there.
            const float v = std::isfinite(samples[std::size_t(i)]) ? samples[std::size_t(i)] : 0.0f;
            sum += double(v) * v;
        }
        count += std::size_t(got);
        // What was read was heard up to now.
        beat_.feed(std::span<const float>(samples.data(), std::size_t(got)), rate, clock_());
    }
    const auto beat = beat_.beat();
    const bool steady = beat.steadyAt(beat.heardUntil);
    // Reported once as the beat becomes steady, and again only after it was lost or the player
    // changed.
    if (steady && !beatSteady_) {
        std::function<void()> found;
        {
            std::lock_guard lock(mutex_);
            // Copied under the lock but called outside it, so the function may itself call methods
            // that take `mutex_`. It runs on the serial thread and must not wait for that thread.
            found = beatFound_;
        }
        if (found) found();
    }
    beatSteady_ = steady;
    // Root mean square times three: 0.25 gives 0.75, and anything from a third up gives 1. With
    // nothing read the level is 0, so the loudness fades.
    const float level = count > 0 ? std::clamp(float(std::sqrt(sum / double(count))) * 3.0f, 0.0f, 1.0f) : 0.0f;
    // Up fast, down slowly: the bounce follows the beat's loudness, not each cycle.
    const float previous = loudness_.load();
    // At a level of 0.8, a rise from 0 goes 0.4, 0.6, 0.7; in silence 0.8 falls to 0.72, then
    // 0.648.
    loudness_ = level > previous ? previous + 0.5f * (level - previous) : previous + 0.1f * (level - previous);
    std::this_thread::sleep_for(pollInterval);
    // Queuing the next round instead of looping lets a waiting `apply` or the destructor's stop
    // run in between.
    plugins_->calls->enqueue([this] { poll(); });
}

void ActivityCapture::onBeatFound(std::function<void()> found) {
    std::lock_guard lock(mutex_);
    beatFound_ = std::move(found);
}

void ActivityCapture::setScreen(double width, double height) {
    std::lock_guard lock(mutex_);
    if (std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0) {
        screenWidth_ = width;
        screenHeight_ = height;
    }
}

void ActivityCapture::setOwnWindow(std::optional<renderingprotocol::ScreenRect> frame) {
    std::lock_guard lock(mutex_);
    ownWindow_ = frame;
}

// The number beside the point rises with each change found, so a caller can tell a new change at
// the same place from one already seen.
std::optional<std::pair<ScreenPoint, std::uint64_t>> ActivityCapture::lastChange() const {
    std::lock_guard lock(mutex_);
    return lastChange_;
}

std::optional<ScreenPoint> ActivityCapture::ownCentre() const {
    std::lock_guard lock(mutex_);
    if (!ownWindow_ || screenWidth_ <= 0 || screenHeight_ <= 0) return std::nullopt;
    const auto& w = *ownWindow_;
    // On a 1920 x 1080 screen, a 480 x 540 window at (480, 0) gives x = 720 / 1920 = 0.375 and y =
    // 1 - 270 / 1080 = 0.75, counted from the top.
    const double x = (w.x + w.width / 2) / screenWidth_, y = 1 - (w.y + w.height / 2) / screenHeight_;
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return ScreenPoint{float(std::clamp(x, 0.0, 1.0)), float(std::clamp(y, 0.0, 1.0))};
}

// Reads the window and screen size without locking: the caller must hold `mutex_`, as `still`
// does.
ChangeFinder::Mask ActivityCapture::mask() const {
    if (!ownWindow_ || screenWidth_ <= 0 || screenHeight_ <= 0) return {};
    const auto& w = *ownWindow_;
    // The same window covers columns 4 to 8 and rows 6 to 12. Results run from -1 to the number of
    // cells, both outside the grid, so a window wholly off one side masks nothing.
    const auto cell = [](double at, double size, int cells) {
        const double v = std::floor(at / size * cells);
        return std::isfinite(v) ? int(std::clamp(v, -1.0, double(cells))) : -1;
    };
    // The host's frame has its origin at the lower left; the grid's rows run from the top.
    return {cell(w.x, screenWidth_, ChangeFinder::columns), cell(screenHeight_ - (w.y + w.height), screenHeight_, ChangeFinder::rows),
            cell(w.x + w.width, screenWidth_, ChangeFinder::columns), cell(screenHeight_ - w.y, screenHeight_, ChangeFinder::rows)};
}

void ActivityCapture::still(const unsigned char* jpeg, unsigned long length, int width, int height) {
    if (width != stillWidth || height != stillHeight) return;
    std::lock_guard lock(mutex_);
    if (const auto centre = finder_.feed(jpeg, length, mask())) lastChange_ = std::pair{*centre, ++changes_};
}

}  // namespace lumora::scenerunner::capture
