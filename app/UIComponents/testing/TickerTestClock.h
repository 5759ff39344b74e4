#pragma once

// The frame ticker of view tests: the process's ticker on a test clock, set
// once before any view subscribes, and a step that runs the frames it gives.

#include <QApplication>

#include <chrono>
#include <memory>

#include "ConcurrencyKit/Clock.h"
#include "UIComponents/FrameTicker.h"

namespace lumora::uicomponents::testing {

inline std::shared_ptr<concurrencykit::TestClock> tickerTestClock() {
    static const auto clock = [] {
        auto made = std::make_shared<concurrencykit::TestClock>();
        FrameTicker::shared().setClock(made);
        return made;
    }();
    return clock;
}

inline void advanceTicker(std::chrono::nanoseconds by) {
    tickerTestClock()->advance(by);
    QApplication::processEvents();
}

}  // namespace lumora::uicomponents::testing
