#pragma once

// Audio objects kept in memory, for tests: properties are byte strings or
// objects, every operation's status can be injected per address, and changes
// made through `change` call the listeners on the calling thread.

#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "Audio/AudioHardware.h"

namespace lumora::platform::audio {

class InMemoryAudioHardware final : public AudioHardware {
public:
    enum class Operation { read, write, size, settable, observe };

    template <class T>
    void define(AudioObjectID object, PropertyAddress address, const T& value, bool settable = true) {
        std::vector<std::byte> bytes(sizeof(T));
        std::memcpy(bytes.data(), &value, sizeof(T));
        defineBytes(object, address, std::move(bytes), settable);
    }
    void defineBytes(AudioObjectID object, PropertyAddress address, std::vector<std::byte> bytes, bool settable = true);
    void defineObject(AudioObjectID object, PropertyAddress address, PropertyObject value);
    // A scope's stream configuration ('slay'): one buffer per entry with that many channels.
    void defineStreamConfiguration(AudioObjectID object, std::uint32_t scope, const std::vector<std::uint32_t>& channels);
    void remove(AudioObjectID object, PropertyAddress address);
    // Every later `operation` on the address returns `status` (0 clears it).
    void inject(AudioObjectID object, PropertyAddress address, Operation operation, OSStatus status);

    // The stored value, as a test reads it back.
    template <class T>
    std::optional<T> stored(AudioObjectID object, PropertyAddress address) const {
        auto bytes = storedBytes(object, address);
        if (!bytes || bytes->size() < sizeof(T)) return std::nullopt;
        T value;
        std::memcpy(&value, bytes->data(), sizeof(T));
        return value;
    }
    std::optional<std::vector<std::byte>> storedBytes(AudioObjectID object, PropertyAddress address) const;
    std::size_t listenerCount() const;

    // Changes a value as the hardware would and notifies the address's listeners.
    template <class T>
    void change(AudioObjectID object, PropertyAddress address, const T& value) {
        define(object, address, value, isSettable(object, address));
        notify(object, address);
    }
    void notify(AudioObjectID object, PropertyAddress address);

    bool hasProperty(AudioObjectID object, const PropertyAddress& address) override;
    OSStatus isPropertySettable(AudioObjectID object, const PropertyAddress& address, bool& settable) override;
    OSStatus getPropertyDataSize(AudioObjectID object, const PropertyAddress& address, std::uint32_t& size) override;
    OSStatus getPropertyData(AudioObjectID object, const PropertyAddress& address, std::uint32_t& size,
                             void* data) override;
    OSStatus getPropertyObject(AudioObjectID object, const PropertyAddress& address, PropertyObject& value) override;
    OSStatus setPropertyData(AudioObjectID object, const PropertyAddress& address, std::uint32_t size,
                             const void* data) override;
    OSStatus addPropertyListener(AudioObjectID object, const PropertyAddress& address, PropertyListener listener,
                                 ListenerID& id) override;
    OSStatus removePropertyListener(AudioObjectID object, const PropertyAddress& address, ListenerID id) override;

private:
    using Key = std::tuple<AudioObjectID, PropertyAddress>;
    struct Property {
        std::vector<std::byte> bytes;
        std::optional<PropertyObject> object;
        bool settable = true;
    };
    bool isSettable(AudioObjectID object, PropertyAddress address) const;
    OSStatus injected(const Key& key, Operation operation) const;

    mutable std::mutex mutex_;
    std::map<Key, Property> properties_;
    std::map<std::tuple<AudioObjectID, PropertyAddress, Operation>, OSStatus> statuses_;
    std::map<ListenerID, std::pair<Key, PropertyListener>> listeners_;
    ListenerID nextListener_ = 1;
};

}  // namespace lumora::platform::audio
