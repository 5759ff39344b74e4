/*
 * Answers the audio hardware calls from maps in memory, keyed by object and address, where a
 * property holds either bytes or an object. Calls that return a status look for an injected one
 * first and reach the stored data only if there is none, apart from listener removal. One mutex
 * guards the maps, and listeners run after it is released. A property has to be defined before the
 * interface can read or write it, because a write to an unknown address is refused.
 */
#include "Audio/InMemoryAudioHardware.h"

#include <algorithm>

namespace lumora::platform::audio {

void InMemoryAudioHardware::defineBytes(AudioObjectID object, PropertyAddress address, std::vector<std::byte> bytes,
                                        bool settable) {
    std::lock_guard lock(mutex_);
    // Replaces the whole entry, so an object stored here before is dropped and the settable flag
    // is overwritten. Listeners are not told; that takes `notify`.
    properties_[{object, address}] = Property{std::move(bytes), std::nullopt, settable};
}

void InMemoryAudioHardware::defineObject(AudioObjectID object, PropertyAddress address, PropertyObject value) {
    std::lock_guard lock(mutex_);
    // The bytes stay empty and the flag is false, so a size query reports 0 and a byte write gets
    // kUnimplementedErr.
    properties_[{object, address}] = Property{{}, std::move(value), false};
}

void InMemoryAudioHardware::remove(AudioObjectID object, PropertyAddress address) {
    std::lock_guard lock(mutex_);
    // Injected statuses and listeners for the address stay, and apply again if the property is
    // redefined.
    properties_.erase({object, address});
}

void InMemoryAudioHardware::inject(AudioObjectID object, PropertyAddress address, Operation operation,
                                   OSStatus status) {
    std::lock_guard lock(mutex_);
    // Success is stored as absence, so the map holds failures only and a lookup that finds nothing
    // means kNoErr.
    if (status == kNoErr)
        statuses_.erase({object, address, operation});
    else
        statuses_[{object, address, operation}] = status;
}

std::optional<std::vector<std::byte>> InMemoryAudioHardware::storedBytes(AudioObjectID object,
                                                                         PropertyAddress address) const {
    std::lock_guard lock(mutex_);
    auto it = properties_.find({object, address});
    if (it == properties_.end()) return std::nullopt;
    // A property holding an object yields an empty vector here; nullopt is kept for an unknown
    // address.
    return it->second.bytes;
}

std::size_t InMemoryAudioHardware::listenerCount() const {
    std::lock_guard lock(mutex_);
    return listeners_.size();
}

bool InMemoryAudioHardware::isSettable(AudioObjectID object, PropertyAddress address) const {
    std::lock_guard lock(mutex_);
    auto it = properties_.find({object, address});
    // An unknown address counts as settable, so `change` on it creates a writable property, while
    // a known one keeps its flag.
    return it == properties_.end() || it->second.settable;
}

// The caller must hold mutex_. Locking it again here would deadlock, as std::mutex is not
// recursive.
OSStatus InMemoryAudioHardware::injected(const Key& key, Operation operation) const {
    auto it = statuses_.find({std::get<0>(key), std::get<1>(key), operation});
    return it == statuses_.end() ? kNoErr : it->second;
}

void InMemoryAudioHardware::notify(AudioObjectID object, PropertyAddress address) {
    // Matching listeners are copied under the lock and called without it, so a listener may read
    // properties or remove itself without deadlocking or upsetting the loop. One removed during
    // the round is still called if it was already copied.
    std::vector<PropertyListener> due;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : listeners_)
            if (entry.first == Key{object, address}) due.push_back(entry.second);
    }
    for (auto& listener : due) listener(1, &address);
}

bool InMemoryAudioHardware::hasProperty(AudioObjectID object, const PropertyAddress& address) {
    std::lock_guard lock(mutex_);
    // Injected statuses play no part: a property whose reads fail still exists.
    return properties_.contains({object, address});
}

OSStatus InMemoryAudioHardware::isPropertySettable(AudioObjectID object, const PropertyAddress& address,
                                                   bool& settable) {
    std::lock_guard lock(mutex_);
    const Key key{object, address};
    if (auto status = injected(key, Operation::settable)) return status;
    auto it = properties_.find(key);
    if (it == properties_.end()) return kUnknownPropertyErr;
    settable = it->second.settable;
    return kNoErr;
}

OSStatus InMemoryAudioHardware::getPropertyDataSize(AudioObjectID object, const PropertyAddress& address,
                                                    std::uint32_t& size) {
    std::lock_guard lock(mutex_);
    const Key key{object, address};
    if (auto status = injected(key, Operation::size)) return status;
    auto it = properties_.find(key);
    if (it == properties_.end()) return kUnknownPropertyErr;
    size = static_cast<std::uint32_t>(it->second.bytes.size());
    return kNoErr;
}

OSStatus InMemoryAudioHardware::getPropertyData(AudioObjectID object, const PropertyAddress& address,
                                                std::uint32_t& size, void* data) {
    std::lock_guard lock(mutex_);
    const Key key{object, address};
    if (auto status = injected(key, Operation::read)) return status;
    auto it = properties_.find(key);
    // An object cannot be copied out as bytes, so it is reported like an unknown property;
    // getPropertyObject does the reverse for byte properties.
    if (it == properties_.end() || it->second.object) return kUnknownPropertyErr;
    const auto& bytes = it->second.bytes;
    // A short buffer gets a truncated copy and still succeeds: with 8 bytes stored and a size of
    // 4, 4 bytes are copied and size stays 4. With a size of 16, 8 are copied and size becomes 8.
    const auto n = std::min<std::size_t>(size, bytes.size());
    if (n > 0) std::memcpy(data, bytes.data(), n);
    size = static_cast<std::uint32_t>(n);
    return kNoErr;
}

OSStatus InMemoryAudioHardware::getPropertyObject(AudioObjectID object, const PropertyAddress& address,
                                                  PropertyObject& value) {
    std::lock_guard lock(mutex_);
    const Key key{object, address};
    if (auto status = injected(key, Operation::read)) return status;
    auto it = properties_.find(key);
    if (it == properties_.end() || !it->second.object) return kUnknownPropertyErr;
    value = *it->second.object;
    return kNoErr;
}

OSStatus InMemoryAudioHardware::setPropertyData(AudioObjectID object, const PropertyAddress& address,
                                                std::uint32_t size, const void* data) {
    {
        std::lock_guard lock(mutex_);
        const Key key{object, address};
        if (auto status = injected(key, Operation::write)) return status;
        auto it = properties_.find(key);
        if (it == properties_.end()) return kUnknownPropertyErr;
        if (!it->second.settable) return kUnimplementedErr;
        // The new value replaces the old one entirely, length included: 4 bytes written over 8
        // leave 4.
        it->second.bytes.assign(static_cast<const std::byte*>(data), static_cast<const std::byte*>(data) + size);
    }
    // Runs outside the block above because `notify` takes the same mutex. Listeners are called
    // even when the bytes are unchanged, and before the write returns.
    notify(object, address);
    return kNoErr;
}

OSStatus InMemoryAudioHardware::addPropertyListener(AudioObjectID object, const PropertyAddress& address,
                                                    PropertyListener listener, ListenerID& id) {
    std::lock_guard lock(mutex_);
    const Key key{object, address};
    if (auto status = injected(key, Operation::observe)) return status;
    // The property need not exist yet. On an injected failure no id is used up and the caller's
    // `id` is left alone.
    id = nextListener_++;
    listeners_.emplace(id, std::make_pair(key, std::move(listener)));
    return kNoErr;
}

OSStatus InMemoryAudioHardware::removePropertyListener(AudioObjectID object, const PropertyAddress& address,
                                                       ListenerID id) {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(id);
    // The id must come with the address it was registered for; otherwise the listener stays in
    // place.
    if (it == listeners_.end() || it->second.first != Key{object, address}) return kParamErr;
    listeners_.erase(it);
    return kNoErr;
}

void InMemoryAudioHardware::defineStreamConfiguration(AudioObjectID object, std::uint32_t scope,
                                                      const std::vector<std::uint32_t>& channels) {
    // A count padded to the records' alignment, then (channels, byte size, data) records.
    constexpr std::size_t header = alignof(AudioBuffer);
    // With 16-byte records aligned to 8, two entries take 8 + 2 * 16 = 40 bytes and the second
    // record starts at 24. The vector starts zeroed, so padding after the count is zero, and an
    // empty list leaves just the header with count 0.
    std::vector<std::byte> bytes(header + channels.size() * sizeof(AudioBuffer));
    const auto count = static_cast<std::uint32_t>(channels.size());
    std::memcpy(bytes.data(), &count, sizeof count);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const AudioBuffer buffer{channels[i], 0, nullptr};
        std::memcpy(bytes.data() + header + i * sizeof(AudioBuffer), &buffer, sizeof buffer);
    }
    defineBytes(object, {kPropertyStreamConfiguration, scope, kElementMain}, std::move(bytes));
}

}  // namespace lumora::platform::audio
