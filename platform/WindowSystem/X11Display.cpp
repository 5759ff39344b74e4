/*
 * Asks the X server about windows, monitors and the pointer, and passes on requests to change
 * windows, all over one xcb connection. connectToDisplay() makes that connection, open() wraps it,
 * and the destructor closes it. Property readers share atom() and property(), with cardinal() for
 * single words, while other queries send their own request and block for the reply. Failures come
 * back as empty results or false, so a vanished window often looks the same as missing data.
 * State, desktop and managed restack requests go to the root window through sendToRoot(), where
 * true means only that the server accepted the message.
 */
#include "WindowSystem/X11Display.h"

#include "WindowSystem/SizeHints.h"

#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace lumora::windowsystem {
namespace {

// xcb allocates replies with malloc, so they must go back through free and not delete. The deleter
// is a plain function pointer, which is why even an empty Reply has to be built with &std::free.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A reply and its error, both owned: an error is freed, never left for the
// event queue (where an unchecked one would end up).
template <class T>
Reply<T> checked(T* reply, xcb_generic_error_t* error) {
    std::free(error);
    if (error != nullptr) {
        std::free(reply);
        return {nullptr, &std::free};
    }
    return {reply, &std::free};
}

}  // namespace

// On success the caller owns the connection and must disconnect it; on failure nothing is left
// open.
std::optional<X11Connection> connectToDisplay(const std::string& displayName) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    // xcb_connect reports failure through the connection's error state, not a null pointer, and
    // even a failed connection has to be disconnected to release it.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The screen number comes from the display name: ":0.1" gives 1, so one screen is skipped. If
    // the server has only that first screen, the iterator runs out (rem is 0) and the connection
    // is given up below, before screens.data is read.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    return X11Connection{connection, screens.data->root, screens.data->height_in_pixels, screenNumber};
}

std::unique_ptr<X11Display> X11Display::open(const std::string& displayName) {
    const auto connected = connectToDisplay(displayName);
    if (!connected) return nullptr;
    auto display = std::unique_ptr<X11Display>(new X11Display(connected->connection, connected->root, connected->height));
    // The constructor does not take the screen number, so it is set here; hasCompositor() builds
    // its selection name from it.
    display->screen_ = connected->screen;
    return display;
}

X11Display::X11Display(xcb_connection_t* connection, WindowId root, std::uint32_t desktopHeight)
    : connection_(connection), root_(root), desktopHeight_(desktopHeight) {}

X11Display::~X11Display() { xcb_disconnect(connection_); }

// Reads the state xcb keeps locally, without a round trip. Once a connection is in error it stays
// so, and a new object is needed to reconnect.
bool X11Display::isConnected() const { return xcb_connection_has_error(connection_) == 0; }

// The 0 passed to the request (only_if_exists) makes the server create an unknown atom.
// XCB_ATOM_NONE therefore means that the request failed, not that nobody uses the name. Each call
// is a round trip, since no atom is cached here.
std::uint32_t X11Display::atom(const char* name) {
    xcb_generic_error_t* error = nullptr;
    auto reply = checked(xcb_intern_atom_reply(connection_,
                                               xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                               &error),
                         error);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// Reads from the start of the property, without deleting it, and at most maxWords 32-bit units
// whatever the format: 1024 words is up to 4096 bytes. A longer value is cut there without notice.
// The bytes are copied out because the reply is freed on return. Callers must check the format
// before they interpret them.
std::optional<X11Display::Property> X11Display::property(WindowId window, std::uint32_t name, std::uint32_t type,
                                                         std::uint32_t maxWords) {
    if (name == XCB_ATOM_NONE || window == XCB_WINDOW_NONE) return std::nullopt;
    xcb_generic_error_t* error = nullptr;
    auto reply = checked(
        xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, name, type, 0, maxWords), &error),
        error);
    // A missing property has type None; one of another type comes back empty
    // with its own type.
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    // Without this test a property of the wrong type would pass for a present but empty one.
    if (type != XCB_GET_PROPERTY_TYPE_ANY && reply->type != type) return std::nullopt;
    const auto length = xcb_get_property_value_length(reply.get());
    if (length < 0) return std::nullopt;
    const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    return Property{reply->type, reply->format, std::vector<std::uint8_t>(value, value + length)};
}

// The first 32-bit item of a property. One word is requested, so a longer list still yields its
// first entry; an empty property or another format gives none.
std::optional<std::uint32_t> X11Display::cardinal(WindowId window, std::uint32_t name, std::uint32_t type) {
    const auto value = property(window, name, type, 1);
    if (!value || value->format != 32 || value->bytes.size() < 4) return std::nullopt;
    std::uint32_t word = 0;
    // Copied bytewise because the buffer holds plain bytes, which must not be read through a
    // uint32_t pointer.
    std::memcpy(&word, value->bytes.data(), sizeof word);
    return word;
}

// True only at the moment of the reply: the window can vanish before the next request, so later
// calls must still cope with failure. A lost connection also gives false.
bool X11Display::exists(WindowId window) {
    if (window == XCB_WINDOW_NONE) return false;
    xcb_generic_error_t* error = nullptr;
    auto reply = checked(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), &error),
                         error);
    return reply != nullptr;
}

std::optional<WindowId> X11Display::activeWindow() {
    const auto window = cardinal(root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    // The property can be present and hold None when no window is active; that is reported like a
    // missing property.
    if (!window || *window == XCB_WINDOW_NONE) return std::nullopt;
    return *window;
}

// The pid that the window's own client wrote into _NET_WM_PID, which nothing verifies.
// owningClientPid() asks the server instead.
std::optional<std::int32_t> X11Display::declaredPid(WindowId window) {
    const auto pid = cardinal(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    // Zero is no process, and a value above 2147483647 would turn negative in the signed result.
    if (!pid || *pid == 0 || *pid > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*pid);
}

// Windows managed by the window manager, bottom to top as EWMH defines this list;
// override-redirect windows are not part of it. An empty result can mean no windows, no such
// property or a failed read.
std::vector<WindowId> X11Display::clientListStacking() {
    // At most 64 Ki windows: far beyond any desktop, and a bounded read.
    const auto value = property(root_, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 1u << 16);
    std::vector<WindowId> windows;
    if (!value || value->format != 32) return windows;
    windows.resize(value->bytes.size() / 4);
    std::memcpy(windows.data(), value->bytes.data(), windows.size() * 4);
    return windows;
}

std::optional<std::string> X11Display::title(WindowId window) {
    // 4 KiB of title is more than any window shows.
    constexpr std::uint32_t maxWords = 1024;
    // The UTF-8 name wins whenever it exists, even when it is empty: an empty _NET_WM_NAME returns
    // an empty title and does not fall through to WM_NAME.
    if (auto name = property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), maxWords); name && name->format == 8) {
        return std::string(name->bytes.begin(), name->bytes.end());
    }
    // WM_NAME is accepted with any type, so these bytes may be in another encoding than UTF-8;
    // they are returned unconverted.
    if (auto name = property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, maxWords); name && name->format == 8) {
        return std::string(name->bytes.begin(), name->bytes.end());
    }
    return std::nullopt;
}

bool X11Display::isNormalWindow(WindowId window) {
    // Must come first: for a vanished window property() returns none, which the next step would
    // take for a window without a type and call normal.
    if (!exists(window)) return false;
    const auto types = property(window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32);
    // A window that declares no type counts as normal.
    if (!types) return true;
    if (types->format != 32) return false;
    const std::uint32_t normal = atom("_NET_WM_WINDOW_TYPE_NORMAL");
    // The property lists types in order of preference; NORMAL anywhere in the first 32 entries is
    // enough. A window listing only other types, or an empty list, is not normal.
    for (std::size_t i = 0; i + 4 <= types->bytes.size(); i += 4) {
        std::uint32_t type = 0;
        std::memcpy(&type, types->bytes.data() + i, sizeof type);
        if (type == normal) return true;
    }
    return false;
}

// Asks the X-Resource extension which local process created the window, so the answer does not
// depend on what the client declares. None when the extension is absent, the window is gone or the
// server knows no pid.
std::optional<std::int32_t> X11Display::owningClientPid(WindowId window) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_res_id);
    // The extension answers for any id of a client's range, also one whose
    // window is gone: only an existing window has an owner.
    if (extension == nullptr || !extension->present || !exists(window)) return std::nullopt;
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_generic_error_t* error = nullptr;
    auto reply = checked(
        xcb_res_query_client_ids_reply(connection_, xcb_res_query_client_ids(connection_, 1, &spec), &error), error);
    if (!reply) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
        // A reply entry can carry another kind of id, so the mask is checked before the value is
        // read as a pid, and the length before the first word is touched.
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0) continue;
        if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
        const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
        if (pid > 0 && pid <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
            return static_cast<std::int32_t>(pid);
        }
    }
    return std::nullopt;
}

// Sets the input shape to zero rectangles, which makes the region empty instead of restoring the
// default: pointer events then pass through to whatever lies below. The window's visible shape
// does not change.
bool X11Display::clearInputRegion(WindowId window) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_shape_id);
    if (extension == nullptr || !extension->present) return false;
    const auto cookie = xcb_shape_rectangles_checked(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                                                     XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0, nullptr);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    std::free(error);
    return error == nullptr;
}

// Replaces the whole input region by the union of the rectangles, given relative to the window's
// origin. An empty vector, or one with only empty rectangles, has the same effect as
// clearInputRegion().
bool X11Display::setInputRegion(WindowId window, const std::vector<InputRect>& rectangles) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_shape_id);
    if (extension == nullptr || !extension->present) return false;
    std::vector<xcb_rectangle_t> shape;
    shape.reserve(rectangles.size());
    for (const InputRect& r : rectangles) {
        if (r.width == 0 || r.height == 0) continue;
        shape.push_back({r.x, r.y, r.width, r.height});
    }
    // Unsorted is the ordering that promises nothing, so callers may pass rectangles in any order
    // and let them overlap.
    const auto cookie = xcb_shape_rectangles_checked(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                                                     XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                                                     static_cast<std::uint32_t>(shape.size()), shape.data());
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    std::free(error);
    return error == nullptr;
}

// Picks by exact name, then the primary monitor, then the first one; 0 only when the list is
// empty. With DP-1 (atom 70) and HDMI-1 (atom 71, primary), asking for "DP-1" gives 70 and asking
// for "eDP-1" gives 71.
std::uint32_t displayIDForScreen(const std::vector<X11Monitor>& monitors, const std::string& screenName) {
    for (const X11Monitor& monitor : monitors) {
        if (monitor.name == screenName) return monitor.nameAtom;
    }
    for (const X11Monitor& monitor : monitors) {
        if (monitor.primary) return monitor.nameAtom;
    }
    return monitors.empty() ? 0 : monitors.front().nameAtom;
}

std::vector<X11Monitor> X11Display::monitors() {
    std::vector<X11Monitor> result;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_randr_id);
    if (extension == nullptr || !extension->present) return result;
    xcb_generic_error_t* error = nullptr;
    auto version = checked(xcb_randr_query_version_reply(connection_, xcb_randr_query_version(connection_, 1, 5), &error), error);
    // The monitor requests arrived with RandR 1.5: 1.4 stops here, while 1.5, 1.6 and 2.0 go on.
    if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5)) return result;
    error = nullptr;
    // The final 1 asks for active monitors only.
    auto reply = checked(xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root_, 1), &error), error);
    if (!reply) return result;
    // The iterator walks the reply's own length; a count that disagrees with it is malformed.
    int count = 0;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
        ++count;
    }
    if (count != static_cast<int>(reply->nMonitors)) return result;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* info = it.data;
        X11Monitor monitor;
        monitor.nameAtom = info->name;
        monitor.x = info->x;
        monitor.y = info->y;
        monitor.width = info->width;
        monitor.height = info->height;
        monitor.primary = info->primary != 0;
        error = nullptr;
        // A failed name lookup leaves the name empty but keeps the monitor, which can still be
        // identified by its atom.
        if (auto name = checked(xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, info->name), &error), error)) {
            monitor.name.assign(xcb_get_atom_name_name(name.get()), static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
        }
        result.push_back(std::move(monitor));
    }
    return result;
}

// By EWMH convention a compositing manager owns a selection named after its screen, _NET_WM_CM_S0
// for screen 0. atom() creates that name if needed, so the owner decides, not the atom's
// existence.
bool X11Display::hasCompositor() {
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen_);
    const auto selection = atom(name.c_str());
    if (selection == XCB_ATOM_NONE) return false;
    xcb_generic_error_t* error = nullptr;
    auto reply = checked(xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), &error),
                         error);
    return reply && reply->owner != XCB_WINDOW_NONE;
}

std::vector<std::string> X11Display::windowStates(WindowId window) { return atomNames(window, "_NET_WM_STATE"); }

std::vector<std::string> X11Display::windowTypes(WindowId window) { return atomNames(window, "_NET_WM_WINDOW_TYPE"); }

// Reads up to 64 atoms and turns them into names, in property order. Atoms whose name cannot be
// fetched are left out, so the result may be shorter than the property.
std::vector<std::string> X11Display::atomNames(WindowId window, const char* propertyName) {
    std::vector<std::string> names;
    const auto states = property(window, atom(propertyName), XCB_ATOM_ATOM, 64);
    if (!states || states->format != 32) return names;
    const std::size_t count = states->bytes.size() / 4;
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    // All requests are sent before the first reply is awaited, so ten names cost about one round
    // trip and not ten. Each cookie must then be redeemed once, as the second loop does.
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t each = 0;
        std::memcpy(&each, states->bytes.data() + i * 4, 4);
        cookies.push_back(xcb_get_atom_name(connection_, each));
    }
    for (const auto cookie : cookies) {
        xcb_generic_error_t* error = nullptr;
        auto reply = checked(xcb_get_atom_name_reply(connection_, cookie, &error), error);
        if (!reply) continue;
        names.emplace_back(xcb_get_atom_name_name(reply.get()),
                           static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
    }
    return names;
}

// False also when the window is gone, so false alone does not prove that a managed window exists.
bool X11Display::isOverrideRedirect(WindowId window) {
    xcb_generic_error_t* error = nullptr;
    auto reply = checked(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), &error), error);
    return reply && reply->override_redirect != 0;
}

std::optional<SizeHints> X11Display::sizeHints(WindowId window) {
    // 18 words is the full property; a shorter one is read as it stands and rejected by
    // fromWords().
    const auto hints = property(window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 18);
    if (!hints || hints->format != 32) return std::nullopt;
    std::vector<std::uint32_t> words(hints->bytes.size() / 4);
    std::memcpy(words.data(), hints->bytes.data(), words.size() * 4);
    return SizeHints::fromWords(words.data(), words.size());
}

// The WM_CLASS strings of the topmost viewable window at a point in root coordinates. Empty when
// no window is there, or when the one found has no class.
std::vector<std::string> X11Display::windowClassAt(std::int32_t x, std::int32_t y) {
    const auto children = [this](WindowId parent) {
        std::vector<WindowId> found;
        xcb_generic_error_t* error = nullptr;
        auto tree = checked(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), &error), error);
        if (!tree) return found;
        const auto* windows = xcb_query_tree_children(tree.get());
        found.assign(windows, windows + xcb_query_tree_children_length(tree.get()));
        return found;
    };
    const auto windowClass = [this](WindowId window) {
        std::vector<std::string> names;
        const auto value = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
        if (!value || value->format != 8) return names;
        std::string current;
        // WM_CLASS holds NUL-terminated strings, instance then class: "fcitx", NUL, "Fcitx", NUL
        // becomes two names. A last string without its NUL is kept by the check after the loop.
        for (const auto byte : value->bytes) {
            if (byte == 0) {
                names.push_back(std::exchange(current, {}));
            } else {
                current.push_back(char(byte));
            }
        }
        if (!current.empty()) names.push_back(current);
        return names;
    };
    // The query tree lists the root's children bottom to top.
    const auto topLevels = children(root_);
    // Walks from the top down, so the first window that contains the point is the one in front.
    for (auto it = topLevels.rbegin(); it != topLevels.rend(); ++it) {
        xcb_generic_error_t* error = nullptr;
        auto attributes =
            checked(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, *it), &error), error);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        auto geometry = checked(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, *it), &error), error);
        if (!geometry) continue;
        // x and y name the outer corner of the border, while width excludes it: x 100, width 200
        // and border 1 give right 302, so columns 100 to 301 belong to the window.
        const std::int32_t right = geometry->x + geometry->width + 2 * geometry->border_width;
        const std::int32_t bottom = geometry->y + geometry->height + 2 * geometry->border_width;
        if (x < geometry->x || x >= right || y < geometry->y || y >= bottom) continue;
        if (auto names = windowClass(*it); !names.empty()) return names;
        // A reparenting window manager puts the client inside a frame of its own, so the class may
        // sit on a child. Only direct children are searched.
        for (const auto client : children(*it)) {
            if (auto names = windowClass(client); !names.empty()) return names;
        }
        // The search ends at the first hit even without a class; going on would report a window
        // hidden beneath it.
        return {};
    }
    return {};
}

// Matches either WM_CLASS string exactly and with case: "Fcitx" alone does not match, but the pair
// "fcitx", "Fcitx" does.
bool isInputMethodWindowClass(const std::vector<std::string>& windowClass) {
    static constexpr std::string_view table[] = {"ibus-ui-gtk3", "ibus-extension-gtk3", "fcitx", "fcitx5"};
    for (const auto& name : windowClass) {
        for (const auto entry : table) {
            if (name == entry) return true;
        }
    }
    return false;
}

std::optional<bool> X11Display::isPointerButtonDown() {
    xcb_generic_error_t* error = nullptr;
    auto reply = checked(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), &error), error);
    if (!reply) return std::nullopt;
    // The mask also carries modifier keys such as Shift, which must not count as a pressed button.
    constexpr std::uint16_t buttons = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 | XCB_BUTTON_MASK_4 |
                                      XCB_BUTTON_MASK_5;
    return (reply->mask & buttons) != 0;
}

namespace x11display {

// A client message to the root, as EWMH asks of clients and pagers.
bool sendToRoot(xcb_connection_t* connection, WindowId root, WindowId window, std::uint32_t type,
                std::initializer_list<std::uint32_t> data) {
    // Zeroed first, so data words the caller does not give are sent as 0. The message has room for
    // five words; the list must not be longer.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::size_t i = 0;
    for (const auto each : data) message.data.data32[i++] = each;
    // The two substructure masks route the event to clients that selected them on the root, above
    // all the window manager.
    const auto cookie = xcb_send_event_checked(connection, 0, root,
                                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                               reinterpret_cast<const char*>(&message));
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    std::free(error);
    return error == nullptr;
}

}  // namespace x11display

// The words are the action (1 add, 0 remove), the state, no second state, and 1 for a request from
// an application. The window manager may ignore it, so windowStates() tells what really holds.
bool X11Display::requestWindowState(WindowId window, bool add, const char* state) {
    const auto name = atom(state);
    if (name == XCB_ATOM_NONE) return false;
    return x11display::sendToRoot(connection_, root_, window, atom("_NET_WM_STATE"), {add ? 1u : 0u, name, 0, 1});
}

// Both steps matter: a window manager reads the property when it starts to manage a window, while
// an already managed window moves only on the message.
bool X11Display::requestDesktop(WindowId window, std::uint32_t desktop) {
    const auto property = atom("_NET_WM_DESKTOP");
    const auto cookie =
        xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_CARDINAL, 32, 1, &desktop);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    std::free(error);
    if (error != nullptr) return false;
    return x11display::sendToRoot(connection_, root_, window, property, {desktop, 1});
}

// A managed window is restacked by asking the window manager, with 2 as the source EWMH prescribes
// for this message. An unmanaged one is configured directly, as no window manager handles it.
bool X11Display::restackAbove(WindowId window, WindowId sibling, bool managed) {
    if (managed)
        return x11display::sendToRoot(connection_, root_, window, atom("_NET_RESTACK_WINDOW"), {2, sibling, XCB_STACK_MODE_ABOVE});
    // No sibling: to the top of the root's children.
    const std::uint32_t values[] = {sibling, XCB_STACK_MODE_ABOVE};
    const auto cookie =
        sibling == XCB_WINDOW_NONE
            ? xcb_configure_window_checked(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, values + 1)
            : xcb_configure_window_checked(connection_, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                           values);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    std::free(error);
    return error == nullptr;
}

std::optional<std::uint32_t> X11Display::desktop(WindowId window) {
    return cardinal(window, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL);
}

}  // namespace lumora::windowsystem
