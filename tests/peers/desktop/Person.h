#pragma once

// Input as a person gives it, on a Desktop, to one running application:
// what the person aims at is found through the accessibility reader (role
// and name, as a screen reader names it), a click goes in only where the
// element can be reached (the X server hands the pointer at that point to
// the element's own window: stacking order, geometry and input shapes are
// the server's), and keys go through XTest. Every click and key first saves
// a screenshot of the step. Nothing here calls into the app.
//
//   Person person(desktop, run.pid());
//   ASSERT_TRUE(person.click("push button", "Continue"));
//   person.tap(Person::Key::returnKey);

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/peers/dbus/AccessibilityReader.h"

namespace lumora::peers {

class Desktop;

class Person {
public:
    using Element = AccessibilityReader::Element;

    Person(Desktop& desktop, pid_t app);

    // The app's showing element of that role and name, once there (bounded).
    std::optional<Element> waitFor(const std::string& role, const std::string& name,
                                   std::chrono::milliseconds bound = std::chrono::seconds(20));
    // The first showing element that `matches`, once there (bounded).
    std::optional<Element> waitFor(const std::function<bool(const Element&)>& matches,
                                   std::chrono::milliseconds bound = std::chrono::seconds(20));
    // Everything the app publishes now, one line each, for a failure's message.
    std::string describe() const;

    // A click in the middle of the element; refused (no click is made) when
    // another window is drawn over that point (where the compositing manager
    // runs: one that is clear there does not count) or takes the pointer
    // there, the message naming it. Button 1 is the left, 3 the right.
    ::testing::AssertionResult click(const Element& element, std::uint8_t button = 1);
    // waitFor(role, name), then click.
    ::testing::AssertionResult click(const std::string& role, const std::string& name, std::uint8_t button = 1);
    // A click at (x, y) of the screen on what a person sees of `window`
    // there (something drawn that has no element, a figure), refused as above.
    ::testing::AssertionResult clickAt(std::uint32_t window, int x, int y, const std::string& what, std::uint8_t button = 1);
    // Whether the whole element can be seen: at points across it no other
    // window is drawn over it (where the compositing manager runs, one that
    // is drawn over it but leaves its pixels as they are does not count).
    // `lines`, in screen pixels, narrows the check to that part of it (a
    // wrapped label's drawn lines).
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
    };
    ::testing::AssertionResult whollyVisible(const Element& element, std::optional<Area> lines = std::nullopt);

    // The top-level window (a root child: a frame, or a window without one)
    // that holds the element's window; 0 when none of the app's does.
    std::uint32_t topLevelOf(const Element& element);
    // "0x… 'title' of pid N, WxH+X+Y": a top-level as a failure names it.
    std::string name(std::uint32_t topLevel);

    // X key codes (evdev's + 8) of the keys a person uses here.
    enum class Key : std::uint8_t {
        escape = 9,
        tab = 23,
        returnKey = 36,
        leftShift = 50,
        space = 65,
        rightControl = 105,
        rightAlt = 108,
        one = 10,
        comma = 59,
        leftControl = 37,
        leftAlt = 64,
        f10 = 76,
        up = 111,
        down = 116,
        menu = 135,
    };
    // Pressed and released, as a tap of the key.
    void tap(Key key);
    // `modifier` held over a tap of `key` (Shift+Tab).
    void tap(Key modifier, Key key);
    // Two modifiers held over a tap of `key` (Ctrl+Shift+1).
    void tap(Key first, Key second, Key key);
    void press(Key key);
    void release(Key key);

private:
    // The client window inside a top-level, and its pid, title and place.
    struct Window {
        std::uint32_t client = 0;
        std::optional<std::uint32_t> pid;
        std::string title;
        int x = 0, y = 0, width = 0, height = 0;
    };
    Window windowIn(std::uint32_t topLevel);
    // The top-levels drawn at (x, y) of the screen, top-most first.
    std::vector<std::uint32_t> drawnAt(int x, int y);
    // What hides (x, y) of `own` from sight (0: nothing).
    std::uint32_t hiddenBy(int x, int y, std::uint32_t own);
    static const char* keyName(Key key);

    Desktop& desktop_;
    pid_t app_;
};

}  // namespace lumora::peers
