/*
 * Drives HotkeyRecorder with made-up key events and no window system. ScriptedHost keeps the
 * handlers the recorder gives it and calls them when a test sends an event or takes the focus
 * away; the outcome is read from the recorder, the host and the HotkeyBindings of the fixture,
 * which holds both the stored bindings and the capture state. Key sequences sit in one table, and
 * the tests after it cover how a capture starts, is shared out and ends.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "Hotkeys/HotkeyRecorder.h"
#include "Hotkeys/tests/HotkeysTestSupport.h"

namespace {

using namespace lumora::hotkeys;
using lumora::concurrencykit::Token;
using lumora::hotkeys::testing::HotkeysFixture;
using Kind = RecorderKeyEvent::Kind;

// The window system's side, played by the test: it hands key events to the
// monitor the recorder added and tells of focus loss.
class ScriptedHost final : public RecorderHost {
public:
    // Returns no token when canMonitor is off, as a host without a window system would. Otherwise
    // releasing the token clears handler_, so monitoring() tells whether the recorder still holds
    // its monitor. The token points back to this host, which must therefore outlive it.
    std::optional<Token> addKeyMonitor(bool flagsChanged, std::function<void(const RecorderKeyEvent&)> handler) override {
        if (!canMonitor) return std::nullopt;
        monitorsFlags = flagsChanged;
        handler_ = std::move(handler);
        return Token([this] { handler_ = nullptr; });
    }
    Token observeFocusLoss(std::function<void()> handler) override {
        focusLoss_ = std::move(handler);
        return Token([this] { focusLoss_ = nullptr; });
    }
    void beep() override { ++beeps; }

    // What the window system would do with the event: hand it to the monitor
    // when there is one that takes its kind.
    void send(const RecorderKeyEvent& event) {
        if (!handler_) return;
        if (event.kind == Kind::flagsChanged && !monitorsFlags) return;
        handler_(event);
    }
    void loseFocus() {
        if (focusLoss_) focusLoss_();
    }
    bool monitoring() const { return static_cast<bool>(handler_); }

    bool canMonitor = true;
    bool monitorsFlags = false;
    int beeps = 0;

private:
    std::function<void(const RecorderKeyEvent&)> handler_;
    std::function<void()> focusLoss_;
};

// Key codes and flags are those the recorder takes, not X ones: Q is 12 here and 24 in xkey.
RecorderKeyEvent down(std::uint16_t key, std::uint64_t flags = 0, bool special = false) {
    return {Kind::keyDown, key, flags, special};
}
RecorderKeyEvent flags(std::uint16_t key, std::uint64_t flags) { return {Kind::flagsChanged, key, flags, false}; }

// Each constant joins the flag of the modifier with a bit for the right-hand key: 0x100000 is what
// the Command-Escape row sends by itself, and 0x10 is added for right Command.
constexpr std::uint64_t kRightCommandDown = 0x100000 | 0x10;
constexpr std::uint64_t kRightOptionDown = 0x80000 | 0x40;

// One row: the events are sent in order and the other fields are checked after the last of them.
// The id is a reference, so what it names has to live as long as the table.
struct Case {
    const char* what;
    const HotkeyID& id;
    std::vector<RecorderKeyEvent> events;
    std::optional<HotkeyBinding> stored;  // none: the binding stays as it was
    bool stillRecording;
    int beeps;
};

TEST(HotkeyRecorderTests, sequences) {
    const auto& area = HotkeyID::captureScreenshot();
    // This id takes a modifier by itself, but stores it on release, not on press. With two held,
    // the last one up counts: 54 down, 61 down, 61 up, 54 up stores right Command, which is 54.
    const auto& talk = HotkeyID::toggleComposer();
    // This id takes combinations only, so right Control pressed and released is passed over
    // without a beep and recording goes on.
    const auto& pip = HotkeyID::viewModePip();
    // The flags in an event and the modifiers in a stored binding are numbered differently. Key 13
    // with 0x80000 is stored as {13, 2048}, and key 40 with 0x100000 | 0x10 as {40, 256}, so the
    // side of the modifier is lost in a combination. A refused key beeps and keeps recording: key
    // 12 alone and with Shift give the two beeps of the Option-W row.
    const Case cases[] = {
        {"Q alone is refused", area, {down(12)}, std::nullopt, true, 1},
        {"Shift-Q is refused", area, {down(12, 0x20000)}, std::nullopt, true, 1},
        {"Caps Lock and Shift do not count", area, {down(12, 0x10000 | 0x20000)}, std::nullopt, true, 1},
        {"Option-W after two refusals", area, {down(12), down(12, 0x20000), down(13, 0x80000)},
         HotkeyBinding::combo({13, 2048}), false, 2},
        {"F5 alone is a special key", area, {down(96, 0, true)}, HotkeyBinding::combo({96, 0}), false, 0},
        {"Escape cancels", area, {down(53)}, std::nullopt, false, 0},
        {"Command-Escape cancels too", area, {down(53, 0x100000)}, std::nullopt, false, 0},
        {"a key outside the table is ignored", area, {RecorderKeyEvent{Kind::keyDown, std::nullopt, 0x80000, false}},
         std::nullopt, true, 0},
        {"right Option pressed and released", talk, {flags(61, kRightOptionDown), flags(61, 0)},
         HotkeyBinding::modifierOnly(ModifierKey::rightOption), false, 0},
        {"right Command held, K typed", talk, {flags(54, kRightCommandDown), down(40, kRightCommandDown)},
         HotkeyBinding::combo({40, 256}), false, 0},
        {"the key whose release leaves nothing held",
         talk,
         {flags(54, kRightCommandDown), flags(61, kRightCommandDown | kRightOptionDown), flags(61, kRightCommandDown),
          flags(54, 0)},
         HotkeyBinding::modifierOnly(ModifierKey::rightCommand), false, 0},
        {"Caps Lock stores nothing", talk, {flags(57, 0x10000), flags(57, 0)}, std::nullopt, true, 0},
        {"no modifiers alone where the id takes none", pip, {flags(62, 0x40000 | 0x2000), flags(62, 0)}, std::nullopt,
         true, 0},
    };
    // New bindings, host and recorder for each row, so that stored values and beeps start from
    // nothing.
    for (const auto& row : cases) {
        HotkeysFixture fixture;
        auto host = std::make_shared<ScriptedHost>();
        auto recorder = HotkeyRecorder::make(row.id, host, fixture.bindings);
        // Read before recording starts: a refused or cancelled capture has to leave exactly this
        // value.
        const auto before = fixture.bindings->binding(row.id);
        recorder->startRecording();
        ASSERT_TRUE(recorder->isRecording()) << row.what;
        EXPECT_TRUE(fixture.bindings->isCapturing()) << row.what;
        for (const auto& event : row.events) host->send(event);
        EXPECT_EQ(fixture.bindings->binding(row.id), row.stored ? row.stored : before) << row.what;
        // binding() also answers when nothing is stored, so the check above cannot tell a kept
        // default from a stored copy of it; this one can.
        EXPECT_EQ(fixture.bindings->stored().contains(row.id.rawValue), row.stored.has_value()) << row.what;
        // Recorder, bindings and host have to agree: once recording is over, the capture is closed
        // and the monitor is gone as well.
        EXPECT_EQ(recorder->isRecording(), row.stillRecording) << row.what;
        EXPECT_EQ(fixture.bindings->isCapturing(), row.stillRecording) << row.what;
        EXPECT_EQ(host->monitoring(), row.stillRecording) << row.what;
        EXPECT_EQ(host->beeps, row.beeps) << row.what;
        if (row.stored) {
            // Persisted as setBinding would.
            EXPECT_TRUE(fixture.defaults->contains(std::string(kHotkeyDefaultsPrefix) + row.id.rawValue)) << row.what;
        }
    }
}

TEST(HotkeyRecorderTests, oneCaptureAtATime) {
    HotkeysFixture fixture;
    auto host = std::make_shared<ScriptedHost>();
    auto first = HotkeyRecorder::make(HotkeyID::captureScreenshot(), host, fixture.bindings);
    // Both recorders share one HotkeyBindings, and it is there that a capture is open or not.
    auto second = HotkeyRecorder::make(HotkeyID::viewModePip(), host, fixture.bindings);
    first->startRecording();
    // Refused because the first capture is still open. The second recorder just stays idle and can
    // be started once the first has stopped.
    second->startRecording();
    EXPECT_TRUE(first->isRecording());
    EXPECT_FALSE(second->isRecording());
    // Toggling stops a recorder that is running and, two lines down, starts one that is idle.
    first->toggleRecording();
    EXPECT_FALSE(fixture.bindings->isCapturing());
    second->toggleRecording();
    EXPECT_TRUE(second->isRecording());
}

TEST(HotkeyRecorderTests, focusLossAndReleaseStopWithoutStoring) {
    HotkeysFixture fixture;
    auto host = std::make_shared<ScriptedHost>();
    auto recorder = HotkeyRecorder::make(HotkeyID::captureScreenshot(), host, fixture.bindings);
    int changes = 0;
    recorder->observers().add([&] { ++changes; });
    recorder->startRecording();
    host->loseFocus();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(fixture.bindings->isCapturing());
    // One change for the start and one for the stop through focus loss.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(fixture.bindings->stored().empty());

    recorder->startRecording();
    // Destroying a recorder in the middle of a capture has to close the capture and release the
    // monitor; nothing else here would do so.
    recorder.reset();
    EXPECT_FALSE(fixture.bindings->isCapturing());
    EXPECT_FALSE(host->monitoring());
}

TEST(HotkeyRecorderTests, withoutAMonitorItStillRecordsUntilStopped) {
    HotkeysFixture fixture;
    auto host = std::make_shared<ScriptedHost>();
    // With no monitor no key can reach the recorder, so neither a combination nor Escape can end
    // this capture; stopRecording() does.
    host->canMonitor = false;
    auto recorder = HotkeyRecorder::make(HotkeyID::captureScreenshot(), host, fixture.bindings);
    recorder->startRecording();
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(fixture.bindings->isCapturing());
    recorder->stopRecording();
    EXPECT_FALSE(fixture.bindings->isCapturing());
}

}  // namespace
