/*
 * Keeps hint requests in push order and reports the newest through the refresh callback. Each view
 * model funnels hover and text changes into sync(), which pushes, updates or removes that view's
 * one entry; requestId, set by the push and cleared on removal, links the model to it.
 */
#include "UIComponents/CursorHintStack.h"

#include <algorithm>

#include "ConcurrencyKit/MainThread.h"

namespace lumora::uicomponents {

CursorHintID CursorHintStack::push(std::string text) {
    concurrencykit::assertMainThread();
    const CursorHintID id = ++lastID_;
    stack_.push_back({id, std::move(text)});
    refresh();
    return id;
}

void CursorHintStack::update(CursorHintID id, std::string text) {
    const auto found = std::find_if(stack_.begin(), stack_.end(), [id](const Entry& entry) { return entry.id == id; });
    if (found == stack_.end()) return;
    found->text = std::move(text);
    // With A pushed before B, an update to A is stored silently and shows once B is removed.
    if (std::next(found) == stack_.end()) refresh();
}

void CursorHintStack::remove(CursorHintID id) {
    concurrencykit::assertMainThread();
    if (std::erase_if(stack_, [id](const Entry& entry) { return entry.id == id; }) > 0) refresh();
}

std::optional<std::string> CursorHintStack::shownText() const {
    if (stack_.empty()) return std::nullopt;
    return stack_.back().text;
}

void CursorHintStack::refresh() {
    if (refresh_) refresh_(shownText());
}

void CursorHintViewModel::sync() {
    if (hovered && text) {
        if (!requestId) {
            requestId = controller_.push(*text);
        } else {
            // Updating in place keeps this view's position in the stack; removing and pushing
            // again would lift it above newer hints.
            controller_.update(*requestId, *text);
        }
    } else if (requestId) {
        controller_.remove(*requestId);
        requestId.reset();
    }
}

void CursorHintViewModel::viewShown(std::optional<std::string> hint) {
    text = std::move(hint);
    sync();
}

void CursorHintViewModel::textChanged(std::optional<std::string> hint) {
    text = std::move(hint);
    sync();
}

void CursorHintViewModel::hoverChanged(bool isHovered) {
    hovered = isHovered;
    sync();
}

void CursorHintViewModel::viewRemoved() {
    if (!requestId) return;
    controller_.remove(*requestId);
    requestId.reset();
}

}  // namespace lumora::uicomponents
