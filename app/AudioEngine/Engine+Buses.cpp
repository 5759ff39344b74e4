/*
 * Edits what clients want of each bus, held in buses_: the attached consumers and taps, the enable
 * flag, the mute count and the volume. Nothing here reaches the backend directly. A call that
 * changes something asks for a reconcile, which reads the new values in makeTarget; a call that
 * changes nothing returns without asking.
 */
#include "AudioEngine/Engine.h"

#include <algorithm>

namespace lumora::audioengine {

namespace {
// Consumers and taps are attached and detached alike: by object identity, logged by name.
template <class T>
bool attachTo(std::vector<std::shared_ptr<T>>& list, std::shared_ptr<T> object, const char* what, BusKind kind,
              const fernhollowlogger::Logger& logger) {
    // Identity is tested within one bus only, so the same object may still be attached to another
    // bus.
    if (std::any_of(list.begin(), list.end(), [&](const auto& entry) { return entry == object; })) return false;
    // Logged before the push, because the move leaves object null.
    logger.debug([&] { return std::string("attach ") + what + "=" + object->name() + " bus=" + audioenginecore::toString(kind); });
    list.push_back(std::move(object));
    return true;
}

template <class T>
bool detachFrom(std::vector<std::shared_ptr<T>>& list, const T* object, const char* what, BusKind kind,
                const fernhollowlogger::Logger& logger) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.get() == object; });
    if (it == list.end()) return false;
    // Holds a reference past the erase: the list may have owned the last one, and the log line
    // still reads the name.
    const auto removed = *it;
    list.erase(it);
    logger.debug([&] { return std::string("detach ") + what + "=" + removed->name() + " bus=" + audioenginecore::toString(kind); });
    return true;
}
}  // namespace

void Engine::attachConsumer(std::shared_ptr<AudioConsumer> consumer, BusKind kind) {
    audioenginecore::assertOnWorker(*worker_);
    if (attachTo(busFor(kind).consumers, std::move(consumer), "consumer", kind, logger_)) requestReconcile();
}

void Engine::detachConsumer(const AudioConsumer* consumer, BusKind kind) {
    audioenginecore::assertOnWorker(*worker_);
    if (detachFrom(busFor(kind).consumers, consumer, "consumer", kind, logger_)) requestReconcile();
}

void Engine::attachTap(std::shared_ptr<AudioTap> tap, BusKind kind) {
    audioenginecore::assertOnWorker(*worker_);
    if (attachTo(busFor(kind).taps, std::move(tap), "tap", kind, logger_)) requestReconcile();
}

void Engine::detachTap(const AudioTap* tap, BusKind kind) {
    audioenginecore::assertOnWorker(*worker_);
    if (detachFrom(busFor(kind).taps, tap, "tap", kind, logger_)) requestReconcile();
}

void Engine::setEnabled(bool enabled, BusKind kind) {
    auto& control = busFor(kind).control;
    if (control.isEnabled == enabled) return;
    control.isEnabled = enabled;
    requestReconcile();
}

void Engine::mute(BusKind kind) {
    // Mutes are counted so that clients do not undo each other: after two mutes the first unmute
    // leaves 1 and the bus stays muted, the second leaves 0.
    ++busFor(kind).control.muteCount;
    requestReconcile();
}

void Engine::unmute(BusKind kind) {
    auto& control = busFor(kind).control;
    if (control.muteCount == 0) return;
    --control.muteCount;
    requestReconcile();
}

void Engine::setVolume(float volume, BusKind kind) {
    auto& control = busFor(kind).control;
    if (control.volume == volume) return;
    control.volume = volume;
    requestReconcile();
}

}  // namespace lumora::audioengine
