/*
 * Keeps the list of playback sources and, beside it, the set of those that want to play now. A
 * source asks through the request it receives in bind; that request is passed to the worker and
 * ends in setSource, and the following reconcile derives the output bus mode from the set.
 */
#include "AudioEngine/Engine.h"

#include <algorithm>

namespace lumora::audioengine {

using audioenginecore::AudioSource;

void Engine::addSource(std::shared_ptr<AudioSource> source) {
    audioenginecore::assertOnWorker(*worker_);
    if (!source || std::find(sources_.begin(), sources_.end(), source) != sources_.end()) return;
    logger_.debug([&] { return "attach source=" + source->name(); });
    sources_.push_back(source);
    activeSources_.erase(source.get());
    // The request holds the engine and the source weakly: the source keeps its
    // request, so a strong hold would be a cycle that never frees a removed player.
    std::weak_ptr<Engine> engine = weak_from_this();
    std::weak_ptr<AudioSource> weakSource = source;
    AudioWorker* worker = worker_;
    source->bind({[engine, weakSource, worker](bool active) {
        // Only spares a pointless task; the engine can still go before the task runs, so both
        // pointers are locked again there.
        if (engine.expired()) return;
        worker->submit([engine, weakSource, active] {
            auto e = engine.lock();
            auto s = weakSource.lock();
            if (e && s) e->setSource(s.get(), active);
        });
    }});
    requestReconcile();
}

void Engine::setSource(const AudioSource* source, bool active) {
    audioenginecore::assertOnWorker(*worker_);
    // A request queued before removeSource can run after it; without this test the removed
    // source's pointer would enter the set.
    if (std::none_of(sources_.begin(), sources_.end(), [&](const auto& s) { return s.get() == source; })) return;
    if (active)
        activeSources_.insert(source);
    else
        activeSources_.erase(source);
    requestReconcile();
}

void Engine::removeSource(const AudioSource* source) {
    audioenginecore::assertOnWorker(*worker_);
    auto it = std::find_if(sources_.begin(), sources_.end(), [&](const auto& s) { return s.get() == source; });
    if (it == sources_.end()) return;
    const auto removed = *it;
    sources_.erase(it);
    activeSources_.erase(source);
    logger_.debug([&] { return "detach source=" + removed->name(); });
    requestReconcile();
}

bool Engine::hasActiveSource() const {
    return std::any_of(sources_.begin(), sources_.end(), [&](const auto& s) { return activeSources_.contains(s.get()); });
}

}  // namespace lumora::audioengine
