#pragma once

// The cursor hints of the whole application: a stack of requested texts, the
// most recent one shown next to the pointer. Each hinted view keeps a
// CursorHintViewModel that turns its hover state and text into requests.
// The stack only decides; its owner (the widgets library's controller) shows
// the panel and watches the pointer whenever it is told to refresh.
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumora::uicomponents {

using CursorHintID = std::uint64_t;

class CursorHintStack {
public:
    struct Entry {
        CursorHintID id = 0;
        std::string text;
        bool operator==(const Entry&) const = default;
    };
    // Called after each change that can change what shows: the last entry's
    // text, or none when the stack is empty.
    using Refresh = std::function<void(const std::optional<std::string>& shown)>;

    explicit CursorHintStack(Refresh refresh = {}) : refresh_(std::move(refresh)) {}
    void setRefresh(Refresh refresh) { refresh_ = std::move(refresh); }

    CursorHintID push(std::string text);
    // Only a change of the last entry refreshes; an unknown id changes nothing.
    void update(CursorHintID id, std::string text);
    // Removes every entry of `id`; refreshes when the count changed.
    void remove(CursorHintID id);

    const std::vector<Entry>& stack() const noexcept { return stack_; }
    std::optional<std::string> shownText() const;

private:
    void refresh();
    Refresh refresh_;
    std::vector<Entry> stack_;
    CursorHintID lastID_ = 0;
};

class CursorHintViewModel {
public:
    explicit CursorHintViewModel(CursorHintStack& controller) : controller_(controller) {}

    // Brings the stack in line: hovered with a text shows it (or updates it
    // in place), anything else withdraws this view's entry.
    void sync();
    // The view entered the hierarchy, its text changed, or its hover changed.
    void viewShown(std::optional<std::string> hint);
    void textChanged(std::optional<std::string> hint);
    void hoverChanged(bool isHovered);
    // The view left the hierarchy: its entry goes, `hovered` stays.
    void viewRemoved();

    std::optional<CursorHintID> requestId;
    std::optional<std::string> text;
    bool hovered = false;

private:
    CursorHintStack& controller_;
};

}  // namespace lumora::uicomponents
