/*
 * Maps a window's role to shell hints and writes them as window properties. Each property is read,
 * merged and then replaced whole, so atoms that were read from it go back with the new ones. Every
 * atom lookup, read and checked write waits for the server, so one write of hints costs several
 * round trips.
 */
#include "WindowSystem/ShellHints.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace lumora::windowsystem {

namespace shellhints {
namespace {
ShellHints byRole(WindowRole role) noexcept {
    switch (role) {
        case WindowRole::switchable: return {true, {}};
        case WindowRole::utility: return {false, "_NET_WM_WINDOW_TYPE_UTILITY"};
        case WindowRole::popUpMenu: return {false, "_NET_WM_WINDOW_TYPE_POPUP_MENU"};
        case WindowRole::tooltip: return {false, "_NET_WM_WINDOW_TYPE_TOOLTIP"};
        case WindowRole::notification: return {false, "_NET_WM_WINDOW_TYPE_NOTIFICATION"};
    }
    // Reached only by a value outside the enum; the defaults mean listed, with no type of its own.
    return {};
}
}  // namespace
}  // namespace shellhints

ShellHints hintsForRole(WindowRole role, bool fullScreen) noexcept {
    ShellHints hints = shellhints::byRole(role);
    // A role without a type stays without one, so the toolkit's type still holds. A full-screen
    // utility window becomes unlisted and normal; a switchable one doesn't change.
    if (fullScreen && !hints.windowType.empty()) hints.windowType = "_NET_WM_WINDOW_TYPE_NORMAL";
    return hints;
}

namespace shellhints {

xcb_atom_t intern(xcb_connection_t* connection, std::string_view name) {
    // The 0 lets the server create an atom it doesn't have, so NONE here means that the request
    // failed, not that the name is unknown.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

// The atoms of an ATOM[] property; empty when it is missing or of another type.
std::vector<xcb_atom_t> atoms(xcb_connection_t* connection, std::uint32_t window, xcb_atom_t property) {
    std::vector<xcb_atom_t> found;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 64), nullptr);
    // A missing property still gets a reply, with type none and format 0, so the reply's presence
    // alone proves nothing.
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        // The length is in bytes: 12 bytes are 3 atoms.
        const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply)) / sizeof(xcb_atom_t);
        found.resize(count);
        if (count > 0) std::memcpy(found.data(), xcb_get_property_value(reply), count * sizeof(xcb_atom_t));
    }
    std::free(reply);
    return found;
}

// Overwrites the whole property, so callers pass the merged list. The checked request makes a
// refusal come back here instead of in the event queue.
bool replace(xcb_connection_t* connection, std::uint32_t window, xcb_atom_t property, const std::vector<xcb_atom_t>& values) {
    const auto cookie = xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32,
                                                    static_cast<std::uint32_t>(values.size()), values.data());
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    std::free(error);
    return error == nullptr;
}

}  // namespace shellhints

bool writeShellHints(xcb_connection_t* connection, std::uint32_t window, const ShellHints& hints) {
    using namespace shellhints;
    if (connection == nullptr || window == XCB_WINDOW_NONE) return false;
    bool ok = true;
    // Only adds: for a listed window the state isn't touched, and skip atoms already there stay.
    if (!hints.listed) {
        const xcb_atom_t stateAtom = intern(connection, "_NET_WM_STATE");
        std::vector<xcb_atom_t> states = atoms(connection, window, stateAtom);
        for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
            const xcb_atom_t atom = intern(connection, name);
            // A state already present isn't added twice.
            if (atom != XCB_ATOM_NONE && std::ranges::find(states, atom) == states.end()) states.push_back(atom);
        }
        ok = replace(connection, window, stateAtom, states) && ok;
    }
    if (!hints.windowType.empty()) {
        const xcb_atom_t typeAtom = intern(connection, "_NET_WM_WINDOW_TYPE");
        const xcb_atom_t wanted = intern(connection, hints.windowType);
        std::vector<xcb_atom_t> types = atoms(connection, window, typeAtom);
        // Ours first: a window manager takes the first type it knows.
        std::erase(types, wanted);
        // With utility wanted, a list of normal becomes utility, normal. A type already further
        // down was erased above, so it moves to the front and isn't repeated.
        types.insert(types.begin(), wanted);
        // The write stands left of the &&, so it runs even after a failed state write, and the
        // result stays false.
        ok = replace(connection, window, typeAtom, types) && ok;
    }
    return ok;
}

bool takesTransientChildren(std::string_view windowType, bool overrideRedirect, bool xwayland) noexcept {
    if (overrideRedirect) return false;
    if (!xwayland) return true;
    // Names are compared whole. Notification, normal and an empty type aren't in the list, so they
    // pass on XWayland.
    for (const std::string_view unmanaged :
         {"_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
          "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_DND"}) {
        if (windowType == unmanaged) return false;
    }
    return true;
}

}  // namespace lumora::windowsystem
