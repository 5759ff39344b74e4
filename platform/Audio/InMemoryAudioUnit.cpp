/*
 * Imitates an audio unit with byte-string properties, samples captured beforehand and a callback
 * that `runCallback` invokes by hand. Property calls, lifecycle calls and `render` return an
 * injected status before doing their work. The provider hands out prepared units in the order they
 * were queued, then fresh ones.
 */
#include "Audio/InMemoryAudioUnit.h"

#include <algorithm>

namespace lumora::platform::audio {

OSStatus InMemoryAudioUnit::injected(std::uint32_t id, Operation operation) const {
    // Keyed by property id without scope or element, so one injected status covers the id
    // everywhere.
    auto found = statuses_.find({id, operation});
    return found == statuses_.end() ? kNoErr : found->second;
}

OSStatus InMemoryAudioUnit::lifecycle(Operation operation, int& counter) {
    // Counted before the status is looked up, so failed calls count too.
    ++counter;
    return injected(0, operation);
}

OSStatus InMemoryAudioUnit::getProperty(std::uint32_t id, std::uint32_t scope, std::uint32_t element, void* data,
                                        std::uint32_t& size) {
    if (auto status = injected(id, Operation::get)) return status;
    auto found = properties_.find({id, scope, element});
    if (found == properties_.end()) return kUnknownPropertyErr;
    // A short buffer is an error, not a truncated copy, and `size` keeps the caller's value.
    if (size < found->second.size()) return kBadPropertySizeErr;
    std::memcpy(data, found->second.data(), found->second.size());
    size = static_cast<std::uint32_t>(found->second.size());
    return kNoErr;
}

OSStatus InMemoryAudioUnit::setProperty(std::uint32_t id, std::uint32_t scope, std::uint32_t element,
                                        const void* data, std::uint32_t size) {
    if (auto status = injected(id, Operation::set)) return status;
    if (data == nullptr && size > 0) return kParamErr;
    // A pinned property reports success but keeps its value, which a caller notices only by
    // reading it back.
    if (pinned_.contains({id, scope, element})) return kNoErr;
    std::vector<std::byte> bytes(size);
    if (size > 0) std::memcpy(bytes.data(), data, size);
    properties_[{id, scope, element}] = std::move(bytes);
    return kNoErr;
}

OSStatus InMemoryAudioUnit::render(std::uint32_t*, const AudioTimeStamp*, std::uint32_t, std::uint32_t frames,
                                   BufferList* data) {
    if (auto status = injected(0, Operation::render)) return status;
    if (data == nullptr) return kParamErr;
    for (std::uint32_t i = 0; i < data->numberBuffers; ++i) {
        auto& buffer = (*data)[i];
        if (buffer.data == nullptr) continue;
        auto* samples = static_cast<float*>(buffer.data);
        // For 2048 bytes and 256 frames, room is min(512, 256) = 256; floats beyond that are
        // untouched.
        const std::size_t room = std::min<std::size_t>(buffer.dataByteSize / sizeof(float), frames);
        const std::vector<float> none;
        // Buffers without a captured channel become silence. Captured samples are not consumed, so
        // each render starts again at the first one.
        const auto& source = i < captured_.size() ? captured_[i] : none;
        const std::size_t n = std::min(room, source.size());
        std::copy_n(source.begin(), n, samples);
        std::fill(samples + n, samples + room, 0.0F);
    }
    return kNoErr;
}

OSStatus InMemoryAudioUnit::runCallback(std::uint32_t frames, BufferList* data, const AudioTimeStamp* time) {
    auto callback = stored<RenderCallback>(kUnitPropertySetInputCallback, kUnitScopeGlobal, 0);
    // The input callback wins when both are stored.
    if (!callback) callback = stored<RenderCallback>(kUnitPropertySetRenderCallback, kUnitScopeInput, 0);
    if (!callback || callback->procedure == nullptr) return kUnimplementedErr;
    std::uint32_t flags = 0;
    const AudioTimeStamp zero{};
    return callback->procedure(callback->context, &flags, time ? time : &zero, 0, frames, data);
}

InMemoryAudioUnit& InMemoryAudioUnitProvider::prepare() {
    // The unit lives on the heap, so the returned reference stays valid when makeUnit moves its
    // pointer out.
    queued_.push_back(std::make_unique<InMemoryAudioUnit>());
    return *queued_.back();
}

OSStatus InMemoryAudioUnitProvider::makeUnit(std::unique_ptr<AudioIOUnit>& unit) {
    // A failure leaves the queue alone, so the prepared unit goes to the next successful call.
    if (makeStatus != kNoErr) return makeStatus;
    std::unique_ptr<InMemoryAudioUnit> next;
    if (queued_.empty()) {
        next = std::make_unique<InMemoryAudioUnit>();
    } else {
        next = std::move(queued_.front());
        queued_.pop_front();
    }
    // Recorded before the move, which empties `next`. The caller owns the unit, so this pointer is
    // good only while the caller keeps it.
    made_.push_back(next.get());
    unit = std::move(next);
    return kNoErr;
}

}  // namespace lumora::platform::audio
