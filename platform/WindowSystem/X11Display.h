#pragma once

// Reads of the X11 desktop over a connection of our own (xcb): the window
// manager's EWMH properties, window titles, which client made a window (as the
// server reports it, not as the window claims) and the input shape of a
// window. Every request's error is checked on its own: a window that vanished
// or a property of the wrong type yields "unknown" (none, false, empty), never
// an abort, and nothing here touches Xlib's process-wide error handler.
// One object is used from one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace lumora::windowsystem {

using WindowId = std::uint32_t;
struct SizeHints;

// A connection to `displayName` (empty: $DISPLAY) with its default screen;
// none when no server answers. The caller owns the connection.
struct X11Connection {
    xcb_connection_t* connection;
    WindowId root;
    std::uint32_t height;
    int screen = 0;
};
std::optional<X11Connection> connectToDisplay(const std::string& displayName);

// A RandR 1.5 monitor: its name atom (the display id the application gives
// it), the name, its frame in root coordinates (top-left origin) and whether
// it is the primary one.
struct X11Monitor {
    std::uint32_t nameAtom = 0;
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool primary = false;
    bool operator==(const X11Monitor&) const = default;
};

// The display id of the screen Qt calls `screenName`: the name atom of the
// monitor of that name, else the primary monitor's, else the first's; 0
// without monitors. The one rule: every engine names displays this way.
std::uint32_t displayIDForScreen(const std::vector<X11Monitor>& monitors, const std::string& screenName);

// The one table of the input method's and emoji picker's windows, by the
// WM_CLASS names their clients give them: a click on one belongs to typing.
bool isInputMethodWindowClass(const std::vector<std::string>& windowClass);

class X11Display {
public:
    // Connects to `displayName` (empty: $DISPLAY); none when that fails.
    static std::unique_ptr<X11Display> open(const std::string& displayName = {});
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    // False once the connection broke (the server went away).
    bool isConnected() const;
    WindowId root() const noexcept { return root_; }
    // The root window's height in pixels: the reference of `flipped`.
    std::uint32_t desktopHeight() const noexcept { return desktopHeight_; }

    bool exists(WindowId window);
    // _NET_ACTIVE_WINDOW of the root; none without a window manager naming one.
    std::optional<WindowId> activeWindow();
    // _NET_WM_PID, as the window's client declares it.
    std::optional<std::int32_t> declaredPid(WindowId window);
    // _NET_CLIENT_LIST_STACKING, bottom to top; empty when missing.
    std::vector<WindowId> clientListStacking();
    // _NET_WM_NAME (UTF-8), else WM_NAME; none when neither is readable.
    std::optional<std::string> title(WindowId window);
    // A window without _NET_WM_WINDOW_TYPE counts as normal (as EWMH says).
    bool isNormalWindow(WindowId window);
    // The process of the client connection that created the window, from the
    // X-Resource extension; none when the server cannot tell.
    std::optional<std::int32_t> owningClientPid(WindowId window);
    // Gives the window an empty input region: presses fall through to its
    // parent. False when the server refused (or lacks the shape extension).
    bool clearInputRegion(WindowId window);
    // Gives the window exactly these rectangles (window coordinates, top-left
    // origin) as its input region: presses elsewhere fall through. An empty
    // list is an empty region. False when the server refused.
    struct InputRect {
        std::int16_t x = 0;
        std::int16_t y = 0;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
    };
    bool setInputRegion(WindowId window, const std::vector<InputRect>& rectangles);

    // The RandR monitors; empty when the server lacks RandR 1.5 or its reply
    // is missing or malformed.
    std::vector<X11Monitor> monitors();

    // A compositing manager owns the _NET_WM_CM_S<screen> selection.
    bool hasCompositor();
    // The atom names of _NET_WM_STATE (e.g. "_NET_WM_STATE_ABOVE"); empty
    // when missing or unreadable.
    std::vector<std::string> windowStates(WindowId window);
    // The atom names of _NET_WM_WINDOW_TYPE, in order; empty when missing.
    std::vector<std::string> windowTypes(WindowId window);
    // _NET_WM_DESKTOP; none when missing.
    std::optional<std::uint32_t> desktop(WindowId window);

    // Whether the window bypasses the window manager.
    bool isOverrideRedirect(WindowId window);
    // WM_NORMAL_HINTS; none when missing or malformed.
    std::optional<SizeHints> sizeHints(WindowId window);
    // Whether a pointer button (1 to 5) is down now, whoever holds the
    // pointer; none when the server does not answer.
    std::optional<bool> isPointerButtonDown();
    // WM_CLASS (instance name, then class name) of the topmost viewable
    // top-level window holding the root point (top-left pixels), read from
    // the window or, under a window manager's frame, from its client; empty
    // when no window is there or it names no class.
    std::vector<std::string> windowClassAt(std::int32_t x, std::int32_t y);

    // Requests of a client about its own windows, each checked on its own;
    // false when the server refused.
    // _NET_WM_STATE: adds or removes `state` (e.g. "_NET_WM_STATE_STICKY").
    bool requestWindowState(WindowId window, bool add, const char* state);
    // _NET_WM_DESKTOP, as a property (read at mapping) and as a request.
    bool requestDesktop(WindowId window, std::uint32_t desktop);
    // `window` just above `sibling` (0: to the top, of its layer for a
    // managed one): _NET_RESTACK_WINDOW for a managed window, a stack mode
    // for an override-redirect one.
    bool restackAbove(WindowId window, WindowId sibling, bool managed);

    xcb_connection_t* connection() const noexcept { return connection_; }

private:
    X11Display(xcb_connection_t* connection, WindowId root, std::uint32_t desktopHeight);
    std::uint32_t atom(const char* name);
    struct Property {
        std::uint32_t type = 0;
        std::uint8_t format = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::optional<Property> property(WindowId window, std::uint32_t name, std::uint32_t type, std::uint32_t maxWords);
    std::optional<std::uint32_t> cardinal(WindowId window, std::uint32_t name, std::uint32_t type);
    // The names of an ATOM[] property's atoms; empty when missing or unreadable.
    std::vector<std::string> atomNames(WindowId window, const char* propertyName);

    xcb_connection_t* connection_;
    WindowId root_;
    std::uint32_t desktopHeight_;
    int screen_ = 0;
};

}  // namespace lumora::windowsystem
