/*
 * Turns X11 key and pointer input into handler calls on the main executor. openXcbEventMonitor
 * makes a monitor that owns its connection and runs setUp, which starts a reader thread as its
 * last step. Subscribing stores a handler under a mutex and asks the server for events if that
 * table or key combination had no subscriber yet; the returned token undoes this. The reader
 * copies matching handlers under the same mutex and queues them. The main thread checks a shared
 * flag before each call, so an ended subscription stays silent even with events still queued. A
 * broken connection empties the tables and notifies observers.
 */
#include "EventMonitor/XcbEventMonitor.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
// The XKB header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Executor.h"
#include "EventMonitor/KeyboardLayout.h"
#include "FernhollowLogger/Logger.h"
#include "WindowSystem/X11Display.h"

namespace lumora::eventmonitor {
namespace xcbeventmonitor {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("EventMonitor");
    return instance;
}

// A grab also holds with Lock, NumLock or both: the server matches modifiers
// exactly, and those two are mostly left on without meaning anything.
constexpr std::uint16_t kIgnoredStates[] = {0, xmodifier::lock, xmodifier::mod2, xmodifier::lock | xmodifier::mod2};
// The modifiers that tell combinations apart. With X's bits for Lock (0x02) and Mod2 (0x10) this
// is 0xED; it also cuts off the pointer buttons and layout group above bit 7. An event state of
// 0x2014 (second group, NumLock, Control) becomes 0x04, plain Control.
constexpr std::uint16_t kKeyModifierBits = 0xFF & ~(xmodifier::lock | xmodifier::mod2);
constexpr std::uint8_t kBadValue = 2;
constexpr std::uint8_t kBadAccess = 10;

// What one checked request gave; the error is freed here, never left for the
// event queue.
std::optional<std::uint8_t> errorOf(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    // Waits for the server's verdict, so a call costs up to a round trip and must not be made with
    // mutex_ held. A broken connection also gives null here, which is why callers that report
    // failure check the connection as well.
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    if (error == nullptr) return std::nullopt;
    const std::uint8_t code = error->error_code;
    std::free(error);
    return code;
}

using Combination = std::pair<XKeyCode, std::uint16_t>;

// Must be owned by a shared_ptr: tokens and queued calls reach it through weak_from_this, so they
// may outlive it. Public methods and handlers belong to the main thread; the reader touches the
// tables under mutex_ and makes weak pointers only. A strong pointer there could become the last
// one, and the destructor would then wait for its own thread.
class Monitor final : public EventMonitor, public std::enable_shared_from_this<Monitor> {
public:
    Monitor(xcb_connection_t* connection, xcb_window_t root) : connection_(connection), root_(root) {}

    ~Monitor() override {
        if (worker_.joinable()) {
            // Set before the message is sent, because the reader ends on a client message only
            // when it sees this flag.
            stopping_ = true;
            // A message to our own window wakes the reader, which then ends.
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = wakeWindow_;
            // With an empty event mask the server sends the message to the client that created the
            // window, so the window needs no event selection.
            xcb_send_event(connection_, 0, wakeWindow_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
            xcb_flush(connection_);
            // The reader uses the connection and this object's tables, so it has to end before
            // anything below is released.
            worker_.join();
        }
        if (context_ != nullptr) xkb_context_unref(context_);
        xcb_disconnect(connection_);
    }

    // Call once, before any other method. On false no thread was started, and the destructor
    // merely releases the connection.
    bool setUp() {
        wakeWindow_ = xcb_generate_id(connection_);
        if (errorOf(connection_, xcb_create_window_checked(connection_, XCB_COPY_FROM_PARENT, wakeWindow_, root_, 0, 0, 1,
                                                           1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                                                           nullptr))) {
            return false;
        }
        setUpKeyboardExtension();
        setUpInputExtension();
        // Started last: the reader reads the extension fields without a lock, which holds because
        // nothing writes them after this point.
        worker_ = std::thread([this] { read(); });
        return true;
    }

    // Several subscribers may share one combination. The server is asked for the first and
    // released after the last: two grabs take the count from 0 to 2 with one server grab, and
    // dropping them ungrabs at the step from 1 to 0.
    MonitorOutcome grabKey(XKeyCode key, std::uint16_t modifiers, KeyHandler handler) override {
        // Lock and Mod2 are dropped from the request too, so asking for Control with NumLock is
        // the same combination as asking for Control.
        const Combination combination{key, static_cast<std::uint16_t>(modifiers & kKeyModifierBits)};
        if (lost_) return {{}, MonitorFailure::disconnected};
        auto alive = std::make_shared<bool>(true);
        const auto id = ++lastId_;
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            // Stored before the server is asked, so that a press arriving right after the grab
            // already finds its handler.
            grabs_.emplace(id, Subscriber{combination.first, combination.second, std::move(handler), alive});
            first = grabCounts_[combination]++ == 0;
        }
        if (first) {
            if (const auto failure = grabOnServer(combination)) {
                std::lock_guard lock(mutex_);
                grabs_.erase(id);
                if (--grabCounts_[combination] == 0) grabCounts_.erase(combination);
                return {{}, failure};
            }
        }
        std::weak_ptr<Monitor> weak = weak_from_this();
        return {concurrencykit::Token([weak, id, alive, combination] {
                    *alive = false;
                    if (auto self = weak.lock()) self->dropGrab(id, combination);
                }),
                std::nullopt};
    }

    // Follows a key by raw events, whatever modifiers are down, and takes nothing away from other
    // clients. Unlike grabKey it does not look for repeats: watchedKey passes on each press it is
    // given.
    MonitorOutcome watchKey(XKeyCode key, KeyHandler handler) override {
        if (lost_) return {{}, MonitorFailure::disconnected};
        if (!hasRawEvents_) return {{}, MonitorFailure::unsupported};
        auto alive = std::make_shared<bool>(true);
        const auto id = ++lastId_;
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            // One selection on the root serves the whole table, so the server needs telling only
            // when the table goes from empty to one entry.
            first = watches_.empty();
            watches_.emplace(id, Subscriber{key, 0, std::move(handler), alive});
        }
        if (first) {
            if (const auto failure = selectRaw()) {
                std::lock_guard lock(mutex_);
                watches_.erase(id);
                return {{}, failure};
            }
        }
        std::weak_ptr<Monitor> weak = weak_from_this();
        return {concurrencykit::Token([weak, id, alive] {
                    *alive = false;
                    if (auto self = weak.lock()) self->dropWatch(id);
                }),
                std::nullopt};
    }

    MonitorOutcome watchButtonPresses(ButtonHandler handler) override {
        return watchPointer(PointerKind::button, std::move(handler));
    }

    MonitorOutcome watchButtonReleases(ButtonHandler handler) override {
        return watchPointer(PointerKind::release, std::move(handler));
    }

    MonitorOutcome watchPointerMotion(MotionHandler handler) override {
        // Motion carries no detail, so the number from pointerEvent, 0 here, is dropped and the
        // handler fits the same table type as the button handlers.
        return watchPointer(PointerKind::motion, [handler = std::move(handler)](std::uint32_t) { handler(); });
    }

    bool isPointerMotionSelected() const override { return motionSelected_; }

    concurrencykit::Token onConnectionLost(std::function<void()> handler) override {
        const auto token = lostObservers_.add(std::move(handler));
        std::weak_ptr<Monitor> weak = weak_from_this();
        return concurrencykit::Token([weak, token] {
            if (auto self = weak.lock()) self->lostObservers_.remove(token);
        });
    }

    // Gives the cached layout until the reader marks it stale, then fetches a new one. Callers
    // share a constant object, so a layout they still hold stays as it was when a newer one
    // replaces it. Null without XKB, after the connection is lost, or when the keymap cannot be
    // read.
    std::shared_ptr<const KeyboardLayout> keyboardLayout() override {
        if (context_ == nullptr || lost_) return nullptr;
        {
            std::lock_guard lock(mutex_);
            if (layout_ && !layoutStale_) return layout_;
            // Cleared before the fetch, not after: a layout change reported while the fetch runs
            // sets it again, and the next call fetches anew. Clearing it afterwards would lose
            // that change.
            layoutStale_ = false;
        }
        // Fetched without the lock: the reader goes on meanwhile.
        xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, connection_, keyboardDevice_,
                                                            XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap == nullptr) return nullptr;
        // Group 0, the first layout, stands when the keyboard's state cannot be read.
        xkb_layout_index_t group = 0;
        if (xkb_state* state = xkb_x11_state_new_from_device(keymap, connection_, keyboardDevice_)) {
            group = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
            xkb_state_unref(state);
        }
        auto layout = std::make_shared<const KeyboardLayout>(keymap, group);
        std::lock_guard lock(mutex_);
        layout_ = layout;
        return layout;
    }

private:
    // One handler of grabs_ or watches_. For a watch the modifiers are 0 and are not compared.
    struct Subscriber {
        XKeyCode key;
        std::uint16_t modifiers;
        KeyHandler handler;
        std::shared_ptr<bool> alive;  // read and written on the main thread only
    };

    // Everything here is optional. Without XKB, keyboardEventBase_ stays 0 and context_ null, so
    // the reader skips layout events and keyboardLayout answers null, while grabs and watches
    // still work.
    void setUpKeyboardExtension() {
        std::uint16_t major = 0;
        std::uint16_t minor = 0;
        std::uint8_t eventBase = 0;
        std::uint8_t errorBase = 0;
        if (xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                        XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor, &eventBase,
                                        &errorBase) != 1) {
            xcbeventmonitor::logger().warning([] {
                return std::string("The X server has no XKB: a held hotkey may repeat, and keys show no layout");
            });
            return;
        }
        keyboardEventBase_ = eventBase;
        keyboardDevice_ = xkb_x11_get_core_keyboard_device_id(connection_);
        // Detectable auto-repeat: a held key repeats its press only, never a
        // release and press pair.
        constexpr std::uint32_t detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        xcb_generic_error_t* error = nullptr;
        auto* flags = xcb_xkb_per_client_flags_reply(
            connection_, xcb_xkb_per_client_flags(connection_, XCB_XKB_ID_USE_CORE_KBD, detectable, detectable, 0, 0, 0),
            &error);
        // The reply carries the flags now in force, so a server that answers without error but
        // leaves the bit unset counts as refusing.
        if (error != nullptr || flags == nullptr || (flags->value & detectable) == 0) {
            xcbeventmonitor::logger().warning(
                [] { return std::string("The X server refused detectable auto-repeat: a held hotkey may repeat"); });
        }
        std::free(error);
        std::free(flags);
        constexpr std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                         XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
        constexpr std::uint16_t mapParts =
            XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
            XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
            XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        xcb_xkb_select_events_details_t details{};
        details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
        details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
        // From state events only a change of layout group is wanted; otherwise each press of Shift
        // would mark the layout stale.
        details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
        details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
        if (errorOf(connection_, xcb_xkb_select_events_aux_checked(connection_, keyboardDevice_, events, 0, 0, mapParts,
                                                                  mapParts, &details))) {
            xcbeventmonitor::logger().warning(
                [] { return std::string("The X server does not report keyboard layout changes"); });
        }
        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    }

    // Decides whether the watch methods work at all: if the extension is absent or too old,
    // hasRawEvents_ stays false and they answer unsupported. Grabs use the core protocol and do
    // not depend on it.
    void setUpInputExtension() {
        // This reply belongs to xcb's own cache and must not be freed, unlike the version reply
        // below.
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_input_id);
        if (extension == nullptr || !extension->present) return;
        xcb_generic_error_t* error = nullptr;
        // 2.2: raw events reach the root also while another client grabs the keyboard.
        auto* version = xcb_input_xi_query_version_reply(connection_, xcb_input_xi_query_version(connection_, 2, 2),
                                                         &error);
        // Compares major before minor: 2.1 fails, while 2.2 and 3.0 pass.
        hasRawEvents_ = error == nullptr && version != nullptr &&
                        (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 2));
        std::free(error);
        std::free(version);
        inputOpcode_ = extension->major_opcode;
    }

    // Grabs the key once for each state of kIgnoredStates. For Control (0x04) the server gets
    // 0x04, 0x06, 0x14 and 0x16, so the key works with Lock and NumLock on or off.
    std::optional<MonitorFailure> grabOnServer(Combination combination) {
        xcb_void_cookie_t cookies[std::size(kIgnoredStates)];
        for (std::size_t i = 0; i < std::size(kIgnoredStates); ++i) {
            // The requests all go out before the first answer is awaited, which saves waiting for
            // each in turn. Asynchronous modes keep keyboard and pointer events flowing during the
            // grab; a synchronous one would freeze them until released.
            cookies[i] = xcb_grab_key_checked(connection_, 0, root_,
                                              static_cast<std::uint16_t>(combination.second | kIgnoredStates[i]),
                                              combination.first, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        }
        std::optional<MonitorFailure> failure;
        std::vector<std::uint16_t> granted;
        for (std::size_t i = 0; i < std::size(kIgnoredStates); ++i) {
            const auto error = errorOf(connection_, cookies[i]);
            if (!error) {
                granted.push_back(kIgnoredStates[i]);
            } else if (!failure || *error == kBadAccess) {
                failure = *error == kBadAccess ? MonitorFailure::refused
                          : *error == kBadValue ? MonitorFailure::unsupported
                                                : MonitorFailure::refused;
            }
        }
        // Comes before the verdict because on a broken connection the checks give no error, and
        // four failed requests would look like four granted ones.
        if (xcb_connection_has_error(connection_) != 0) return MonitorFailure::disconnected;
        if (failure) {
            // All four or none: a half grab would work only in some lock states.
            for (const auto state : granted) ungrabOnServer(combination, state);
        }
        return failure;
    }

    void ungrabOnServer(Combination combination, std::uint16_t state) {
        // The code is ignored: the check is there to keep an error from arriving as an event in
        // the reader.
        errorOf(connection_, xcb_ungrab_key_checked(connection_, combination.first, root_,
                                                    static_cast<std::uint16_t>(combination.second | state)));
    }

    void dropGrab(std::uint64_t id, Combination combination) {
        bool last = false;
        {
            std::lock_guard lock(mutex_);
            // A token may end after connectionLost has emptied the tables. Going on would recreate
            // the count at 0 and wrap it below zero.
            if (grabs_.erase(id) == 0) return;
            last = --grabCounts_[combination] == 0;
            if (last) {
                grabCounts_.erase(combination);
                // If the key is down at this moment, a leftover entry would make the first press
                // of a later grab of the same combination look like a repeat.
                held_.erase(combination);
            }
        }
        if (last && !lost_) {
            // Done after the lock is released, since each ungrab waits for the server and the
            // reader needs the mutex meanwhile.
            for (const auto state : kIgnoredStates) ungrabOnServer(combination, state);
        }
    }

    void dropWatch(std::uint64_t id) {
        bool none = false;
        {
            std::lock_guard lock(mutex_);
            if (watches_.erase(id) == 0) return;
            none = watches_.empty();
        }
        if (none && !lost_) selectRaw();
    }

    enum class PointerKind { button, release, motion };

    // Picks the table without reading it. The reference may be taken unlocked, but its contents
    // need mutex_.
    auto& pointerTable(PointerKind kind) {
        switch (kind) {
            case PointerKind::button:
                return buttonWatches_;
            case PointerKind::release:
                return releaseWatches_;
            case PointerKind::motion:
                break;
        }
        return motionWatches_;
    }

    // The shared path of the three pointer watches, built like watchKey: store, select if the
    // table was empty, and take the entry back if the selection fails.
    MonitorOutcome watchPointer(PointerKind kind, std::function<void(std::uint32_t)> handler) {
        if (lost_) return {{}, MonitorFailure::disconnected};
        if (!hasRawEvents_) return {{}, MonitorFailure::unsupported};
        auto alive = std::make_shared<bool>(true);
        const auto id = ++lastId_;
        auto& table = pointerTable(kind);
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            first = table.empty();
            table.emplace(id, PointerSubscriber{std::move(handler), alive});
        }
        if (first) {
            if (const auto failure = selectRaw()) {
                std::lock_guard lock(mutex_);
                table.erase(id);
                return {{}, failure};
            }
        }
        std::weak_ptr<Monitor> weak = weak_from_this();
        return {concurrencykit::Token([weak, id, alive, kind] {
                    *alive = false;
                    if (auto self = weak.lock()) self->dropPointerWatch(kind, id);
                }),
                std::nullopt};
    }

    void dropPointerWatch(PointerKind kind, std::uint64_t id) {
        bool none = false;
        {
            std::lock_guard lock(mutex_);
            auto& table = pointerTable(kind);
            if (table.erase(id) == 0) return;
            none = table.empty();
        }
        // With this kind's table empty, the new selection leaves its bit out and keeps those of
        // the kinds still watched.
        if (none && !lost_) selectRaw();
    }

    // Selects on the root exactly the raw events someone watches now, so a
    // desktop's every pointer motion is read only while it is wanted.
    std::optional<MonitorFailure> selectRaw() {
        // The mask is built from all four tables because a new selection replaces the client's
        // previous one for the device. Sending just the newly wanted bit would silence the other
        // watches; a mask of 0 ends the selection.
        std::uint32_t bits = 0;
        {
            std::lock_guard lock(mutex_);
            if (!watches_.empty()) bits |= XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
            if (!buttonWatches_.empty()) bits |= XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
            if (!releaseWatches_.empty()) bits |= XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
            if (!motionWatches_.empty()) bits |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
        }
        // The request expects the mask words directly after the head, and the 1 in the head counts
        // the 32-bit words that follow.
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, bits};
        const auto error = errorOf(connection_, xcb_input_xi_select_events_checked(connection_, root_, 1, &mask.head));
        if (xcb_connection_has_error(connection_) != 0) return MonitorFailure::disconnected;
        if (error) return MonitorFailure::unsupported;
        // Set only once the server has accepted, so isPointerMotionSelected tells what is in force
        // and not what was asked.
        motionSelected_ = (bits & XCB_INPUT_XI_EVENT_MASK_RAW_MOTION) != 0;
        return std::nullopt;
    }

    // The reader thread: reduces each event at once and hands what matters to
    // the main executor.
    void read() {
        concurrencykit::setCurrentThreadName("eventmonitor");
        while (true) {
            xcb_generic_event_t* event = xcb_wait_for_event(connection_);
            // Null means the connection broke. During shutdown that is no loss to report, so the
            // observers are not told.
            if (event == nullptr) {
                if (!stopping_) connectionLost();
                return;
            }
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
            // The top bit marks events made by xcb_send_event. Our wake message arrives as 161,
            // and without the mask it would not equal XCB_CLIENT_MESSAGE, 33.
            const std::uint8_t type = event->response_type & 0x7F;
            if (type == XCB_CLIENT_MESSAGE && stopping_) return;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
                grabbedKey(key->detail, key->state, type == XCB_KEY_PRESS);
            } else if (type == XCB_GE_GENERIC && hasRawEvents_) {
                const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
                // Other extensions send generic events too, and their event_type numbers overlap,
                // so the opcode has to match before the type means anything.
                if (generic->extension != inputOpcode_) continue;
                if (generic->event_type == XCB_INPUT_RAW_MOTION) {
                    pointerEvent(motionWatches_, 0);
                    continue;
                }
                if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS ||
                    generic->event_type == XCB_INPUT_RAW_BUTTON_RELEASE) {
                    const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
                    // The wheel's steps come as buttons 4 to 7: no press.
                    if (raw->detail >= 4 && raw->detail <= 7) continue;
                    pointerEvent(generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS ? buttonWatches_ : releaseWatches_,
                                 raw->detail);
                    continue;
                }
                if (generic->event_type != XCB_INPUT_RAW_KEY_PRESS && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE) {
                    continue;
                }
                const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
                watchedKey(raw->detail, generic->event_type == XCB_INPUT_RAW_KEY_PRESS);
            } else if (keyboardEventBase_ != 0 && type == keyboardEventBase_) {
                std::lock_guard lock(mutex_);
                layoutStale_ = true;
            }
        }
    }

    // Turns the server's events into one down and one up per press. held_ remembers the
    // combination that went down, and the handlers are found by that, not by the state at release.
    void grabbedKey(XKeyCode key, std::uint16_t state, bool down) {
        std::vector<std::pair<KeyHandler, std::shared_ptr<bool>>> targets;
        std::optional<Combination> combination;
        {
            std::lock_guard lock(mutex_);
            if (down) {
                const Combination pressed{key, static_cast<std::uint16_t>(state & kKeyModifierBits)};
                // A repeat of a held key is no new press.
                if (grabCounts_.contains(pressed) && held_.insert(pressed).second) combination = pressed;
            } else {
                // The release ends the press whatever is held by then.
                for (auto it = held_.begin(); it != held_.end(); ++it) {
                    if (it->first == key) {
                        combination = *it;
                        held_.erase(it);
                        break;
                    }
                }
            }
            if (!combination) return;
            for (const auto& [id, grab] : grabs_) {
                if (grab.key == combination->first && grab.modifiers == combination->second) {
                    targets.emplace_back(grab.handler, grab.alive);
                }
            }
        }
        // The handlers were copied under the lock, so they are queued without it and a subscriber
        // may be dropped meanwhile.
        deliver(targets, down);
    }

    void watchedKey(std::uint32_t key, bool down) {
        std::vector<std::pair<KeyHandler, std::shared_ptr<bool>>> targets;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [id, watch] : watches_) {
                if (watch.key == key) targets.emplace_back(watch.handler, watch.alive);
            }
        }
        deliver(targets, down);
    }

    struct PointerSubscriber {
        std::function<void(std::uint32_t)> handler;
        std::shared_ptr<bool> alive;  // read and written on the main thread only
    };

    // The table comes by reference and is read only under the lock taken here. Subscribers are
    // copied, so the queued calls do not depend on the table or the monitor.
    void pointerEvent(const std::map<std::uint64_t, PointerSubscriber>& table, std::uint32_t detail) {
        std::vector<PointerSubscriber> targets;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [id, watch] : table) targets.push_back(watch);
        }
        for (auto& target : targets) {
            concurrencykit::mainExecutor()->enqueue([target = std::move(target), detail] {
                if (*target.alive) target.handler(detail);
            });
        }
    }

    // Empties the targets by moving each handler and its flag into the queued call. The flag is
    // tested when the call runs, not here, because it belongs to the main thread.
    static void deliver(std::vector<std::pair<KeyHandler, std::shared_ptr<bool>>>& targets, bool down) {
        const KeyTransition transition = down ? KeyTransition::down : KeyTransition::up;
        for (auto& [handler, alive] : targets) {
            concurrencykit::mainExecutor()->enqueue([handler = std::move(handler), alive = std::move(alive), transition] {
                if (*alive) handler(transition);
            });
        }
    }

    // Runs on the reader thread as its last act. lost_ is set first so that main-thread methods
    // stop sending requests.
    void connectionLost() {
        lost_ = true;
        std::vector<std::shared_ptr<bool>> ended;
        {
            std::lock_guard lock(mutex_);
            // The flags are gathered here and cleared in the queued call, since they may be
            // written on the main thread only.
            for (auto& [id, grab] : grabs_) ended.push_back(grab.alive);
            for (auto& [id, watch] : watches_) ended.push_back(watch.alive);
            for (auto& [id, watch] : buttonWatches_) ended.push_back(watch.alive);
            for (auto& [id, watch] : releaseWatches_) ended.push_back(watch.alive);
            for (auto& [id, watch] : motionWatches_) ended.push_back(watch.alive);
            buttonWatches_.clear();
            releaseWatches_.clear();
            motionWatches_.clear();
            motionSelected_ = false;
            grabs_.clear();
            grabCounts_.clear();
            held_.clear();
            watches_.clear();
        }
        std::weak_ptr<Monitor> weak = weak_from_this();
        concurrencykit::mainExecutor()->enqueue([weak, ended = std::move(ended)] {
            // Subscriptions end before the observers hear of it, so an observer that reacts at
            // once finds the old ones already silent.
            for (const auto& alive : ended) *alive = false;
            if (auto self = weak.lock()) self->lostObservers_.notify();
        });
    }

    // Owned: the destructor disconnects it. Both threads use it at once, which xcb allows.
    xcb_connection_t* const connection_;
    const xcb_window_t root_;
    xcb_window_t wakeWindow_ = XCB_WINDOW_NONE;
    std::thread worker_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> lost_{false};

    // This and the other extension fields are written in setUp before the reader starts and stay
    // fixed, so they need no lock.
    std::uint8_t keyboardEventBase_ = 0;
    std::int32_t keyboardDevice_ = -1;
    xkb_context* context_ = nullptr;  // main thread only
    bool hasRawEvents_ = false;
    std::uint8_t inputOpcode_ = 0;

    // Shared by grabs and watches of every kind and never reset, so a late token cannot drop a
    // newer subscription.
    std::uint64_t lastId_ = 0;                     // main thread only
    concurrencykit::ChangeObservers lostObservers_;  // main thread only

    // Guards the tables, held_, layout_ and layoutStale_. It is not recursive, so it must be free
    // when selectRaw is called, and it is not held while waiting for the server.
    std::mutex mutex_;
    std::map<std::uint64_t, Subscriber> grabs_;
    // Subscribers per combination. An entry is removed when it reaches 0, so grabbedKey can take
    // its presence to mean that someone wants the key.
    std::map<Combination, std::size_t> grabCounts_;
    // Combinations whose down was reported and whose up is still to come.
    std::set<Combination> held_;
    std::map<std::uint64_t, Subscriber> watches_;
    std::map<std::uint64_t, PointerSubscriber> buttonWatches_;
    std::map<std::uint64_t, PointerSubscriber> releaseWatches_;
    std::map<std::uint64_t, PointerSubscriber> motionWatches_;
    std::atomic<bool> motionSelected_{false};
    std::shared_ptr<const KeyboardLayout> layout_;
    bool layoutStale_ = true;
};

}  // namespace xcbeventmonitor

std::shared_ptr<EventMonitor> openXcbEventMonitor(const std::string& display) {
    const auto connected = windowsystem::connectToDisplay(display);
    if (!connected) return nullptr;
    auto monitor = std::make_shared<xcbeventmonitor::Monitor>(connected->connection, connected->root);
    // On failure the shared pointer goes out of scope here, and the monitor's destructor closes
    // the connection.
    if (!monitor->setUp()) return nullptr;
    return monitor;
}

}  // namespace lumora::eventmonitor
