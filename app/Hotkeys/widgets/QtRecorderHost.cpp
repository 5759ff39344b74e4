/*
 * Feeds a hotkey recorder from Qt. A filter on the application sees key events before the windows
 * do, translates their X scan codes and hands them on as modifier changes or key presses; focus
 * loss is taken from two QGuiApplication signals. The filter keeps its own set of held modifiers,
 * because Qt's modifier flags do not tell left from right. The host owns the filter and its tokens
 * hold it weakly, so a key monitor's token may be released after the host is gone.
 */
#include "Hotkeys/widgets/QtRecorderHost.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>

#include <set>

#include "ConcurrencyKit/MainThread.h"
#include "Hotkeys/KeyCodes.h"

namespace lumora::hotkeys {
namespace qtrecorderhost {

// Handled apart from the other modifiers: it counts as one in the filter, but heldFlags has no
// flag for it.
constexpr std::uint16_t kCapsLock = 57;

// Gives each held key its own device bit plus the flag shared by both sides. Left and right Shift
// together yield two device bits and one shift flag, and when one comes up the shift flag stays.
std::uint64_t heldFlags(const std::set<std::uint16_t>& held) {
    std::uint64_t flags = 0;
    for (const auto code : held) {
        const auto key = modifierKeyForKeyCode(code);
        // Caps Lock can be in the set without being a ModifierKey, and adds nothing here.
        if (!key) continue;
        flags |= deviceFlagMask(*key);
        switch (*key) {
            case ModifierKey::leftCommand:
            case ModifierKey::rightCommand: flags |= modifierflag::command; break;
            case ModifierKey::leftOption:
            case ModifierKey::rightOption: flags |= modifierflag::option; break;
            case ModifierKey::leftShift:
            case ModifierKey::rightShift: flags |= modifierflag::shift; break;
            case ModifierKey::leftControl:
            case ModifierKey::rightControl: flags |= modifierflag::control; break;
            case ModifierKey::fn: break;
        }
    }
    return flags;
}

// Knows the kind of modifier but not the side; the filter adds the side from its own set.
std::uint64_t qtFlags(Qt::KeyboardModifiers modifiers) {
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= modifierflag::shift;
    if (modifiers & Qt::ControlModifier) flags |= modifierflag::control;
    if (modifiers & Qt::AltModifier) flags |= modifierflag::option;
    if (modifiers & Qt::MetaModifier) flags |= modifierflag::command;  // Super on X11
    return flags;
}

}  // namespace qtrecorderhost

class QtRecorderHost::Filter final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        // Qt sends ShortcutOverride ahead of a key press that might trigger a shortcut. Accepting
        // it makes Qt deliver an ordinary press instead.
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) {
            return QObject::eventFilter(watched, event);
        }
        auto* key = static_cast<QKeyEvent*>(event);
        const quint32 scanCode = key->nativeScanCode();
        // X key codes fit in eight bits, and 0 means that Qt has no scan code. Without the range
        // check the cast could turn 280 into 24, which is Q.
        const auto code = scanCode > 0 && scanCode < 256 ? macKeyCode(static_cast<eventmonitor::XKeyCode>(scanCode))
                                                         : std::nullopt;
        const bool modifier = code && (*code == qtrecorderhost::kCapsLock || modifierKeyForKeyCode(*code));
        // The set is updated before the handler is looked at, so it is also kept for recorders
        // that take no modifiers alone. ShortcutOverride is left out because the press itself
        // follows, and auto-repeat because its releases would make a held key look let go.
        if (modifier && type != QEvent::ShortcutOverride && !key->isAutoRepeat()) {
            if (type == QEvent::KeyPress) {
                held_.insert(*code);
            } else {
                held_.erase(*code);
            }
        }
        if (!handler_) return false;
        if (modifier) {
            if (!flagsChanged_) return false;  // modifiers still reach the windows
            if (type == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            // Swallowed without a report, so a modifier held for long is one change to the
            // recorder.
            if (key->isAutoRepeat()) return true;
            // Taken after the set was updated, so the event for a release no longer includes the
            // released key. A single modifier let go therefore arrives with flags of 0, which
            // tells the recorder that nothing is held.
            std::uint64_t flags = qtrecorderhost::heldFlags(held_);
            // Added on the press only: Caps Lock arrives once with its flag and once without it.
            if (*code == qtrecorderhost::kCapsLock && type == QEvent::KeyPress) flags |= modifierflag::capsLock;
            deliver({RecorderKeyEvent::Kind::flagsChanged, code, flags, false});
            return true;
        }
        if (type == QEvent::KeyRelease) return false;  // only presses are taken
        if (type == QEvent::ShortcutOverride) {
            // Accepted, so no shortcut of ours fires; the press follows.
            event->accept();
            return true;
        }
        // Qt's flags also cover a modifier that went down before the filter was installed; the set
        // adds which side is held.
        const auto flags = qtrecorderhost::qtFlags(key->modifiers()) | qtrecorderhost::heldFlags(held_);
        // A key with no known code is still delivered, with the code empty, and kept from the
        // windows. The test on code comes first, so isSpecialKey is never asked about an empty
        // one.
        deliver({RecorderKeyEvent::Kind::keyDown, code, flags, code && isSpecialKey(*code)});
        return true;
    }

    // Called only once eventFilter has found a handler; an empty std::function would throw when
    // called.
    void deliver(const RecorderKeyEvent& event) {
        // The handler may end the monitor: it runs from a copy.
        const auto handler = handler_;
        handler(event);
    }

    // Holds one handler at a time: a second start replaces it, and the filter is not installed
    // twice.
    void start(bool flagsChanged, std::function<void(const RecorderKeyEvent&)> handler) {
        flagsChanged_ = flagsChanged;
        handler_ = std::move(handler);
        if (!installed_) {
            qApp->installEventFilter(this);
            installed_ = true;
        }
    }
    // May be called more than once, and after the application is gone: qApp is null then, and only
    // the filter's own state is reset.
    void stop() {
        handler_ = nullptr;
        if (installed_ && qApp != nullptr) qApp->removeEventFilter(this);
        installed_ = false;
    }

private:
    std::function<void(const RecorderKeyEvent&)> handler_;
    bool flagsChanged_ = false;
    bool installed_ = false;
    // A set, so one press seen several times, for the window and then for its widgets, counts
    // once.
    std::set<std::uint16_t> held_;
};

QtRecorderHost::QtRecorderHost() : filter_(std::make_shared<Filter>()) {
    concurrencykit::assertMainThread();
}

// A token may still be around, so the handler is dropped here and not left to the token.
QtRecorderHost::~QtRecorderHost() { filter_->stop(); }

std::optional<concurrencykit::Token> QtRecorderHost::addKeyMonitor(
    bool flagsChanged, std::function<void(const RecorderKeyEvent&)> handler) {
    // Without an application there is nothing to install the filter on; the caller gets no token
    // and has to do without key events.
    if (qApp == nullptr) return std::nullopt;
    filter_->start(flagsChanged, std::move(handler));
    std::weak_ptr<Filter> weak = filter_;
    return concurrencykit::Token([weak] {
        if (auto filter = weak.lock()) filter->stop();
    });
}

concurrencykit::Token QtRecorderHost::observeFocusLoss(std::function<void()> handler) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr) return {};
    // Shared by the two connections below, so both call the same handler object.
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    // A window resigns when the focus leaves it; gaining the focus from no
    // window is no resignation.
    auto previous = std::make_shared<QPointer<QWindow>>(QGuiApplication::focusWindow());
    // With the application as context, the connection ends when the application does.
    const auto focus = QObject::connect(application, &QGuiApplication::focusWindowChanged, application,
                                        [shared, previous](QWindow* now) {
                                            // Moving from one window to another, or to none, is
                                            // reported; from none to a window is not. The QPointer
                                            // turns null when its window is destroyed, so a focus
                                            // change after that is not reported either.
                                            const bool resigned = !previous->isNull();
                                            *previous = now;
                                            if (resigned) (*shared)();
                                        });
    // Covers the application as a whole becoming inactive. Switching to another program can raise
    // both signals, so the handler may run twice unless the token is released in the first call.
    const auto state =
        QObject::connect(application, &QGuiApplication::applicationStateChanged, application,
                         [shared](Qt::ApplicationState state) {
                             if (state != Qt::ApplicationActive) (*shared)();
                         });
    return concurrencykit::Token([focus, state] {
        QObject::disconnect(focus);
        QObject::disconnect(state);
    });
}

void QtRecorderHost::beep() { QApplication::beep(); }

}  // namespace lumora::hotkeys
