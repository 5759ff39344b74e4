/*
 * Gives two thin wrappers the same way of reading and writing properties: one addresses an object
 * through shared hardware, the other an audio unit held by reference. Templates move values as raw
 * bytes, so the caller's choice of type sets how many bytes are exchanged. A non-zero platform
 * status is thrown as an AudioPropertyError and never returned. Observation hands back a function
 * that the caller must keep and call to stop it.
 */
#pragma once

// Typed access to the properties of audio objects (the system object,
// devices) and of audio units, with one error type naming the selector, the
// platform status and what was attempted. Nothing here logs: callers log the
// error's description or map it to an AudioError.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Audio/AudioHardware.h"
#include "AudioUtils/Precondition.h"

namespace lumora::concurrencykit {
// A declaration is enough here, as the executor is only passed along in a shared_ptr; code that
// enqueues on it needs the full header.
class Executor;
}

namespace lumora::audioutils {

// Keeps the parts of the failure beside the formatted text, so callers can branch on the status or
// selector without parsing the message.
class AudioPropertyError : public std::runtime_error {
public:
    // size is the query for a property's byte count, settable the query whether it can be written,
    // and observe the registration of a listener.
    enum class Operation { read, write, size, settable, observe };
    AudioPropertyError(std::uint32_t property, std::int32_t status, Operation operation);

    std::uint32_t property() const noexcept { return property_; }
    std::int32_t status() const noexcept { return status_; }
    Operation operation() const noexcept { return operation_; }
    // "read 'volm' failed: -50"
    std::string description() const { return what(); }
    bool operator==(const AudioPropertyError& other) const {
        return property_ == other.property_ && status_ == other.status_ && operation_ == other.operation_;
    }

private:
    std::uint32_t property_;
    std::int32_t status_;
    Operation operation_;
};

// A selector as its four bytes in single quotes when all are printable ASCII, else in decimal.
std::string fourCharCodeText(std::uint32_t code);

// Wraps the id in a type of its own, so that a bare integer is not taken for an object by
// accident. The default id is 0.
struct AudioObject {
    platform::audio::AudioObjectID id = 0;
    bool operator==(const AudioObject&) const = default;
    static constexpr AudioObject system() { return {platform::audio::kSystemObjectID}; }
};

using PropertyHandler = std::function<void(std::uint32_t count, const platform::audio::PropertyAddress* addresses)>;
// Removes the listeners it was returned for. Call once.
using CancelObservation = std::function<void()>;

// The properties of one audio object on one hardware.
class AudioProperties {
public:
    using Address = platform::audio::PropertyAddress;
    // The default scope and element of the accessors below; pass others explicitly for, say, one
    // channel's volume.
    static constexpr std::uint32_t global = platform::audio::kScopeGlobal;
    static constexpr std::uint32_t main = platform::audio::kElementMain;

    AudioProperties(std::shared_ptr<platform::audio::AudioHardware> hardware, AudioObject object)
        : hardware_(std::move(hardware)), object_(object) {}

    // T must match the property's binary layout, since the hardware fills it as bytes. The result
    // starts zeroed, so any bytes the call leaves unwritten read as zero.
    template <class T>
    T value(std::uint32_t selector, std::uint32_t scope = global, std::uint32_t element = main) const {
        static_assert(std::is_trivially_copyable_v<T>);
        // The size is handed over as a 32-bit number, so a larger T would be truncated.
        LUMORA_AUDIO_PRECONDITION(sizeof(T) <= 0xFFFF'FFFFULL, "property type too large");
        T result{};
        std::uint32_t size = sizeof(T);
        check(hardware_->getPropertyData(object_.id, {selector, scope, element}, size, &result), selector,
              AudioPropertyError::Operation::read);
        return result;
    }

    // Asks for the byte count first, then reads into a buffer of that many whole elements. The two
    // calls are separate, so the property may change in between.
    template <class T>
    std::vector<T> array(std::uint32_t selector, std::uint32_t scope = global, std::uint32_t element = main) const {
        static_assert(std::is_trivially_copyable_v<T>);
        const Address address{selector, scope, element};
        std::uint32_t size = 0;
        check(hardware_->getPropertyDataSize(object_.id, address, size), selector, AudioPropertyError::Operation::size);
        std::vector<T> result(size / sizeof(T));
        // Offers the bytes actually allocated rather than the reported size: 10 bytes of a 4-byte
        // type give 2 elements and an offer of 8.
        std::uint32_t read = static_cast<std::uint32_t>(result.size() * sizeof(T));
        check(hardware_->getPropertyData(object_.id, address, read, result.data()), selector,
              AudioPropertyError::Operation::read);
        // The read call updates the byte count, so a list that shrank from 12 to 8 bytes between
        // the calls ends with 2 elements, not 3.
        result.resize(read / sizeof(T));
        return result;
    }

    // Returns the variant as the hardware filled it; string and strings narrow it to one type and
    // differ in how they treat a mismatch.
    platform::audio::PropertyObject object(std::uint32_t selector, std::uint32_t scope = global,
                                           std::uint32_t element = main) const;
    std::string string(std::uint32_t selector, std::uint32_t scope = global, std::uint32_t element = main) const;
    std::vector<std::string> strings(std::uint32_t selector, std::uint32_t scope = global,
                                     std::uint32_t element = main) const;
    // The channels of a scope's stream configuration ('slay'); 0 when it is empty.
    std::uint32_t channelCount(std::uint32_t scope) const;

    template <class T>
    void setValue(std::uint32_t selector, const T& value, std::uint32_t scope = global,
                  std::uint32_t element = main) const {
        // T is deduced from the argument, and sizeof(T) is what gets written. A float property
        // needs 1.0F, because 1.0 would send a double.
        static_assert(std::is_trivially_copyable_v<T>);
        check(hardware_->setPropertyData(object_.id, {selector, scope, element}, sizeof(T), &value), selector,
              AudioPropertyError::Operation::write);
    }

    bool hasProperty(std::uint32_t selector, std::uint32_t scope = global, std::uint32_t element = main) const;
    bool isSettable(std::uint32_t selector, std::uint32_t scope = global, std::uint32_t element = main) const;

    // One listener per address, in order; all or none. Without a queue the
    // handler runs on the hardware's notification thread.
    CancelObservation observe(const std::vector<Address>& addresses,
                              std::shared_ptr<concurrencykit::Executor> queue, PropertyHandler handler) const;
    // This overload and the next only build an address list for the one above, so they share its
    // all-or-none rule.
    CancelObservation observe(const std::vector<std::uint32_t>& selectors, std::uint32_t scope, std::uint32_t element,
                              std::shared_ptr<concurrencykit::Executor> queue, PropertyHandler handler) const;
    CancelObservation observe(std::uint32_t selector, std::shared_ptr<concurrencykit::Executor> queue,
                              PropertyHandler handler, std::uint32_t scope = global, std::uint32_t element = main) const;

    // Scalar volume ('volm', 0…1) of a scope, over its main element or else its elements 1 and 2.
    std::vector<std::uint32_t> volumeElements(std::uint32_t scope) const;
    // Has three outcomes: a value, nullopt when the scope has no volume element, or an exception
    // when no element could be read.
    std::optional<float> volume(std::uint32_t scope) const;
    // Returns false only when the scope has no volume element; if every write fails, it throws.
    bool setVolume(float value, std::uint32_t scope) const;
    bool isVolumeSettable(std::uint32_t scope) const;
    std::optional<CancelObservation> observeVolume(std::uint32_t scope, PropertyHandler handler) const;

    AudioObject audioObject() const noexcept { return object_; }

private:
    // The platform call is the first argument, so it has finished, and its output variables are
    // filled, before the status is tested. Code after a check can rely on success.
    static void check(std::int32_t status, std::uint32_t selector, AudioPropertyError::Operation operation) {
        if (status != 0) throw AudioPropertyError(selector, status, operation);
    }

    // Shared because cancel functions from observe hold it too and may outlive this object.
    std::shared_ptr<platform::audio::AudioHardware> hardware_;
    AudioObject object_;
};

// Typed access to an audio unit's properties.
class AudioUnitAccess {
public:
    // Keeps a reference without owning the unit, so the unit must outlive this object.
    explicit AudioUnitAccess(platform::audio::AudioUnitProperties& unit) : unit_(unit) {}

    // Works like AudioProperties::value, but scope and element have no defaults and must be given
    // on each call.
    template <class T>
    T value(std::uint32_t id, std::uint32_t scope, std::uint32_t element) const {
        static_assert(std::is_trivially_copyable_v<T>);
        T result{};
        std::uint32_t size = sizeof(T);
        if (auto status = unit_.getProperty(id, scope, element, &result, size))
            throw AudioPropertyError(id, status, AudioPropertyError::Operation::read);
        return result;
    }
    // The same exact-type rule applies as for AudioProperties::setValue: the size sent is that of
    // the deduced T.
    template <class T>
    void setValue(std::uint32_t id, const T& value, std::uint32_t scope, std::uint32_t element) const {
        static_assert(std::is_trivially_copyable_v<T>);
        if (auto status = unit_.setProperty(id, scope, element, &value, sizeof(T)))
            throw AudioPropertyError(id, status, AudioPropertyError::Operation::write);
    }

    // The scope and element choose which of the unit's stream formats is meant, so use the same
    // pair to read back what setStreamFormat wrote.
    platform::audio::StreamDescription streamFormat(std::uint32_t scope, std::uint32_t element) const {
        return value<platform::audio::StreamDescription>(platform::audio::kUnitPropertyStreamFormat, scope, element);
    }
    void setStreamFormat(const platform::audio::StreamDescription& format, std::uint32_t scope,
                         std::uint32_t element) const {
        setValue(platform::audio::kUnitPropertyStreamFormat, format, scope, element);
    }
    // The device is addressed on the global scope, element 0, here and in setCurrentDevice, so
    // both refer to the same setting.
    platform::audio::AudioObjectID currentDevice() const {
        return value<platform::audio::AudioObjectID>(platform::audio::kUnitPropertyCurrentDevice,
                                                     platform::audio::kUnitScopeGlobal, 0);
    }
    void setCurrentDevice(platform::audio::AudioObjectID device) const {
        setValue(platform::audio::kUnitPropertyCurrentDevice, device, platform::audio::kUnitScopeGlobal, 0);
    }

private:
    platform::audio::AudioUnitProperties& unit_;
};

}  // namespace lumora::audioutils
