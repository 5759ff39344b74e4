// The press cycle over every state and event, ignored pairs included, and the
// side menu's back-to-back pairs.
#include "Composer/ComposerPressCycle.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace lumora::composer {
namespace {

using C = ComposerPressCycle;
using S = C::Source;
using Effects = std::vector<C::Effect>;

// Declared as the variant type, not as the single alternatives, so they can stand in the table's
// rows and be compared directly. Press and Release carry their source, so each input has its own
// pair.
const C::Event pressH = C::Press{S::hotkey}, pressM = C::Press{S::micButton};
const C::Event releaseH = C::Release{S::hotkey}, releaseM = C::Release{S::micButton};
const C::Event elapsed = C::HoldElapsed{}, send = C::SendRequested{}, closed = C::PanelClosed{}, unbound = C::Unbound{};

// Holding and ListeningHeld remember which input started them, because only that input's release
// ends them. Toggled listening keeps no source.
const C::State holdingH = C::Holding{S::hotkey}, holdingM = C::Holding{S::micButton};
const C::State heldH = C::ListeningHeld{S::hotkey}, heldM = C::ListeningHeld{S::micButton};
const C::State idle = C::Idle{}, toggled = C::ListeningToggled{};

const C::Effect startTimer = C::StartHoldTimer{}, cancelTimer = C::CancelHoldTimer{}, toggle = C::TogglePanel{};
const C::Effect listenHeld = C::StartListening{ListeningKind::held};
const C::Effect listenToggled = C::StartListening{ListeningKind::toggled};
// Both end the listening. In the table, commit follows a release, a send or a second microphone
// press; cancel follows the panel closing or unbinding.
const C::Effect commit = C::StopListening{ListeningEnd::commit}, cancel = C::StopListening{ListeningEnd::cancel};

// The events that bring a new cycle into `state`.
std::vector<C::Event> pathTo(const C::State& state) {
    // States are reached through real events and not set from outside, so each row starts from a
    // state the cycle can actually get into. Idle needs no events and falls through to the empty
    // list.
    if (state == holdingH) return {pressH};
    if (state == holdingM) return {pressM};
    if (state == heldH) return {pressH, elapsed};
    if (state == heldM) return {pressM, elapsed};
    if (state == toggled) return {pressM, releaseM};
    return {};
}

// Works for any state or event that has a stream operator; used for the failure messages.
template <class T>
std::string text(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Preferred over the template for a whole list, while the inner call picks the template for a
// single effect. An empty list gives "[]", and two effects are joined by ", ".
std::string text(const Effects& effects) {
    std::string joined;
    for (const auto& effect : effects) joined += (joined.empty() ? "" : ", ") + text(effect);
    return "[" + joined + "]";
}

// One step of the cycle: starting state, event, and the state and effects that must result. A pair
// that is ignored has equal states and no effects.
struct Row {
    C::State from;
    C::Event event;
    C::State to;
    Effects effects;
};

TEST(ComposerPressCycle, EveryStateAndEvent) {
    // Each state has a row for each of the eight events, so a change in behaviour shows up as a
    // change in one row. The order inside an effects list counts: cancelTimer comes before what
    // follows it.
    const std::vector<Row> table = {
        // idle: only a press does something.
        {idle, pressH, holdingH, {startTimer}},
        {idle, pressM, holdingM, {startTimer}},
        {idle, releaseH, idle, {}},
        {idle, releaseM, idle, {}},
        {idle, elapsed, idle, {}},
        {idle, send, idle, {}},
        {idle, closed, idle, {}},
        {idle, unbound, idle, {}},
        // holding the hotkey: the first input keeps control.
        {holdingH, pressH, holdingH, {}},
        {holdingH, pressM, holdingH, {}},
        {holdingH, releaseH, idle, {cancelTimer, toggle}},
        {holdingH, releaseM, holdingH, {}},
        {holdingH, elapsed, heldH, {listenHeld}},
        {holdingH, send, holdingH, {}},
        {holdingH, closed, idle, {cancelTimer}},
        {holdingH, unbound, idle, {cancelTimer}},
        // holding the microphone button.
        {holdingM, pressH, holdingM, {}},
        {holdingM, pressM, holdingM, {}},
        {holdingM, releaseH, holdingM, {}},
        {holdingM, releaseM, toggled, {cancelTimer, listenToggled}},
        {holdingM, elapsed, heldM, {listenHeld}},
        {holdingM, send, holdingM, {}},
        {holdingM, closed, idle, {cancelTimer}},
        {holdingM, unbound, idle, {cancelTimer}},
        // held listening by the hotkey.
        {heldH, pressH, heldH, {}},
        {heldH, pressM, heldH, {}},
        {heldH, releaseH, idle, {commit}},
        {heldH, releaseM, heldH, {}},
        {heldH, elapsed, heldH, {}},
        {heldH, send, idle, {commit}},
        {heldH, closed, idle, {cancel}},
        {heldH, unbound, idle, {cancel}},
        // held listening by the microphone button.
        {heldM, pressH, heldM, {}},
        {heldM, pressM, heldM, {}},
        {heldM, releaseH, heldM, {}},
        {heldM, releaseM, idle, {commit}},
        {heldM, elapsed, heldM, {}},
        {heldM, send, idle, {commit}},
        {heldM, closed, idle, {cancel}},
        {heldM, unbound, idle, {cancel}},
        // toggled listening: the hotkey does nothing at all.
        {toggled, pressH, toggled, {}},
        {toggled, pressM, idle, {commit}},
        {toggled, releaseH, toggled, {}},
        {toggled, releaseM, toggled, {}},
        {toggled, elapsed, toggled, {}},
        {toggled, send, idle, {commit}},
        {toggled, closed, idle, {cancel}},
        {toggled, unbound, idle, {cancel}},
    };
    // Six states times eight events make 48 rows; a new state or event needs its rows here and a
    // new product.
    EXPECT_EQ(table.size(), 6U * 8U);
    for (const auto& row : table) {
        // A new cycle for each row, so a failing row cannot disturb the ones after it.
        C cycle;
        for (const auto& step : pathTo(row.from)) cycle.handle(step);
        // If the path does not lead to the starting state, the row's own checks mean nothing, so
        // the test stops here.
        ASSERT_EQ(cycle.state(), row.from) << text(row.from);
        // Effects of the path are discarded and only those of the tested event are compared. For
        // heldH with send, pressH and elapsed come first, and then send must give idle and
        // [commit].
        const Effects effects = cycle.handle(row.event);
        const std::string where = text(row.from) + " + " + text(row.event);
        EXPECT_EQ(cycle.state(), row.to) << where << " went to " << text(cycle.state());
        EXPECT_EQ(effects, row.effects) << where << " gave " << text(effects);
    }
}

TEST(ComposerPressCycle, SideMenuPairsRunBackToBack) {
    // One cycle runs through all the pairs, so each starts from whatever the one before left
    // behind.
    C cycle;
    // Ask from idle: a hold timer started and at once cancelled, and the panel toggled.
    EXPECT_EQ(cycle.handle(pressH), Effects{startTimer});
    EXPECT_EQ(cycle.handle(releaseH), (Effects{cancelTimer, toggle}));
    EXPECT_EQ(cycle.state(), idle);
    // Talk from idle enters toggled listening; talk again commits, and its release is ignored.
    cycle.handle(pressM);
    // No HoldElapsed comes between press and release, so this counts as a short press and starts
    // toggled listening instead of held.
    EXPECT_EQ(cycle.handle(releaseM), (Effects{cancelTimer, listenToggled}));
    // The commit comes with the press itself and leaves the cycle idle. The release after it
    // therefore finds idle and must not start anything.
    EXPECT_EQ(cycle.handle(pressM), Effects{commit});
    EXPECT_EQ(cycle.handle(releaseM), Effects{});
    EXPECT_EQ(cycle.state(), idle);
}

}  // namespace
}  // namespace lumora::composer
