#pragma once

// A short animation's clock for a widget: started (or restarted) by a change,
// it repaints the widget at about 60 frames a second until its duration has
// passed, then stops, so nothing ticks while the widget is at rest.

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace lumora::ui {

class TimedRepaint {
public:
    TimedRepaint(QWidget* owner, int milliseconds) : owner_(owner), milliseconds_(milliseconds) {
        timer_.setInterval(16);
        QObject::connect(&timer_, &QTimer::timeout, owner, [this] {
            if (clock_.elapsed() >= milliseconds_) timer_.stop();
            owner_->update();
        });
    }

    void start() {
        clock_.start();
        timer_.start();
        owner_->update();
    }
    bool isRunning() const { return timer_.isActive(); }
    // Seconds since the start; the whole duration once stopped.
    double seconds() const {
        return isRunning() ? static_cast<double>(clock_.elapsed()) / 1000.0 : milliseconds_ / 1000.0;
    }

private:
    QWidget* owner_;
    int milliseconds_;
    QElapsedTimer clock_;
    QTimer timer_;
};

}  // namespace lumora::ui
