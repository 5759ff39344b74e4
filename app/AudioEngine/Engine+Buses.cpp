#include "AudioEngine/Engine.h"

#include <algorithm>

namespace lumora::audioengine {

namespace {
template <class T>
bool contains(const std::vector<std::shared_ptr<T>>& list, const T* object) {
    return std::any_of(list.begin(), list.end(), [&](const auto& entry) { return entry.get() == object; });
}
}  // namespace

void Engine::attachConsumer(std::shared_ptr<AudioConsumer> consumer, BusKind kind) {
    audioenginecore::assertOnWorker(*worker_);
    auto& bus = busFor(kind);
    if (contains(bus.consumers, consumer.get())) return;
    logger_.debug([&] { return "attach consumer=" + consumer->name() + " bus=" + audioenginecore::toString(kind); });
    bus.consumers.push_back(std::move(consumer));
    requestReconcile();
}

void Engine::detachConsumer(const AudioConsumer* consumer, BusKind kind) {
    audioenginecore::assertOnWorker(*worker_);
    auto& list = busFor(kind).consumers;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.get() == consumer; });
    if (it == list.end()) return;
    const auto removed = *it;
    list.erase(it);
    logger_.debug([&] { return "detach consumer=" + removed->name() + " bus=" + audioenginecore::toString(kind); });
    requestReconcile();
}

void Engine::attachTap(std::shared_ptr<AudioTap> tap, BusKind kind) {
    audioenginecore::assertOnWorker(*worker_);
    auto& bus = busFor(kind);
    if (contains(bus.taps, tap.get())) return;
    logger_.debug([&] { return "attach tap=" + tap->name() + " bus=" + audioenginecore::toString(kind); });
    bus.taps.push_back(std::move(tap));
    requestReconcile();
}

void Engine::detachTap(const AudioTap* tap, BusKind kind) {
    audioenginecore::assertOnWorker(*worker_);
    auto& list = busFor(kind).taps;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.get() == tap; });
    if (it == list.end()) return;
    const auto removed = *it;
    list.erase(it);
    logger_.debug([&] { return "detach tap=" + removed->name() + " bus=" + audioenginecore::toString(kind); });
    requestReconcile();
}

void Engine::setEnabled(bool enabled, BusKind kind) {
    auto& control = busFor(kind).control;
    if (control.isEnabled == enabled) return;
    control.isEnabled = enabled;
    requestReconcile();
}

void Engine::mute(BusKind kind) {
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
