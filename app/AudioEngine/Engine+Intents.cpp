/*
 * Records under each client's id the intents it holds; makeTarget later reads them through holds
 * to choose bus modes.
 */
#include "AudioEngine/Engine.h"

namespace lumora::audioengine {

namespace LogValue = audioenginecore::LogValue;

void Engine::acquire(std::set<Intent> intents, const AcquisitionID& id) {
    audioenginecore::assertOnWorker(*worker_);
    logger_.debug([&] { return "acquire intents=" + LogValue::intents(intents); });
    // Must be read before the assignment below, after which holds would already count the new
    // intents.
    const bool bringsVoiceProcessing = intents.contains(Intent::voiceProcessing) && !holds(Intent::voiceProcessing);
    acquisitions_[id] = std::move(intents);
    if (bringsVoiceProcessing) unit_->recover();
    requestReconcile();
}

void Engine::release(const AcquisitionID& id) {
    audioenginecore::assertOnWorker(*worker_);
    auto it = acquisitions_.find(id);
    if (it == acquisitions_.end()) return;
    const auto removed = std::move(it->second);
    acquisitions_.erase(it);
    logger_.debug([&] { return "release intents=" + LogValue::intents(removed); });
    // With two ids holding voiceProcessing, the first release leaves the unit alone and the second
    // recovers it.
    if (removed.contains(Intent::voiceProcessing) && !holds(Intent::voiceProcessing)) unit_->recover();
    requestReconcile();
}

}  // namespace lumora::audioengine
