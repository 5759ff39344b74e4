#pragma once

// What a screen reader sees of the applications on a private session bus:
// the accessibility bus of that session (at-spi-bus-launcher, a child of the
// test, with the registry it starts) and a reader of the AT-SPI tree that
// applications publish there. Qt publishes its tree when it runs with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 (see environment()). Tests find a widget
// by role and name, read its text and click inside its extents. When the
// launcher is not installed or the bus does not come up, `skipReason()` says
// why.

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora::peers {

class PrivateBus;

class AccessibilityReader {
public:
    // Starts the accessibility bus of `session`, which must be running.
    explicit AccessibilityReader(const PrivateBus& session);
    ~AccessibilityReader();
    AccessibilityReader(const AccessibilityReader&) = delete;
    AccessibilityReader& operator=(const AccessibilityReader&) = delete;

    // Empty when the accessibility bus runs.
    const std::string& skipReason() const noexcept { return skipReason_; }
    // What an application of this session needs to publish its tree.
    std::map<std::string, std::string> environment() const;

    struct Element {
        std::string role;  // AT-SPI's role name: "push button", "label", "filler", ...
        std::string name;
        std::string description;
        // Its Text interface's whole text, when it has one.
        std::optional<std::string> text;
        // On the screen.
        int x = 0, y = 0, width = 0, height = 0;
        bool showing = false;
        // Its states: it takes the keyboard focus, it has it, it is checked, it can be used.
        bool focusable = false;
        bool focused = false;
        bool checked = false;
        bool enabled = false;
        int depth = 0;
    };

    // Qt's bridge gives the extents in its device-independent pixels: at a
    // desktop scale of 2 the screen's are twice those. Elements are read
    // back in the screen's pixels.
    void setScale(int scale) noexcept { scale_ = scale; }

    // Every element the application of `pid` publishes, depth first (the
    // application itself first); empty while it has published nothing.
    std::vector<Element> elements(pid_t pid) const;
    // The first showing element of that role and name.
    std::optional<Element> find(pid_t pid, const std::string& role, const std::string& name) const;
    // One line per element, indented by depth, for a failure's message.
    static std::string describe(const std::vector<Element>& elements);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::string skipReason_;
    int scale_ = 1;
};

}  // namespace lumora::peers
