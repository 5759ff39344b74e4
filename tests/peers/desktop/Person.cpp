/*
 * Finds an app's elements through the accessibility reader and turns them into X input, sent once
 * the target is seen to be reachable. A click by role and name waits for the element, takes its
 * middle point, maps its accessible window to an X top-level and hands over to clickAt, which asks
 * hiddenBy about drawing and then the server about the pointer. whollyVisible puts the drawing
 * question to a grid of points. Windows are compared as root children, so ids go through
 * topLevelOf first. Element lists are read afresh rather than kept, since the app may change
 * between calls.
 */
#include "tests/peers/desktop/Person.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <utility>

#include "tests/peers/app/LumoraProcess.h"
#include "tests/peers/desktop/Desktop.h"
#include "tests/peers/xserver/TestDesktop.h"

namespace lumora::peers {

namespace person {

// Two readings of the app share no identity, so role, name and geometry stand in for one. An
// element that moved or was resized since the first reading no longer matches.
bool sameElement(const AccessibilityReader::Element& a, const AccessibilityReader::Element& b) {
    return a.role == b.role && a.name == b.name && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

}  // namespace person

Person::Person(Desktop& desktop, pid_t app) : desktop_(desktop), app_(app) {}

std::optional<Person::Element> Person::waitFor(const std::string& role, const std::string& name,
                                               std::chrono::milliseconds bound) {
    return waitFor([&](const Element& element) { return element.role == role && element.name == name; }, bound);
}

std::optional<Person::Element> Person::waitFor(const std::function<bool(const Element&)>& matches,
                                               std::chrono::milliseconds bound) {
    // Filled from inside the polled condition, so it stays empty when the bound passes without a
    // match, and that is the caller's sign of a timeout.
    std::optional<Element> found;
    waitUntil([&] {
        // Each poll reads the elements again; a list taken once before the wait would never show
        // what appears later.
        for (const auto& element : desktop_.accessibility().elements(app_)) {
            if (element.showing && matches(element)) {
                found = element;
                return true;
            }
        }
        return false;
    }, bound);
    return found;
}

std::string Person::describe() const { return AccessibilityReader::describe(desktop_.accessibility().elements(app_)); }

// Searches breadth first from the top-level for the nearest window that declares a pid. When none
// does, the top-level itself stays the client and pid stays empty.
Person::Window Person::windowIn(std::uint32_t topLevel) {
    auto& x = desktop_.x();
    Window window;
    window.client = topLevel;
    // A window manager's frame holds the client a level or two down.
    std::deque<std::pair<std::uint32_t, int>> pending{{topLevel, 0}};
    while (!pending.empty()) {
        const auto [each, depth] = pending.front();
        pending.pop_front();
        const auto described = x.describe(each);
        if (described && described->declaredPid) {
            window.client = each;
            window.pid = described->declaredPid;
            break;
        }
        // Depths 0 to 3 are looked at: a window at depth 3 is still described, but its children
        // are not queued.
        if (depth < 3) {
            for (const auto child : x.childrenOf(each)) pending.emplace_back(child, depth + 1);
        }
    }
    // The window may be gone by now, so a failed reading leaves an empty title or zeros rather
    // than stopping the failure message being built.
    window.title = x.title(window.client).value_or("");
    if (const auto place = x.rootPosition(window.client)) std::tie(window.x, window.y) = *place;
    if (const auto described = x.describe(window.client)) {
        window.width = described->width;
        window.height = described->height;
    }
    return window;
}

std::string Person::name(std::uint32_t topLevel) {
    // hiddenBy answers with the root when the target is not drawn at the point, so the root needs
    // a readable name too.
    if (topLevel == 0 || topLevel == desktop_.x().root()) return "the desktop itself";
    const auto window = windowIn(topLevel);
    std::string text = person::hex(window.client) + " '" + window.title + "'";
    text += window.pid ? " of pid " + std::to_string(*window.pid) : std::string(" of no declared pid");
    if (window.pid && static_cast<pid_t>(*window.pid) == app_) text += " (the app's own)";
    if (topLevel == desktop_.panel()) text += " (the panel)";
    return text + ", " + std::to_string(window.width) + "x" + std::to_string(window.height) + "+" +
           std::to_string(window.x) + "+" + std::to_string(window.y);
}

std::uint32_t Person::topLevelOf(const Element& element) {
    const auto elements = desktop_.accessibility().elements(app_);
    // The element's window: its ancestor at depth 1 (under the application).
    const Element* window = nullptr;
    // The latest depth 1 entry is the element's window because the walk relies on ancestors being
    // listed before their descendants.
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].depth == 1) window = &elements[i];
        // This test must come before the reset below: a match on the last entry then keeps its
        // window, while a walk that ends without a match clears it.
        if (person::sameElement(elements[i], element)) break;
        if (i + 1 == elements.size()) window = nullptr;
    }
    if (window == nullptr) return 0;
    // The app's X window at the same place and of the same size.
    auto& x = desktop_.x();
    std::uint32_t best = 0;
    int bestDistance = INT_MAX;
    for (const auto& candidate : x.clientWindows()) {
        if (!candidate.viewable || candidate.declaredPid != static_cast<std::uint32_t>(app_)) continue;
        const auto place = x.rootPosition(candidate.id);
        if (!place) continue;
        // Sums the differences in place and size. A window at 100,80 and a candidate at 104,102 of
        // equal size are 4 + 22 = 26 apart, which is accepted; offsets of 40 and 30 give 70, which
        // is over the limit of 64. On a tie the earlier candidate stays.
        const int distance = std::abs(place->first - window->x) + std::abs(place->second - window->y) +
                             std::abs(candidate.width - window->width) + std::abs(candidate.height - window->height);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate.id;
        }
    }
    // A frame's few pixels aside, the same window.
    if (best == 0 || bestDistance > 64) return 0;
    // The match is a client window; its root child is what the stacking and pointer checks compare
    // with.
    return x.topLevelOf(best);
}

::testing::AssertionResult Person::click(const std::string& role, const std::string& name, std::uint8_t button) {
    const auto element = waitFor(role, name);
    if (!element) {
        // The picture and the element list are taken after the wait has run out, so they show the
        // state in which the element was missing.
        desktop_.screenshot("not-found-" + name);
        return ::testing::AssertionFailure() << "no showing " << role << " '" << name << "'\n" << describe();
    }
    return click(*element, button);
}

::testing::AssertionResult Person::click(const Element& element, std::uint8_t button) {
    const std::string what = element.role + " '" + element.name + "'";
    if (!element.showing || element.width <= 0 || element.height <= 0) {
        return ::testing::AssertionFailure() << what << " does not show";
    }
    // Halves round down: an element at 100 with width 81 is clicked at 140. The last point on the
    // screen is width - 1, height - 1.
    const int x = element.x + element.width / 2, y = element.y + element.height / 2;
    if (x < 0 || y < 0 || x >= desktop_.width() || y >= desktop_.height()) {
        return ::testing::AssertionFailure() << what << " is off the screen, at " << x << "," << y;
    }
    const std::uint32_t own = topLevelOf(element);
    if (own == 0) return ::testing::AssertionFailure() << "no window of pid " << app_ << " holds " << what << "\n" << describe();
    return clickAt(own, x, y, what, button);
}

::testing::AssertionResult Person::clickAt(std::uint32_t window, int x, int y, const std::string& what, std::uint8_t button) {
    // Callers may pass a client or its frame. Both resolve to the same root child, without which
    // the comparisons below would fail for a framed window.
    const std::uint32_t own = desktop_.x().topLevelOf(window);
    if (own == 0) return ::testing::AssertionFailure() << "no window holds " << what;
    // Taken before the checks, so a refusal can point to a picture as well.
    const auto shot = desktop_.screenshot("click-" + what);
    // A person clicks only what they see.
    if (const std::uint32_t over = hiddenBy(x, y, own)) {
        return ::testing::AssertionFailure() << "refused to click " << what << " at " << x << "," << y << ": hidden by "
                                             << name(over) << "; its own window is " << name(own) << " (see "
                                             << shot.string() << ")";
    }
    auto& screen = desktop_.x();
    screen.movePointer(x, y);
    // The server's answer: the top-level that takes the pointer there.
    const std::uint32_t at = screen.topLevelUnderPointer();
    // Catches what the drawing check lets pass, such as an input-only window or one that is clear
    // at the point yet takes the pointer.
    if (at != own) {
        return ::testing::AssertionFailure() << "refused to click " << what << " at " << x << "," << y << ": covered by "
                                             << name(at) << "; its own window is " << name(own) << " (see " << shot.string()
                                             << ")";
    }
    screen.pressButton(button);
    screen.releaseButton(button);
    screen.sync();
    return ::testing::AssertionSuccess();
}

std::vector<std::uint32_t> Person::drawnAt(int x, int y) {
    auto& screen = desktop_.x();
    std::vector<std::uint32_t> found;
    auto children = screen.childrenOf(screen.root());
    // Walked backwards to get the top-most first, as the X server lists children from the bottom
    // of the stack to the top.
    for (auto each = children.rbegin(); each != children.rend(); ++each) {
        const auto described = screen.describe(*each);
        const auto place = screen.rootPosition(*each);
        // A window can vanish after the children were listed, in which case its readings are empty
        // and it is skipped. Input-only windows draw nothing.
        if (!described || !place || !described->viewable || described->inputOnly) continue;
        const int localX = x - place->first, localY = y - place->second;
        // The far edges are exclusive: a window at x 100 with width 200 covers 100 to 299, so 300
        // gives localX 200 and falls outside.
        if (localX < 0 || localY < 0 || localX >= described->width || localY >= described->height) continue;
        if (screen.drawsAt(*each, localX, localY)) found.push_back(*each);
    }
    return found;
}

// Goes down from the top-most window and stops at `own`, so windows below it never count. If `own`
// is not among those drawn there, the root is returned, which is not 0 and so makes callers
// refuse.
std::uint32_t Person::hiddenBy(int x, int y, std::uint32_t own) {
    const bool composited = desktop_.compositing();
    for (const std::uint32_t over : drawnAt(x, y)) {
        if (over == own) return 0;
        // Drawn over it but clear there: the compositing manager shows what is below.
        const auto window = windowIn(over);
        const auto alpha = desktop_.x().alphaAt(window.client, x - window.x, y - window.y);
        // Only an alpha of exactly 0 lets the search go on; a partly clear pixel still hides.
        // Without a compositing manager, alpha makes no difference.
        if (composited && alpha == std::uint8_t{0}) continue;
        return over;
    }
    // Not drawn at all there.
    return desktop_.x().root();
}

::testing::AssertionResult Person::whollyVisible(const Element& element, std::optional<Area> lines) {
    const std::string what = element.role + " '" + element.name + "'";
    if (!element.showing || element.width <= 0 || element.height <= 0) {
        return ::testing::AssertionFailure() << what << " does not show";
    }
    const std::uint32_t own = topLevelOf(element);
    if (own == 0) return ::testing::AssertionFailure() << "no window of pid " << app_ << " holds " << what;
    // Points across it, its corners and edges among them.
    const Area area = lines.value_or(Area{element.x, element.y, element.width, element.height});
    // 24 sample points, few enough to ask the server about each; a cover that lies between them
    // goes unnoticed.
    constexpr int columns = 8, rows = 3;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // Points sit one pixel inside the area. From x 100 with width 80 they run from 101 to
            // 178, column 3 giving 101 + 77 * 3 / 7 = 134. Multiplying before dividing keeps the
            // spacing even.
            const int x = area.x + 1 + (area.width - 3) * column / (columns - 1);
            const int y = area.y + 1 + (area.height - 3) * row / (rows - 1);
            if (x < 0 || y < 0 || x >= desktop_.width() || y >= desktop_.height()) {
                return ::testing::AssertionFailure() << what << " runs off the screen at " << x << "," << y;
            }
            if (const std::uint32_t over = hiddenBy(x, y, own)) {
                const auto shot = desktop_.screenshot("hidden-" + element.name);
                return ::testing::AssertionFailure() << what << " is hidden at " << x << "," << y << " by " << name(over)
                                                     << " (see " << shot.string() << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Gives the names used in the key screenshots; a value outside the enumerators becomes "key".
const char* Person::keyName(Key key) {
    switch (key) {
        case Key::escape: return "Escape";
        case Key::tab: return "Tab";
        case Key::returnKey: return "Return";
        case Key::leftShift: return "Shift";
        case Key::space: return "Space";
        case Key::rightControl: return "Right-Ctrl";
        case Key::rightAlt: return "Right-Alt";
        case Key::one: return "1";
        case Key::comma: return "Comma";
        case Key::leftControl: return "Ctrl";
        case Key::leftAlt: return "Alt";
        case Key::f10: return "F10";
        case Key::up: return "Up";
        case Key::down: return "Down";
        case Key::menu: return "Menu";
    }
    return "key";
}

// The enumerator's value is the X key code itself. The key stays down until release is called with
// it.
void Person::press(Key key) {
    desktop_.x().pressKey(static_cast<std::uint8_t>(key));
    desktop_.x().sync();
}

void Person::release(Key key) {
    desktop_.x().releaseKey(static_cast<std::uint8_t>(key));
    desktop_.x().sync();
}

void Person::tap(Key key) {
    // Saved before the key goes down, so the picture shows what the person saw when pressing it.
    desktop_.screenshot(std::string("key-") + keyName(key));
    press(key);
    release(key);
}

void Person::tap(Key modifier, Key key) {
    desktop_.screenshot(std::string("key-") + keyName(modifier) + "+" + keyName(key));
    press(modifier);
    press(key);
    // The key goes up while the modifier is still held, so both of its events carry the modifier.
    release(key);
    release(modifier);
}

// Nested like the tap above, the modifiers let go in reverse order. Ctrl, Shift and 1 save a
// picture named "key-Ctrl+Shift+1".
void Person::tap(Key first, Key second, Key key) {
    desktop_.screenshot(std::string("key-") + keyName(first) + "+" + keyName(second) + "+" + keyName(key));
    press(first);
    press(second);
    press(key);
    release(key);
    release(second);
    release(first);
}

}  // namespace lumora::peers
