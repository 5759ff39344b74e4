#pragma once

// Window alpha and the two window fades. A fade changes only the alpha value,
// from wherever it stands, along an ease-in after a delay; it never orders the
// window in or out (the caller does). Without a compositing manager alpha
// cannot show: a fade then jumps to its end after the delay, and a window at
// alpha 0 is unmapped while it stays ordered in (it maps again once its alpha
// rises). The completion runs on the main thread when the fade's time is up,
// with or without a compositor. Timed steps sleep on the given clock (the
// system clock when none). Main thread only.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "ConcurrencyKit/Clock.h"

namespace lumora::uicomponents {

double windowAlpha(const QWidget* window);
void setWindowAlpha(QWidget* window, double alpha);
// Ordered in: shown unless its alpha hides it (see above); ordered out: hidden.
// A window shown or hidden without these counts as ordered in or out as it
// stood when its alpha was first set.
void orderWindowFront(QWidget* window);
void orderWindowOut(QWidget* window);
bool isWindowOrderedIn(const QWidget* window);
// Whether alpha shows on this display now (a compositing manager runs).
bool windowAlphaShows();
// Tests stand in for the display's answer (none: ask the display).
void setWindowAlphaShowsForTesting(std::optional<bool> shows);

// A running fade stops changing the alpha (its completion still runs).
void stopWindowFade(QWidget* window);
// Runs `then` on the main thread once no window fade runs (at once when
// none does), so that a picture of the screen shows no window half faded.
void whenWindowFadesEnd(std::function<void()> then);

void fadeIn(QWidget* window, double delay, double duration, std::function<void()> completion = {},
            std::shared_ptr<concurrencykit::Clock> clock = {});
void fadeOut(QWidget* window, double delay, double duration, std::function<void()> completion = {},
             std::shared_ptr<concurrencykit::Clock> clock = {});
// The same to any alpha (the managed window's fade).
void fadeTo(QWidget* window, double alpha, double delay, double duration, std::function<void()> completion = {},
            std::shared_ptr<concurrencykit::Clock> clock = {});

}  // namespace lumora::uicomponents
