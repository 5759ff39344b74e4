#pragma once

// A client of a test X server that plays the parts a desktop would: it makes
// windows with titles and declared pids, publishes the window manager's root
// properties (_NET_ACTIVE_WINDOW, _NET_CLIENT_LIST_STACKING) and drives the
// real pointer through the XTEST extension. On an xcb connection of its own.

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace lumora::peers {

class TestDesktop {
public:
    // Throws std::runtime_error when the display cannot be reached.
    explicit TestDesktop(const std::string& display);
    ~TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    // A mapped top-level window at (x, y); properties left out are not set.
    std::uint32_t createWindow(int x, int y, int width, int height, std::optional<std::string> title = {},
                               std::optional<std::uint32_t> declaredPid = {});
    void destroyWindow(std::uint32_t window);
    // What a window manager does to a window it takes over or lets go: moves
    // any client's window to another parent, or unmaps it.
    void reparentWindow(std::uint32_t window, std::uint32_t parent, int x = 0, int y = 0);
    void unmapWindow(std::uint32_t window);
    void resizeWindow(std::uint32_t window, int width, int height);
    void setTitle(std::uint32_t window, const std::string& utf8Title);
    // A property's 32-bit values (atoms, windows, cardinals); empty when unset.
    std::vector<std::uint32_t> property32(std::uint32_t window, const std::string& name);
    // The server's atom of that name.
    std::uint32_t atomNamed(const std::string& name) { return atom(name); }
    // Sets a property of any type and format 8/32 with raw bytes.
    void setProperty(std::uint32_t window, const std::string& name, const std::string& type, int format,
                     const std::vector<std::uint8_t>& bytes);
    // Paints the window in one colour (0xRRGGBB) and waits until it is drawn.
    void fillWindow(std::uint32_t window, std::uint32_t rgb);
    // Draws `pixels` (row by row, as the window's depth takes them: 0xAARRGGBB
    // for a 32-bit window) into any client's window at (x, y), as its own
    // client would draw a frame, and waits until it is drawn.
    void drawPixels(std::uint32_t window, int x, int y, int width, int height, const std::vector<std::uint32_t>& pixels);
    // The window takes the pointer only inside these rectangles (x, y,
    // width, height of the window's own coordinates); none: nowhere, as a
    // window that lets clicks through to the one below.
    struct Rectangle {
        int x, y, width, height;
    };
    void setInputShape(std::uint32_t window, const std::vector<Rectangle>& rectangles);
    // Whether (x, y) of the window's own coordinates is inside its input
    // region, or its bounding region (where it is drawn); each is the whole
    // window unless a shape narrows it.
    bool takesInputAt(std::uint32_t window, int x, int y);
    bool drawsAt(std::uint32_t window, int x, int y);
    // The alpha of the window's own pixel at (x, y) of its coordinates: 255
    // for a window without an alpha channel; none when it cannot be read.
    std::optional<std::uint8_t> alphaAt(std::uint32_t window, int x, int y);
    // The window's own pixels of its top-left `width` × `height`, row by row
    // as 0xAARRGGBB, for a 32-bit window; empty for another depth or when
    // they cannot be read.
    std::vector<std::uint32_t> pixelsOf(std::uint32_t window, int width, int height);
    // RandR 1.5: a monitor named `name` over part of the screen (replacing
    // one of that name); its name atom is the display id. Deleting it removes it.
    // Over the screen's first output, or (`overOutput` false) over none, as
    // `xrandr --setmonitor NAME geometry none` makes one: the server lets
    // only one monitor hold an output, and one without is always active.
    std::uint32_t setMonitor(const std::string& name, int x, int y, int width, int height, bool overOutput = true);
    void deleteMonitor(const std::string& name);
    // The screen made `width` x `height` as a person's `xrandr --output <first>
    // --mode WxH --fb WxH` makes it: a mode of that size on the first output
    // (made once), then the screen's size. Whether the server took both.
    bool resizeScreen(int width, int height);
    void setActiveWindow(std::optional<std::uint32_t> window);
    void setStacking(const std::vector<std::uint32_t>& bottomToTop);

    // A top-level window of any client, as the server knows it now.
    struct TopLevel {
        std::uint32_t id;
        std::optional<std::uint32_t> declaredPid;  // _NET_WM_PID
        int width;
        int height;
        bool viewable;
        // An input-only window takes the pointer but draws nothing.
        bool inputOnly = false;
    };
    std::vector<TopLevel> topLevels();
    // The windows that declare a client's pid, whether top-level or held in
    // a window manager's frame.
    std::vector<TopLevel> clientWindows();
    // The window's title as a window manager reads it: _NET_WM_NAME (UTF-8),
    // else WM_NAME; none without either.
    std::optional<std::string> title(std::uint32_t window);
    // The root's child that holds `window` (its window manager's frame, or
    // itself when unframed); 0 when the window is gone.
    std::uint32_t topLevelOf(std::uint32_t window);
    // The root's child that takes the pointer where it is now, input regions
    // considered (0: the root itself).
    std::uint32_t topLevelUnderPointer();
    // The deepest window that takes the pointer where it is now (0: the root).
    std::uint32_t windowUnderPointer();
    // The window that has the keyboard's focus now (0: none; the root, or
    // PointerRoot's 1: wherever the pointer is).
    std::uint32_t focusedWindow();
    // What the screen shows where `window` lies now, windows over it
    // included, row by row as 0xRRGGBB (a 24-bit screen); empty when it
    // cannot be read (gone, off the screen).
    std::vector<std::uint32_t> grabWindow(std::uint32_t window, int width, int height);
    // Where the window's top left corner lies on the root now; none when it is gone.
    std::optional<std::pair<int, int>> rootPosition(std::uint32_t window);
    // What a window manager sends when the user closes `window`: the
    // WM_DELETE_WINDOW message of WM_PROTOCOLS. Returns once the server has
    // taken it, so it cannot be lost with a client that goes away at once.
    void requestClose(std::uint32_t window);

    // XTEST: the pointer to (x, y) of the root, and a button (1: left) down or up.
    void movePointer(int x, int y);
    // The same, sent without waiting for the server (for a steady stream of motion).
    void movePointerUnsynced(int x, int y);
    void pressButton(std::uint8_t button = 1);
    void releaseButton(std::uint8_t button = 1);
    // XTEST: a key down or up, by X key code (the evdev code + 8).
    void pressKey(std::uint8_t keyCode);
    void releaseKey(std::uint8_t keyCode);
    // Owns the selection `name` (e.g. "_NET_WM_CM_S0", a compositor's) through
    // a window of its own until releaseSelection or the end of this client.
    void claimSelection(const std::string& name);
    void releaseSelection(const std::string& name);
    // The window that owns the selection `name` now (0: none).
    std::uint32_t selectionOwner(const std::string& name);
    // Takes the keyboard from every other client (as a full-screen game or a
    // locker would) until ungrabKeyboard or the end of this client; false
    // when the server refuses.
    bool grabKeyboard();
    void ungrabKeyboard();
    // Waits until the server has handled everything sent so far.
    void sync();

    std::uint32_t root() const noexcept { return root_; }
    // The server's children of `parent`, bottom to top.
    std::vector<std::uint32_t> childrenOf(std::uint32_t parent);
    // Any window's size, declared pid and whether it is viewable.
    std::optional<TopLevel> describe(std::uint32_t window);

private:
    std::uint32_t atom(const std::string& name);
    xcb_connection_t* connection_;
    std::uint32_t root_ = 0;
    std::uint32_t selectionWindow_ = 0;
};

}  // namespace lumora::peers
