/*
 * Supplies a HotkeyBindings built on in-memory parts, and the X key codes for tests that type on a
 * real server. HotkeysFixture sets the main executor, which is shared by the whole process, and
 * sets it to null when it ends, so two fixtures must not overlap. Work queued on that executor
 * waits until run() is called or the fixture is destroyed.
 */
#pragma once

// Shared by the hotkey tests: a store over in-memory user defaults and an
// in-memory event monitor, with the main executor a ManualExecutor.

#include <memory>
#include <string>

#include "ConcurrencyKit/Executor.h"
#include "EventMonitor/InMemoryEventMonitor.h"
#include "Hotkeys/HotkeyBindings.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::hotkeys::testing {

// X key codes of the evdev keymap (Xvfb's too).
namespace xkey {
inline constexpr std::uint8_t controlL = 37;
inline constexpr std::uint8_t controlR = 105;
inline constexpr std::uint8_t shiftL = 50;
inline constexpr std::uint8_t superL = 133;
inline constexpr std::uint8_t superR = 134;
inline constexpr std::uint8_t altL = 64;
inline constexpr std::uint8_t q = 24;
inline constexpr std::uint8_t w = 25;
inline constexpr std::uint8_t c = 54;
inline constexpr std::uint8_t digit3 = 12;
}  // namespace xkey

inline platform::DefaultsData data(const std::string& text) { return platform::DefaultsData(text.begin(), text.end()); }

// A value of another type gives a text that matches no expected data, so the comparison fails
// readably instead of reading through a null pointer.
inline std::string text(const platform::DefaultsValue& value) {
    const auto* bytes = value.get<platform::DefaultsData>();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<not data>");
}

class HotkeysFixture {
public:
    explicit HotkeysFixture(platform::DefaultsDictionary initial = {})
        : defaults(platform::makeInMemoryUserDefaults(std::move(initial))) {
        // Set before the bindings are made, so that they find an executor from the start.
        concurrencykit::setMainExecutor(main);
        bindings = HotkeyBindings::make(defaults, monitor);
    }
    ~HotkeysFixture() {
        // Jobs left behind by the bindings are run while the executor is still in place.
        bindings.reset();
        main->runUntilIdle();
        concurrencykit::setMainExecutor(nullptr);
    }

    void run() { main->runUntilIdle(); }

    std::shared_ptr<concurrencykit::ManualExecutor> main = std::make_shared<concurrencykit::ManualExecutor>("main");
    std::shared_ptr<eventmonitor::InMemoryEventMonitor> monitor = std::make_shared<eventmonitor::InMemoryEventMonitor>();
    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<HotkeyBindings> bindings;
};

}  // namespace lumora::hotkeys::testing
