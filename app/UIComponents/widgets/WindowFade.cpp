/*
 * Fades top-level windows and decides when they are mapped. Alpha, order and a fade number live as
 * dynamic properties on the window, and apply turns the first two into opacity and visibility.
 * Each fade is a coroutine on the main executor that steps the alpha through setWindowAlpha;
 * starting or stopping a fade raises the number, which makes earlier fades let go. A running count
 * tells waiters when the last fade has ended.
 */
#include "UIComponents/widgets/WindowFade.h"

#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "UIComponents/Animation.h"
#include "WindowSystem/X11Display.h"

namespace lumora::uicomponents {
namespace windowfade {

constexpr const char* alphaProperty = "lumoraWindowAlpha";
constexpr const char* orderedInProperty = "lumoraWindowOrderedIn";
constexpr const char* fadeProperty = "lumoraWindowFade";

// While empty, the display decides whether alpha shows; a value here replaces its answer.
std::optional<bool>& alphaShowsOverride() {
    static std::optional<bool> value;
    return value;
}

// Maps or unmaps the window as its order and alpha say.
void apply(QWidget* window) {
    // The first call adopts the present visibility, so setting an alpha on a window already shown
    // does not hide it.
    if (!window->property(orderedInProperty).isValid()) window->setProperty(orderedInProperty, window->isVisible());
    const double alpha = windowAlpha(window);
    const bool shows = windowAlphaShows();
    if (shows) window->setWindowOpacity(alpha);
    // Where alpha cannot show, it only decides mapping: 0.3 shows the window fully and 0 hides it.
    // Where it shows, a window at 0 stays mapped.
    const bool mapped = isWindowOrderedIn(window) && (shows || alpha > 0);
    if (mapped && !window->isVisible()) window->show();
    if (!mapped && window->isVisible()) window->hide();
}

// The fades under way, and who waits for them all to end (main thread only).
int& runningFades() {
    static int count = 0;
    return count;
}
std::vector<std::function<void()>>& fadeWaiters() {
    static std::vector<std::function<void()>> waiters;
    return waiters;
}

// Counts one fade from its start to the end of its coroutine, however it ends.
struct RunningFade {
    RunningFade() { ++runningFades(); }
    RunningFade(const RunningFade&) = delete;
    RunningFade& operator=(const RunningFade&) = delete;
    ~RunningFade() {
        if (--runningFades() > 0) return;
        // The list is taken out before the calls, so a waiter that adds another does not change
        // the list being walked.
        for (auto& waiter : std::exchange(fadeWaiters(), {})) waiter();
    }
};

// The parameters are copies and the window is held weakly, because the window may be deleted while
// the coroutine sleeps.
concurrencykit::Task<void> fade(QPointer<QWidget> window, double target, double delay, double duration,
                                std::function<void()> completion, std::uint64_t generation,
                                std::shared_ptr<RunningFade> running) {
    using namespace std::chrono;
    const auto toDuration = [](double seconds) {
        return duration_cast<concurrencykit::Clock::Duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
    };
    // Has to be asked again after each sleep, when the window may be gone or a newer fade may have
    // raised the number.
    const auto current = [&] { return window && window->property(fadeProperty).toULongLong() == generation; };
    // Deadlines from the start, so a late wake-up does not stretch the fade.
    const auto clock = concurrencykit::currentClock();
    const auto started = clock->now();
    const auto shown = started + toDuration(delay);
    const auto ends = shown + toDuration(duration);
    if (delay > 0) co_await concurrencykit::sleepUntil(shown);
    // Without visible alpha there are no steps: the target is set once the delay has passed, and
    // the wait below still runs to the deadline, so the completion keeps its timing.
    if (current() && windowAlphaShows() && duration > 0) {
        // Read after the delay, so a fade that interrupts another goes on from where it stands.
        // From 0.6 towards 1, a curve fraction of 0.5 gives 0.8.
        const double start = windowAlpha(window);
        const Curve curve = Curve::easeIn(duration);
        while (current() && clock->now() < ends) {
            const double elapsed = duration_cast<std::chrono::duration<double>>(clock->now() - shown).count();
            setWindowAlpha(window, start + (target - start) * curve.fraction(elapsed));
            // The last sleep is cut short at the deadline instead of overrunning it by up to 16
            // milliseconds.
            co_await concurrencykit::sleepUntil(std::min(ends, clock->now() + milliseconds(16)));
        }
    } else {
        if (current()) setWindowAlpha(window, target);
    }
    if (clock->now() < ends) co_await concurrencykit::sleepUntil(ends);
    // A later fade of the window has taken over its alpha; the completion still runs.
    if (current()) setWindowAlpha(window, target);
    if (completion) completion();
    // Released after the completion: if that starts another fade, the count never reaches zero in
    // between and the waiters wait for both.
    running.reset();
}

void start(QWidget* window, double target, double delay, double duration, std::function<void()> completion,
           std::shared_ptr<concurrencykit::Clock> clock) {
    // A null window starts nothing, and the completion is not called.
    if (window == nullptr) return;
    // An unset property reads as 0, so a window's first fade gets number 1.
    const std::uint64_t generation = window->property(fadeProperty).toULongLong() + 1;
    window->setProperty(fadeProperty, QVariant::fromValue<qulonglong>(generation));
    concurrencykit::SpawnOptions options;
    options.name = "window-fade";
    options.clock = clock ? std::move(clock) : concurrencykit::Clock::system();
    // The running count rises here, before the coroutine has run, so a wait requested right after
    // this call includes the new fade.
    concurrencykit::spawn(concurrencykit::mainExecutor(),
                          fade(QPointer<QWidget>(window), target, delay, duration, std::move(completion), generation,
                               std::make_shared<RunningFade>()),
                          std::move(options));
}

}  // namespace windowfade

double windowAlpha(const QWidget* window) {
    const QVariant alpha = window->property(windowfade::alphaProperty);
    return alpha.isValid() ? alpha.toDouble() : 1.0;
}

void setWindowAlpha(QWidget* window, double alpha) {
    window->setProperty(windowfade::alphaProperty, std::clamp(alpha, 0.0, 1.0));
    windowfade::apply(window);
}

void orderWindowFront(QWidget* window) {
    window->setProperty(windowfade::orderedInProperty, true);
    windowfade::apply(window);
    // A window may be ordered in yet unmapped, at alpha 0 where alpha does not show; it is then
    // shown once its alpha rises.
    if (window->isVisible()) window->raise();
}

// The stored alpha is kept, so ordering the window in again brings it back at that alpha.
void orderWindowOut(QWidget* window) {
    window->setProperty(windowfade::orderedInProperty, false);
    windowfade::apply(window);
}

bool isWindowOrderedIn(const QWidget* window) { return window->property(windowfade::orderedInProperty).toBool(); }

bool windowAlphaShows() {
    if (windowfade::alphaShowsOverride()) return *windowfade::alphaShowsOverride();
    // The display is opened once and kept, but the compositor is asked for on each call, so the
    // answer can change while running.
    static const std::unique_ptr<windowsystem::X11Display> display = windowsystem::X11Display::open();
    return display && display->isConnected() && display->hasCompositor();
}

void setWindowAlphaShowsForTesting(std::optional<bool> shows) { windowfade::alphaShowsOverride() = shows; }

void whenWindowFadesEnd(std::function<void()> then) {
    if (!then) return;
    if (windowfade::runningFades() == 0) {
        then();
        return;
    }
    windowfade::fadeWaiters().push_back(std::move(then));
}

// Raises the number without starting a fade. The old fade leaves the alpha where it is, but still
// sleeps to its deadline and runs its completion.
void stopWindowFade(QWidget* window) {
    window->setProperty(windowfade::fadeProperty,
                        QVariant::fromValue<qulonglong>(window->property(windowfade::fadeProperty).toULongLong() + 1));
}

// Changes only the alpha: a window that is ordered out stays hidden until orderWindowFront is
// called.
void fadeIn(QWidget* window, double delay, double duration, std::function<void()> completion,
            std::shared_ptr<concurrencykit::Clock> clock) {
    windowfade::start(window, 1, delay, duration, std::move(completion), std::move(clock));
}

void fadeOut(QWidget* window, double delay, double duration, std::function<void()> completion,
             std::shared_ptr<concurrencykit::Clock> clock) {
    windowfade::start(window, 0, delay, duration, std::move(completion), std::move(clock));
}

void fadeTo(QWidget* window, double alpha, double delay, double duration, std::function<void()> completion,
            std::shared_ptr<concurrencykit::Clock> clock) {
    windowfade::start(window, std::clamp(alpha, 0.0, 1.0), delay, duration, std::move(completion), std::move(clock));
}

}  // namespace lumora::uicomponents
