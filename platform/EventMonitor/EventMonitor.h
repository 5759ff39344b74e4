#pragma once

// The application's one layer of global input: key combinations it takes for
// itself (the desktop's other clients never see them) and single keys it
// watches without taking them. Key data stays here: every event is reduced at
// once to "this key code went down or up", keys nobody watches are dropped
// unread, and nothing of it is logged, stored or counted.
//
// Handlers run as jobs on `concurrencykit::mainExecutor()`, never on the
// thread that reads the window system. Releasing a returned token takes the
// grab or watch down; a handler job still queued then does nothing. The
// operations themselves are called on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/Token.h"

namespace lumora::eventmonitor {

class KeyboardLayout;

// An X key code (the evdev code + 8).
using XKeyCode = std::uint8_t;

// X core modifier bits, as key grabs take them.
namespace xmodifier {
inline constexpr std::uint16_t shift = 0x01;
inline constexpr std::uint16_t lock = 0x02;
inline constexpr std::uint16_t control = 0x04;
inline constexpr std::uint16_t mod1 = 0x08;  // Alt
inline constexpr std::uint16_t mod2 = 0x10;  // NumLock
inline constexpr std::uint16_t mod4 = 0x40;  // Super
}  // namespace xmodifier

enum class KeyTransition { down, up };
using KeyHandler = std::function<void(KeyTransition)>;
// A pointer button went down: its X button number (1 left, 2 middle, 3 right,
// 8 and up the others; the wheel's 4 to 7 are no presses).
using ButtonHandler = std::function<void(std::uint32_t button)>;
// The pointer moved; where to is the caller's to read (raw events carry no position).
using MotionHandler = std::function<void()>;

enum class MonitorFailure {
    refused,       // another client holds the combination
    unsupported,   // the server lacks what it takes (XInput 2, the key code)
    disconnected,  // no working connection to the window system
};
const char* describe(MonitorFailure failure) noexcept;

// What a grab or watch gave: its token, or why there is none.
struct MonitorOutcome {
    concurrencykit::Token token;
    std::optional<MonitorFailure> failure;

    explicit operator bool() const noexcept { return !failure.has_value(); }
};

class EventMonitor {
public:
    virtual ~EventMonitor() = default;

    // Takes the key with exactly these modifiers (Lock and NumLock do not
    // count) from every other client. The handler hears one `down` per press,
    // however long the key is held, and one `up` at its release. Two grabs of
    // one combination in this process share it; both hear it.
    virtual MonitorOutcome grabKey(XKeyCode key, std::uint16_t modifiers, KeyHandler handler) = 0;
    // Tells whenever the key goes down or up, whichever window has the focus
    // and whatever else is held; the key still reaches its window.
    virtual MonitorOutcome watchKey(XKeyCode key, KeyHandler handler) = 0;
    // Presses of any pointer button, whichever window is under the pointer;
    // the press still reaches its window. Selected only while some are watched.
    virtual MonitorOutcome watchButtonPresses(ButtonHandler handler);
    // Releases of any pointer button, the wheel's aside, likewise; they are
    // heard also while another client (a window manager moving or resizing
    // one of our windows) holds the pointer.
    virtual MonitorOutcome watchButtonReleases(ButtonHandler handler);
    // Every pointer motion, unthrottled, whichever window is under it.
    // Selected on the server only while some motion is watched.
    virtual MonitorOutcome watchPointerMotion(MotionHandler handler);
    // Whether pointer motion is selected on the server now.
    virtual bool isPointerMotionSelected() const { return false; }
    // Called (on the main executor) once the connection to the window system
    // broke; every grab and watch is gone then.
    virtual concurrencykit::Token onConnectionLost(std::function<void()> handler) = 0;
    // The keyboard layout in force now; null when the window system cannot tell.
    virtual std::shared_ptr<const KeyboardLayout> keyboardLayout() = 0;
};

// The process's monitor: the X server of $DISPLAY, made on first use; when no
// server answers, one that refuses everything as `disconnected`.
std::shared_ptr<EventMonitor> sharedEventMonitor();
// Tests install theirs before anything uses the shared one.
void setSharedEventMonitor(std::shared_ptr<EventMonitor> monitor);

// A monitor without a window system: everything is refused as `disconnected`.
std::shared_ptr<EventMonitor> makeDisconnectedEventMonitor();

}  // namespace lumora::eventmonitor
