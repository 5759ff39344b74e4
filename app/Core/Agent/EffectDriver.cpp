/*
 * Keeps the sink's effects in line with the agent's state by comparing the wanted names with
 * active_, which is what this driver has requested so far. An unchanged state therefore produces
 * no requests.
 */
#include "Core/Agent/EffectDriver.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "ConcurrencyKit/MainThread.h"

namespace lumora::core {

EffectDriver::EffectDriver(std::shared_ptr<CharacterEffectSink> sink) : sink_(std::move(sink)) {
    concurrencykit::assertMainThread();
}

void EffectDriver::apply(const CharacterControllerState& state) {
    std::set<std::string> wanted;
    // A missing phone or typing section counts as not wanted, so it stops an effect that is
    // running.
    if (state.phone && state.phone->enabled) wanted.insert("phone");
    if (state.typing && state.typing->enabled) wanted.insert("typing");
    // Sets iterate in ascending order, the order the requests go out.
    std::vector<std::string> starts, stops;
    // With active_ {phone} and wanted {typing}, starts is {typing} and stops is {phone}. Both
    // inputs must be sorted, which std::set guarantees.
    std::set_difference(wanted.begin(), wanted.end(), active_.begin(), active_.end(), std::back_inserter(starts));
    std::set_difference(active_.begin(), active_.end(), wanted.begin(), wanted.end(), std::back_inserter(stops));
    for (const auto& name : starts) sink_->start(name);
    for (const auto& name : stops) sink_->stop(name);
    active_ = std::move(wanted);
}

void EffectDriver::stopAll() {
    // active_ is emptied before the first stop, so a second call sends nothing.
    const auto stopping = std::exchange(active_, {});
    for (const auto& name : stopping) sink_->stop(name);
}

}  // namespace lumora::core
