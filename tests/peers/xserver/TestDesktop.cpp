/*
 * Acts as an X client that sets up, changes and inspects windows, properties, selections, monitors
 * and input over one xcb connection. Requests without a reply are mostly sent unchecked and
 * followed by sync(), a round trip, so the server has handled them when the method returns; an
 * error they cause is not reported to the caller. Queries wait for their reply and turn a missing
 * one, such as for a window that has gone, into an empty, null or zero result, though atom() and
 * drawPixels() throw. Replies are allocated by xcb and freed here with std::free, which accepts
 * null.
 */
#include "tests/peers/xserver/TestDesktop.h"

#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>
#include <xcb/xcb.h>
#include <xcb/shape.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace lumora::peers {

// xcb_connect returns an object even when it fails, so the error has to be asked for. That object
// still needs disconnecting, and it is done here because the destructor does not run when a
// constructor throws. The root window is that of the first screen.
TestDesktop::TestDesktop(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_) != 0) {
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot connect to X display " + display);
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

// Closing the connection also makes the server destroy the windows this client created and end its
// grabs and selection ownership, as X does by default.
TestDesktop::~TestDesktop() { xcb_disconnect(connection_); }

// The 0 asks the server to create the atom when it does not exist yet, so a name nobody has used
// is no error. Each call is a round trip of its own.
std::uint32_t TestDesktop::atom(const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    if (reply == nullptr) throw std::runtime_error("cannot intern " + name);
    const auto value = reply->atom;
    std::free(reply);
    return value;
}

std::uint32_t TestDesktop::createWindow(int x, int y, int width, int height, std::optional<std::string> title,
                                        std::optional<std::uint32_t> declaredPid) {
    const xcb_window_t window = xcb_generate_id(connection_);
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    // The values must follow the order of the mask's bits, background before override-redirect.
    // Override-redirect, set to 1, tells a window manager to leave the window alone, so it keeps
    // the place and size given here.
    const std::uint32_t values[] = {screen->white_pixel, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    // Title and process id are set before the window is mapped, so whoever reacts to its
    // appearance can already read them.
    if (title) setTitle(window, *title);
    if (declaredPid) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                            &*declaredPid);
    }
    xcb_map_window(connection_, window);
    sync();
    return window;
}

// One window, created on the first claim and kept, owns the selections claimed here. It is
// input-only and never mapped, so it shows nothing. The window id 0 marks that it has not been
// created yet.
void TestDesktop::claimSelection(const std::string& name) {
    if (selectionWindow_ == 0) {
        selectionWindow_ = xcb_generate_id(connection_);
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, selectionWindow_, root_, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    }
    xcb_set_selection_owner(connection_, selectionWindow_, atom(name), XCB_CURRENT_TIME);
    sync();
}

// Naming no owner clears the selection whoever holds it, not just when claimSelection() took it.
void TestDesktop::releaseSelection(const std::string& name) {
    xcb_set_selection_owner(connection_, XCB_WINDOW_NONE, atom(name), XCB_CURRENT_TIME);
    sync();
}

// 0 stands both for a selection without an owner and for a missing reply.
std::uint32_t TestDesktop::selectionOwner(const std::string& name) {
    auto* reply =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom(name)), nullptr);
    const std::uint32_t owner = reply != nullptr ? reply->owner : 0;
    std::free(reply);
    return owner;
}

// Fails with false, without waiting, when for example another client already holds the keyboard.
// With the asynchronous modes, input events go on being processed during the grab. The grab lasts
// until ungrabKeyboard() or the end of the connection.
bool TestDesktop::grabKeyboard() {
    auto* reply = xcb_grab_keyboard_reply(connection_,
                                          xcb_grab_keyboard(connection_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                            XCB_GRAB_MODE_ASYNC),
                                          nullptr);
    const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    return grabbed;
}

void TestDesktop::ungrabKeyboard() {
    xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
    sync();
}

// Changing the background alone repaints nothing, so the window is cleared afterwards. A width and
// height of 0 in the clear mean up to the window's right and bottom edges, here the whole window.
// The server also uses the new colour when it repaints exposed parts later.
void TestDesktop::fillWindow(std::uint32_t window, std::uint32_t rgb) {
    xcb_change_window_attributes(connection_, window, XCB_CW_BACK_PIXEL, &rgb);
    xcb_clear_area(connection_, 0, window, 0, 0, 0, 0);
    sync();
}

// The pixels are in rows from the top without padding, one 32-bit word each, and are sent as they
// are. More words than the area needs are accepted and the rest ignored; fewer, or an empty area,
// throw before anything is sent.
void TestDesktop::drawPixels(std::uint32_t window, int x, int y, int width, int height,
                             const std::vector<std::uint32_t>& pixels) {
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw std::invalid_argument("drawPixels: fewer pixels than the area");
    }
    auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (geometry == nullptr) throw std::runtime_error("drawPixels: no such window");
    // An image in Z format must have the depth of the window it is drawn into, so the depth is
    // asked for rather than assumed.
    const std::uint8_t depth = geometry->depth;
    std::free(geometry);
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, window, 0, nullptr);
    // A row at a time keeps each request far below the server's limit.
    for (int row = 0; row < height; ++row) {
        // Each row starts width words after the one before: with a width of 100, row 2 begins at
        // word 200 and is drawn at y + 2, as 400 bytes.
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, static_cast<std::uint16_t>(width), 1,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y + row), 0, depth,
                      static_cast<std::uint32_t>(width) * 4,
                      reinterpret_cast<const std::uint8_t*>(pixels.data() + static_cast<std::size_t>(row) * width));
    }
    xcb_free_gc(connection_, gc);
    sync();
}

// Replaces the whole input region; coordinates count from the window's own corner. An empty list
// leaves no region at all, so pointer input passes through to what lies below. The bounding shape
// stays as it was, which is why takesInputAt() and drawsAt() can differ for the same point.
void TestDesktop::setInputShape(std::uint32_t window, const std::vector<Rectangle>& rectangles) {
    std::vector<xcb_rectangle_t> region;
    for (const auto& each : rectangles) {
        region.push_back({static_cast<std::int16_t>(each.x), static_cast<std::int16_t>(each.y),
                          static_cast<std::uint16_t>(each.width), static_cast<std::uint16_t>(each.height)});
    }
    xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         static_cast<std::uint32_t>(region.size()), region.data());
    sync();
}

namespace testdesktop {

// Looks for the point, in the window's coordinates, in the rectangles of one kind of shape. No
// rectangles in a reply means the point is outside.
bool insideShape(xcb_connection_t* connection, std::uint32_t window, xcb_shape_kind_t kind, int x, int y) {
    auto* reply = xcb_shape_get_rectangles_reply(connection, xcb_shape_get_rectangles(connection, window, kind), nullptr);
    // Without the extension's answer the whole window counts.
    if (reply == nullptr) return true;
    const xcb_rectangle_t* rectangles = xcb_shape_get_rectangles_rectangles(reply);
    bool inside = false;
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply) && !inside; ++i) {
        const auto& each = rectangles[i];
        // Right and bottom edges are exclusive: a rectangle at x = 10 with a width of 5 covers 10
        // to 14.
        inside = x >= each.x && y >= each.y && x < each.x + each.width && y < each.y + each.height;
    }
    std::free(reply);
    return inside;
}

}  // namespace testdesktop

bool TestDesktop::takesInputAt(std::uint32_t window, int x, int y) {
    return testdesktop::insideShape(connection_, window, XCB_SHAPE_SK_INPUT, x, y);
}

bool TestDesktop::drawsAt(std::uint32_t window, int x, int y) {
    return testdesktop::insideShape(connection_, window, XCB_SHAPE_SK_BOUNDING, x, y);
}

// Reads a single pixel of the window's image. Nothing is returned when the server refuses, as it
// does for a window that is not viewable or a point outside it.
std::optional<std::uint8_t> TestDesktop::alphaAt(std::uint32_t window, int x, int y) {
    auto* reply = xcb_get_image_reply(connection_,
                                      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x),
                                                    static_cast<std::int16_t>(y), 1, 1, ~0u),
                                      nullptr);
    if (reply == nullptr) return std::nullopt;
    std::optional<std::uint8_t> alpha;
    // Only a 32-bit window carries alpha here; any other depth counts as opaque.
    if (reply->depth != 32) {
        alpha = 255;
    } else if (xcb_get_image_data_length(reply) >= 4) {
        // Blue, green, red, alpha.
        alpha = xcb_get_image_data(reply)[3];
    }
    std::free(reply);
    return alpha;
}

// Gives the raw 32-bit words from the window's top left corner, alpha included, in the layout
// drawPixels() sends. A window of another depth gives an empty list, as does a failed read, so
// callers can tell it from a picture by its size.
std::vector<std::uint32_t> TestDesktop::pixelsOf(std::uint32_t window, int width, int height) {
    auto* reply = xcb_get_image_reply(connection_,
                                      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                                    static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u),
                                      nullptr);
    if (reply == nullptr) return {};
    std::vector<std::uint32_t> pixels;
    const std::size_t words = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The length is checked before the copy so that memcpy never reads past the reply's data.
    if (reply->depth == 32 && static_cast<std::size_t>(xcb_get_image_data_length(reply)) >= words * 4) {
        pixels.resize(words);
        std::memcpy(pixels.data(), xcb_get_image_data(reply), words * 4);
    }
    std::free(reply);
    return pixels;
}

// Changes the size of the first CRTC and output through RandR, and of the screen around them. It
// needs a mode of that size, then sets mode and screen size in an order that depends on the
// direction. False means that a step failed; steps already done are not undone.
bool TestDesktop::resizeScreen(int width, int height) {
    std::unique_ptr<xcb_randr_get_screen_resources_current_reply_t, decltype(&std::free)> resources(
        xcb_randr_get_screen_resources_current_reply(connection_, xcb_randr_get_screen_resources_current(connection_, root_), nullptr),
        &std::free);
    if (!resources || xcb_randr_get_screen_resources_current_crtcs_length(resources.get()) < 1 ||
        xcb_randr_get_screen_resources_current_outputs_length(resources.get()) < 1) {
        return false;
    }
    const xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_current_crtcs(resources.get())[0];
    xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources.get())[0];
    // The mode of that size the server knows, else a new one.
    const std::string name = std::to_string(width) + "x" + std::to_string(height);
    // XCB_NONE marks that no known mode matched. If several have this size, the last one in the
    // list is taken.
    xcb_randr_mode_t mode = XCB_NONE;
    const auto* modes = xcb_randr_get_screen_resources_current_modes(resources.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(resources.get()); ++i) {
        if (modes[i].width == width && modes[i].height == height) mode = modes[i].id;
    }
    if (mode == XCB_NONE) {
        xcb_randr_mode_info_t info{};
        info.width = static_cast<std::uint16_t>(width);
        info.height = static_cast<std::uint16_t>(height);
        // Totals equal to the visible size mean no blanking, so the refresh rate is the dot clock
        // divided by width times height. For 1280 x 800 the clock is 1280 * 800 * 60 = 61440000,
        // which gives 60 Hz.
        info.htotal = info.width;
        info.vtotal = info.height;
        info.dot_clock = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height) * 60;
        info.name_len = static_cast<std::uint16_t>(name.size());
        std::unique_ptr<xcb_randr_create_mode_reply_t, decltype(&std::free)> made(
            xcb_randr_create_mode_reply(connection_, xcb_randr_create_mode(connection_, root_, info, info.name_len, name.c_str()), nullptr),
            &std::free);
        if (!made) return false;
        // The server chooses the new mode's id. The mode must then be added to the output before a
        // CRTC can use it there.
        mode = made->mode;
        if (auto* error = xcb_request_check(connection_, xcb_randr_add_output_mode_checked(connection_, output, mode))) {
            std::free(error);
            return false;
        }
    }
    const auto setMode = [&] {
        // The configuration timestamp from the resources reply lets the server refuse a change
        // that is based on an outdated configuration. A reply alone is therefore not success; its
        // status has to be checked as well.
        std::unique_ptr<xcb_randr_set_crtc_config_reply_t, decltype(&std::free)> set(
            xcb_randr_set_crtc_config_reply(connection_,
                                            xcb_randr_set_crtc_config(connection_, crtc, XCB_CURRENT_TIME, resources->config_timestamp, 0,
                                                                      0, mode, XCB_RANDR_ROTATION_ROTATE_0, 1, &output),
                                            nullptr),
            &std::free);
        return set && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
    };
    // The size in millimetres is pixels * 25.4 / 96, kept in integers: 1280 * 254 / 960 gives 338.
    const auto setSize = [&] {
        // About 96 dots per inch.
        auto* error = xcb_request_check(
            connection_, xcb_randr_set_screen_size_checked(connection_, root_, static_cast<std::uint16_t>(width),
                                                           static_cast<std::uint16_t>(height), static_cast<std::uint32_t>(width * 254 / 960),
                                                           static_cast<std::uint32_t>(height * 254 / 960)));
        std::free(error);
        // Only the pointer's value is compared after the free; nothing is read through it.
        return error == nullptr;
    };
    // The output's mode always fits the screen: a larger screen first, a smaller mode first.
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> now(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr), &std::free);
    const bool growing = now && (width > now->width || height > now->height);
    // From 640 x 400 to 1280 x 800 the screen grows first, as the server refuses a mode that
    // reaches beyond the screen. On the way back the mode shrinks first, as the server refuses a
    // screen smaller than an active mode. The second step is skipped when the first fails.
    if (growing) return setSize() && setMode();
    return setMode() && setSize();
}

// Defines a RandR monitor by name, replacing one of the same name, and returns the name's atom,
// which identifies it. The request is sent unchecked, so the returned id does not prove that the
// server accepted it.
std::uint32_t TestDesktop::setMonitor(const std::string& name, int x, int y, int width, int height, bool overOutput) {
    // Monitors came with RandR 1.5, so the client announces that version first. The reply itself
    // is not needed, but has to be freed.
    std::free(xcb_randr_query_version_reply(connection_, xcb_randr_query_version(connection_, 1, 5), nullptr));
    const std::uint32_t id = atom(name);
    xcb_randr_monitor_info_t info{};
    info.name = id;
    info.x = static_cast<std::int16_t>(x);
    info.y = static_cast<std::int16_t>(y);
    info.width = static_cast<std::uint16_t>(width);
    info.height = static_cast<std::uint16_t>(height);
    info.width_in_millimeters = static_cast<std::uint32_t>(width / 4);
    info.height_in_millimeters = static_cast<std::uint32_t>(height / 4);
    // Over the screen's first output, unless asked for none.
    xcb_randr_output_t output = XCB_NONE;
    // With overOutput false, or when the screen has no output, the output stays XCB_NONE and the
    // monitor is defined without one.
    auto* resources = overOutput ? xcb_randr_get_screen_resources_current_reply(
                                       connection_, xcb_randr_get_screen_resources_current(connection_, root_), nullptr)
                                 : nullptr;
    if (resources) {
        if (xcb_randr_get_screen_resources_current_outputs_length(resources) > 0) {
            output = xcb_randr_get_screen_resources_current_outputs(resources)[0];
        }
        std::free(resources);
    }
    // The output id lies directly behind the fixed part, as the request's format wants its list
    // there.
    struct {
        xcb_randr_monitor_info_t info;
        xcb_randr_output_t output;
    } request{info, output};
    // This count also decides how many bytes are sent below, so the two have to agree.
    request.info.nOutput = output == XCB_NONE ? 0 : 1;
    // Sent by hand: this libxcb's xcb_randr_set_monitor miscounts the request's length.
    struct {
        std::uint8_t major = 0;
        std::uint8_t minor = XCB_RANDR_SET_MONITOR;
        std::uint16_t length = 0;
        xcb_window_t window;
    } header{};
    header.window = root_;
    // xcb_send_request wants two spare entries in front of the first part for its own use. The
    // request therefore sits in entries 2 and 3, and the call is given parts + 2.
    iovec parts[4];
    parts[2] = {&header, sizeof header};
    // The fixed part takes 24 bytes and each output 4 more, so 28 bytes go out with an output and
    // 24 without; the unused output field is then left off.
    parts[3] = {&request, sizeof(xcb_randr_monitor_info_t) + 4u * request.info.nOutput};
    // Two parts, the RandR extension, the request's number, and 1 for a request without a reply.
    // From this xcb fills in the header's opcode and length, which is why they can stay 0 above.
    const xcb_protocol_request_t protocol{2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    // Setting a monitor over one of the same name kept the old geometry on
    // Xvfb: the old one goes first, with no other client in between.
    xcb_grab_server(connection_);
    xcb_randr_delete_monitor(connection_, root_, id);
    xcb_send_request(connection_, 0, parts + 2, &protocol);
    // Other clients' requests wait until this point, so none of them sees the moment without the
    // monitor. The ungrab must follow on every path after the grab.
    xcb_ungrab_server(connection_);
    sync();
    return id;
}

void TestDesktop::deleteMonitor(const std::string& name) {
    xcb_randr_delete_monitor(connection_, root_, atom(name));
    sync();
}

void TestDesktop::destroyWindow(std::uint32_t window) {
    xcb_destroy_window(connection_, window);
    sync();
}

// The position counts from the new parent's corner, not from the root's.
void TestDesktop::reparentWindow(std::uint32_t window, std::uint32_t parent, int x, int y) {
    xcb_reparent_window(connection_, window, parent, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    sync();
}

// The values follow the order of the mask's bits, width before height.
void TestDesktop::resizeWindow(std::uint32_t window, int width, int height) {
    const std::uint32_t size[] = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    sync();
}

void TestDesktop::unmapWindow(std::uint32_t window) {
    xcb_unmap_window(connection_, window);
    sync();
}

// The title is stored under the name and type that title() tries first. Its length is counted in
// bytes, not in characters.
void TestDesktop::setTitle(std::uint32_t window, const std::string& utf8Title) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(utf8Title.size()), utf8Title.data());
    sync();
}

// The format is the size of one item in bits, 8, 16 or 32, and the bytes hold the items in this
// machine's byte order.
void TestDesktop::setProperty(std::uint32_t window, const std::string& name, const std::string& type, int format,
                              const std::vector<std::uint8_t>& bytes) {
    // X counts a property's length in items: 8 bytes are 2 items in format 32 and 8 items in
    // format 8.
    const auto count = static_cast<std::uint32_t>(bytes.size() / static_cast<std::size_t>(format / 8));
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(name), atom(type),
                        static_cast<std::uint8_t>(format), count, bytes.data());
    sync();
}

// Reads at most 4096 values of whatever type the property has. A missing property comes back with
// format 0, so it gives an empty list, as does one with 8-bit or 16-bit items.
std::vector<std::uint32_t> TestDesktop::property32(std::uint32_t window, const std::string& name) {
    std::vector<std::uint32_t> values;
    auto* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    if (reply != nullptr && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The reply's length is in bytes, hence the division by 4.
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// Writes to the root window what a window manager would publish there. It moves neither the focus
// nor any window. Without a window the property is removed rather than set to 0.
void TestDesktop::setActiveWindow(std::optional<std::uint32_t> window) {
    if (window) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32,
                            1, &*window);
    } else {
        xcb_delete_property(connection_, root_, atom("_NET_ACTIVE_WINDOW"));
    }
    sync();
}

// Publishes an order on the root window only; the windows themselves are not restacked. An empty
// list leaves the property present but empty.
void TestDesktop::setStacking(const std::vector<std::uint32_t>& bottomToTop) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW,
                        32, static_cast<std::uint32_t>(bottomToTop.size()), bottomToTop.data());
    sync();
}

// The server lists direct children from the bottom of the stack to the top. A window that has gone
// gives the same empty list as one without children.
std::vector<std::uint32_t> TestDesktop::childrenOf(std::uint32_t parent) {
    std::vector<std::uint32_t> found;
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr);
    if (tree == nullptr) return found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    found.assign(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    return found;
}

// Collects the facts about one window from three separate queries. The window can vanish between
// them, so an entry is made only when both geometry and attributes arrived.
std::optional<TestDesktop::TopLevel> TestDesktop::describe(std::uint32_t window) {
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    auto* attributes = xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    auto* pid = xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                                       nullptr);
    std::optional<TopLevel> entry;
    if (geometry != nullptr && attributes != nullptr) {
        // The process id starts empty and is filled in below only when the property holds exactly
        // one 32-bit value. Viewable means that the window and all its ancestors are mapped.
        entry = TopLevel{window, std::nullopt, geometry->width, geometry->height,
                         attributes->map_state == XCB_MAP_STATE_VIEWABLE, attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY};
        if (pid != nullptr && pid->format == 32 && xcb_get_property_value_length(pid) == 4) {
            entry->declaredPid = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid));
        }
    }
    std::free(geometry);
    std::free(attributes);
    std::free(pid);
    return entry;
}

// Keeps the stacking order of childrenOf(), bottom to top, and leaves out windows that disappear
// during the walk.
std::vector<TestDesktop::TopLevel> TestDesktop::topLevels() {
    std::vector<TopLevel> found;
    for (const std::uint32_t window : childrenOf(root_)) {
        if (auto entry = describe(window)) found.push_back(*entry);
    }
    return found;
}

// Finds windows that declare a process id, searching down from the root's children. Once a window
// declares one, its own children are not searched, so a client's inner windows do not turn up
// beside it.
std::vector<TestDesktop::TopLevel> TestDesktop::clientWindows() {
    std::vector<TopLevel> found;
    // A window manager's frame holds the client a level or two down.
    std::vector<std::pair<std::uint32_t, int>> pending;
    for (const std::uint32_t window : childrenOf(root_)) pending.emplace_back(window, 0);
    while (!pending.empty()) {
        // The last window added is looked at first, so the result does not follow the stacking
        // order.
        const auto [window, depth] = pending.back();
        pending.pop_back();
        auto entry = describe(window);
        if (!entry) continue;
        if (entry->declaredPid) {
            found.push_back(*entry);
        } else if (depth < 3) {
            for (const std::uint32_t child : childrenOf(window)) pending.emplace_back(child, depth + 1);
        }
    }
    return found;
}

// Prefers the UTF-8 title and falls back to the older WM_NAME. An empty UTF-8 title still counts
// as found, so it is returned without a look at the older one.
std::optional<std::string> TestDesktop::title(std::uint32_t window) {
    const auto read = [&](xcb_atom_t property, xcb_atom_t type) -> std::optional<std::string> {
        // The length is counted in 32-bit units, so up to 4096 bytes of a title are read.
        auto* reply = xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, property, type, 0, 1024),
                                             nullptr);
        std::optional<std::string> text;
        // When the stored type differs from the one asked for, the server answers with the real
        // type and no value. Without this check such a property would pass for an empty title.
        if (reply != nullptr && reply->format == 8 && reply->type == type) {
            text.emplace(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        }
        std::free(reply);
        return text;
    };
    if (auto name = read(atom("_NET_WM_NAME"), atom("UTF8_STRING"))) return name;
    return read(XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
}

// Translates the window's corner, its point 0, 0, into root coordinates, so it is right for a
// window nested in a frame too.
std::optional<std::pair<int, int>> TestDesktop::rootPosition(std::uint32_t window) {
    auto* place = xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0),
                                                  nullptr);
    if (place == nullptr) return std::nullopt;
    const std::pair<int, int> position{place->dst_x, place->dst_y};
    std::free(place);
    return position;
}

// Returns the screen's content in the window's area as 0x00RRGGBB values, including whatever
// covers the window there. The list is empty when the window has gone, the area reaches beyond the
// screen, or the screen is not 24 bits deep.
std::vector<std::uint32_t> TestDesktop::grabWindow(std::uint32_t window, int width, int height) {
    std::vector<std::uint32_t> pixels;
    // Read from the root at the window's place: what a window of another
    // depth (a translucent panel) draws over it is undefined in the window's own image.
    const auto place = rootPosition(window);
    if (!place) return pixels;
    const auto x = static_cast<std::int16_t>(place->first), y = static_cast<std::int16_t>(place->second);
    auto* reply = xcb_get_image_reply(connection_,
                                      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, x, y,
                                                    static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                                                    ~0u),
                                      nullptr);
    if (reply == nullptr) return pixels;
    // A 24-bit screen hands out 32 bits a pixel, blue first.
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply));
    if (reply->depth == 24 && length == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        const std::uint8_t* data = xcb_get_image_data(reply);
        pixels.resize(length / 4);
        for (std::size_t index = 0; index < pixels.size(); ++index) {
            const std::uint8_t* pixel = data + index * 4;
            // The bytes 96 7a 3c 00 become 0x3c7a96; the fourth byte is padding and is dropped.
            pixels[index] = (std::uint32_t{pixel[2]} << 16) | (std::uint32_t{pixel[1]} << 8) | pixel[0];
        }
    }
    std::free(reply);
    return pixels;
}

// Asks the client to close its window, as a window manager's close button does; whether and when
// it closes is up to the client.
void TestDesktop::requestClose(std::uint32_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever events that client has selected.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // The X server drops what a client sent but it has not read yet once that
    // client hangs up; the round trip makes sure it has read the message.
    sync();
}

// Climbs from parent to parent until the next one is the root. The root itself has parent 0, so
// asking for it ends the loop and gives 0, as does a window that vanishes on the way.
std::uint32_t TestDesktop::topLevelOf(std::uint32_t window) {
    while (window != 0) {
        auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        if (tree == nullptr) return 0;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root_) return window;
        window = parent;
    }
    return 0;
}

// Seen from the root, the pointer's child is a direct child of the root, so under a window manager
// this can be a frame rather than the client's window. 0 means the pointer is over the bare root.
std::uint32_t TestDesktop::topLevelUnderPointer() {
    auto* pointer = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
    if (pointer == nullptr) return 0;
    const std::uint32_t child = pointer->child;
    std::free(pointer);
    return child;
}

// Goes down one level per query, asking each window which of its children holds the pointer. When
// none does, or the window has gone, the last one found is the answer; it stays 0 if the root has
// no child there.
std::uint32_t TestDesktop::windowUnderPointer() {
    std::uint32_t deepest = 0;
    for (std::uint32_t at = root_;;) {
        auto* pointer = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, at), nullptr);
        if (pointer == nullptr) return deepest;
        const std::uint32_t child = pointer->child;
        std::free(pointer);
        if (child == XCB_WINDOW_NONE) return deepest;
        deepest = at = child;
    }
}

void TestDesktop::movePointer(int x, int y) {
    movePointerUnsynced(x, y);
    sync();
}

// Sends an absolute move in root coordinates without waiting for the server, so many moves can
// follow each other quickly. The flush is needed because the request would otherwise stay in xcb's
// buffer.
void TestDesktop::movePointerUnsynced(int x, int y) {
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
    xcb_flush(connection_);
}

// The press acts wherever the pointer is, so move it first. The button stays down until
// releaseButton() is called with the same number.
void TestDesktop::pressButton(std::uint8_t button) {
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void TestDesktop::releaseButton(std::uint8_t button) {
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

// Takes a hardware key code, not a symbol, so the character it produces depends on the keyboard
// map. The key stays down until releaseKey().
void TestDesktop::pressKey(std::uint8_t keyCode) {
    xcb_test_fake_input(connection_, XCB_KEY_PRESS, keyCode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void TestDesktop::releaseKey(std::uint8_t keyCode) {
    xcb_test_fake_input(connection_, XCB_KEY_RELEASE, keyCode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

// The result need not be a window: X uses 0 for no focus and 1 for focus that follows the pointer.
// A missing reply gives 0 as well.
std::uint32_t TestDesktop::focusedWindow() {
    auto* reply = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    const std::uint32_t focus = reply ? reply->focus : 0;
    std::free(reply);
    return focus;
}

// The server handles one client's requests in order, so a reply to this small query proves that
// everything sent before it has been handled. Waiting for the reply also flushes what is still
// buffered.
void TestDesktop::sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

}  // namespace lumora::peers
