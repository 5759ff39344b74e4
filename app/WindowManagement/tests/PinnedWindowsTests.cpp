/*
 * Checks how a child window is kept in place on its parent, and how a stack of such panels picks
 * the one to show. Pinning joins a parent-child window relation with a resize observer; the tests
 * watch both, since a leftover of either would outlive the pin. The stack tests add panels under
 * owner keys, change priorities, and check the frame, the child list and the order-out count after
 * each step.
 */
#include <gtest/gtest.h>

#include <memory>

#include "WindowManagement/PinnedWindows.h"

namespace {

using namespace lumora::windowmanagement;
using lumora::windowsystem::InMemoryManagedWindow;
using lumora::windowsystem::Point;
using lumora::windowsystem::Rect;

std::shared_ptr<InMemoryManagedWindow> windowAt(Rect frame) {
    auto window = std::make_shared<InMemoryManagedWindow>();
    window->setFrame(frame);
    return window;
}

bool hasChild(const InMemoryManagedWindow& parent, const std::shared_ptr<InMemoryManagedWindow>& child) {
    // Exactly one entry, so attaching the same child twice fails here too.
    return std::ranges::count(parent.children(), child) == 1;
}

TEST(PinnedWindowsTests, pinnedChildFollowsResizesOnly) {
    const auto parent = windowAt({100, 100, 350, 700});
    const auto child = windowAt({0, 0, 20, 20});
    int pinningCalls = 0;
    // Turns the parent's frame into the child's origin: {100, 100, 350, 700} gives (450, 100). The
    // child keeps its own 20 by 20 size.
    PinnedChildWindow pin(parent, child, [&](const Rect& frame) {
        ++pinningCalls;
        return Point{frame.x + frame.width, frame.y};  // bottom right corner
    });
    EXPECT_FALSE(hasChild(*parent, child));

    pin.attach();
    pin.attach();  // again: one observation, one child entry
    EXPECT_TRUE(hasChild(*parent, child));
    EXPECT_EQ(parent->resizeObserverCount(), 1u);
    EXPECT_EQ(child->frame(), (Rect{450, 100, 20, 20}));

    pinningCalls = 0;
    parent->setFrame({300, 100, 350, 700});  // a move: carried by the window system, not re-pinned
    EXPECT_EQ(pinningCalls, 0);
    // The size changes, so the pin is computed again: x is 300 + 400 = 700.
    parent->setFrame({300, 100, 400, 800});
    EXPECT_EQ(child->frame(), (Rect{700, 100, 20, 20}));

    pin.detach();
    EXPECT_FALSE(hasChild(*parent, child));
    EXPECT_EQ(parent->resizeObserverCount(), 0u);
    parent->setFrame({0, 0, 100, 100});
    EXPECT_EQ(child->frame(), (Rect{700, 100, 20, 20}));  // left where it was
    // Detaching ends the relation but does not hide the child.
    EXPECT_EQ(child->orderOutCount, 0);
}

TEST(PinnedWindowsTests, goneParentOrReleasedPinDoesNothing) {
    auto parent = windowAt({0, 0, 100, 100});
    const auto child = windowAt({5, 5, 10, 10});
    {
        PinnedChildWindow pin(parent, child, [](const Rect&) { return Point{50, 50}; });
        pin.attach();
    }
    parent->setFrame({0, 0, 300, 300});  // the released pin's handler must not run
    EXPECT_EQ(parent->resizeObserverCount(), 0u);

    // Built while the parent exists and used after it is gone. The child still has (50, 50) from
    // the earlier pin, which shows that (1, 1) was never applied.
    PinnedChildWindow orphan(parent, child, [](const Rect&) { return Point{1, 1}; });
    parent.reset();
    orphan.attach();
    orphan.reposition();
    orphan.detach();
    EXPECT_FALSE(orphan.isAttached());
    EXPECT_EQ(child->frame(), (Rect{50, 50, 10, 10}));
}

struct OverlayFixture : ::testing::Test {
    std::shared_ptr<InMemoryManagedWindow> character = windowAt({100, 100, 350, 700});
    std::shared_ptr<InMemoryManagedWindow> low = windowAt({0, 0, 100, 40});
    std::shared_ptr<InMemoryManagedWindow> high = windowAt({0, 0, 200, 40});
    // Only the addresses of these two matter: they are the keys that identify a panel's owner.
    int lowOwner = 0;
    int highOwner = 0;
    BottomOverlayStack stack;
};

TEST_F(OverlayFixture, onlyTheHighestPriorityPanelShows) {
    stack.add(low, &lowOwner, -1, character);
    EXPECT_EQ(stack.shownPanel(), low);
    // x is 100 + (350 - 100) / 2 = 225, y is 100 + 16 = 116.
    EXPECT_EQ(low->frame(), (Rect{225, 116, 100, 40}));  // centred, 16 above the bottom edge

    stack.add(high, &highOwner, 1, character);
    EXPECT_EQ(stack.shownPanel(), high);
    // The stack itself takes the displaced panel off its parent and orders it out.
    EXPECT_FALSE(hasChild(*character, low));
    EXPECT_EQ(low->orderOutCount, 1);
    EXPECT_EQ(high->frame(), (Rect{175, 116, 200, 40}));

    // Raises low from -1 to 2, above high's 1, so a priority change alone swaps the panels.
    stack.setPriority(2, &lowOwner);
    EXPECT_EQ(stack.shownPanel(), low);
    EXPECT_EQ(high->orderOutCount, 1);
    EXPECT_TRUE(hasChild(*character, low));
    EXPECT_FALSE(hasChild(*character, high));

    stack.remove(&lowOwner);  // the owner hides its own panel
    EXPECT_EQ(stack.shownPanel(), high);
    // Still 1 from the earlier displacement: remove() detaches the panel without ordering it out,
    // and the next one takes its place.
    EXPECT_EQ(low->orderOutCount, 1);
    EXPECT_FALSE(hasChild(*character, low));

    character->setFrame({100, 100, 400, 800});  // the shown panel stays pinned
    // Centred again after the resize: 100 + (400 - 200) / 2 = 200.
    EXPECT_EQ(high->frame(), (Rect{200, 116, 200, 40}));
}

TEST_F(OverlayFixture, addingForTheSameOwnerReplacesItsPanel) {
    stack.add(low, &lowOwner, 0, character);
    stack.add(high, &lowOwner, 0, character);
    EXPECT_EQ(stack.shownPanel(), high);
    EXPECT_EQ(character->children().size(), 1u);
    // In this test highOwner was never added, so removing it or setting its priority changes
    // nothing.
    stack.remove(&highOwner);  // unknown owner
    stack.setPriority(5, &highOwner);
    EXPECT_EQ(stack.shownPanel(), high);
}

TEST_F(OverlayFixture, removeAllDetachesWithoutOrderingOut) {
    stack.add(low, &lowOwner, -1, character);
    stack.add(high, &highOwner, 1, character);
    stack.removeAll();
    EXPECT_EQ(stack.shownPanel(), nullptr);
    EXPECT_TRUE(character->children().empty());
    // Only high is checked, because it was the panel showing when the stack was emptied.
    EXPECT_EQ(high->orderOutCount, 0);
    EXPECT_EQ(character->resizeObserverCount(), 0u);
}

}  // namespace
