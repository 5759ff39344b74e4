/*
 * Turns raw property calls on one audio object into typed results, with a non-zero status becoming
 * an AudioPropertyError. Reads and queries go through check, while observe handles the status
 * itself because it must first undo earlier registrations. The volume functions sit on top: each
 * asks volumeElements which elements carry a volume, then combines the results of those elements.
 * They tolerate failure of some elements and throw the last error only when no element gave a
 * usable answer.
 */
#include "AudioUtils/AudioProperties.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "ConcurrencyKit/Executor.h"

namespace lumora::audioutils {

using platform::audio::AudioBuffer;
using platform::audio::PropertyAddress;
using platform::audio::kPropertyStreamConfiguration;
using platform::audio::kPropertyVolumeScalar;

namespace {
const char* toString(AudioPropertyError::Operation operation) {
    switch (operation) {
        case AudioPropertyError::Operation::read: return "read";
        case AudioPropertyError::Operation::write: return "write";
        case AudioPropertyError::Operation::size: return "size";
        case AudioPropertyError::Operation::settable: return "settable";
        case AudioPropertyError::Operation::observe: return "observe";
    }
    return "unknown";
}
}  // namespace

// Takes the bytes from the most significant down, so 0x766F6C6D reads as 'volm'. One byte outside
// 32 to 126 switches the whole code to decimal: 1 starts with a zero byte and gives "1" without
// quotes.
std::string fourCharCodeText(std::uint32_t code) {
    char bytes[4];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 32 || c > 126) return std::to_string(code);
    }
    return "'" + std::string(bytes, 4) + "'";
}

AudioPropertyError::AudioPropertyError(std::uint32_t property, std::int32_t status, Operation operation)
    : std::runtime_error(fmt::format("{} {} failed: {}", toString(operation), fourCharCodeText(property), status)),
      property_(property), status_(status), operation_(operation) {}

platform::audio::PropertyObject AudioProperties::object(std::uint32_t selector, std::uint32_t scope,
                                                        std::uint32_t element) const {
    platform::audio::PropertyObject result;
    check(hardware_->getPropertyObject(object_.id, {selector, scope, element}, result), selector,
          AudioPropertyError::Operation::read);
    return result;
}

// A successful read that holds something other than a string is still an error here, reported with
// kBadPropertySizeErr instead of a status from the hardware.
std::string AudioProperties::string(std::uint32_t selector, std::uint32_t scope, std::uint32_t element) const {
    auto value = object(selector, scope, element);
    if (auto* text = std::get_if<std::string>(&value)) return *text;
    throw AudioPropertyError(selector, platform::audio::kBadPropertySizeErr, AudioPropertyError::Operation::read);
}

// Unlike string, a value of another type yields an empty list; only a failed read throws.
std::vector<std::string> AudioProperties::strings(std::uint32_t selector, std::uint32_t scope,
                                                  std::uint32_t element) const {
    auto value = object(selector, scope, element);
    if (auto* list = std::get_if<std::vector<std::string>>(&value)) return *list;
    return {};
}

std::uint32_t AudioProperties::channelCount(std::uint32_t scope) const {
    // The stream configuration is a buffer list: a count, then records of
    // (channels, byte size, data pointer).
    const Address address{kPropertyStreamConfiguration, scope, main};
    std::uint32_t size = 0;
    check(hardware_->getPropertyDataSize(object_.id, address, size), kPropertyStreamConfiguration,
          AudioPropertyError::Operation::size);
    // An empty configuration is a normal answer of no channels, so the data is not requested at
    // all.
    if (size == 0) return 0;
    std::vector<std::byte> bytes(size);
    check(hardware_->getPropertyData(object_.id, address, size, bytes.data()), kPropertyStreamConfiguration,
          AudioPropertyError::Operation::read);
    if (size < 4) return 0;
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data(), 4);
    // The count is padded to the records' pointer alignment.
    constexpr std::size_t header = alignof(AudioBuffer);
    // Whole records that fit in the bytes reported by the read. With 8-byte alignment and 16-byte
    // records, 40 bytes hold (40 - 8) / 16 = 2. The test against header also keeps the unsigned
    // subtraction from wrapping.
    const std::size_t available = size > header ? (size - header) / sizeof(AudioBuffer) : 0;
    std::uint32_t channels = 0;
    // The smaller of the stated count and the records that fit bounds the loop, so a count of 5
    // with room for 2 reads just 2.
    for (std::size_t i = 0; i < std::min<std::size_t>(count, available); ++i) {
        AudioBuffer buffer;
        // Copying into a local avoids treating the raw byte storage as an AudioBuffer object.
        std::memcpy(&buffer, bytes.data() + header + i * sizeof(AudioBuffer), sizeof(AudioBuffer));
        channels += buffer.numberChannels;
    }
    return channels;
}

bool AudioProperties::hasProperty(std::uint32_t selector, std::uint32_t scope, std::uint32_t element) const {
    return hardware_->hasProperty(object_.id, {selector, scope, element});
}

bool AudioProperties::isSettable(std::uint32_t selector, std::uint32_t scope, std::uint32_t element) const {
    bool settable = false;
    check(hardware_->isPropertySettable(object_.id, {selector, scope, element}, settable), selector,
          AudioPropertyError::Operation::settable);
    return settable;
}

CancelObservation AudioProperties::observe(const std::vector<Address>& addresses,
                                           std::shared_ptr<concurrencykit::Executor> queue,
                                           PropertyHandler handler) const {
    // One handler instance is shared by the listeners of all addresses, so state captured in it is
    // common to them and is not duplicated when a listener is copied.
    auto shared = std::make_shared<PropertyHandler>(std::move(handler));
    platform::audio::PropertyListener listener;
    if (queue) {
        listener = [queue, shared](std::uint32_t count, const PropertyAddress* changed) {
            // The addresses are copied into the task because it may run after the listener has
            // returned, when the pointer need no longer be valid. Cancelling removes listeners but
            // does not withdraw tasks already enqueued.
            queue->enqueue([shared, list = std::vector<PropertyAddress>(changed, changed + count)] {
                (*shared)(static_cast<std::uint32_t>(list.size()), list.data());
            });
        };
    } else {
        listener = [shared](std::uint32_t count, const PropertyAddress* changed) { (*shared)(count, changed); };
    }
    std::vector<std::pair<Address, platform::audio::ListenerID>> registered;
    // Captures the hardware pointer and the id by value, not this, so the cancel function works
    // after the AudioProperties object is gone and keeps the hardware alive until it is destroyed
    // itself.
    auto removeAll = [hardware = hardware_, id = object_.id](const auto& entries) {
        for (const auto& [address, listenerID] : entries) hardware->removePropertyListener(id, address, listenerID);
    };
    for (const auto& address : addresses) {
        platform::audio::ListenerID listenerID = 0;
        if (auto status = hardware_->addPropertyListener(object_.id, address, listener, listenerID)) {
            // Undoes the registrations made so far before throwing: if the third address fails,
            // the first two listeners are removed and the caller has nothing to cancel.
            removeAll(registered);
            throw AudioPropertyError(address.selector, status, AudioPropertyError::Operation::observe);
        }
        registered.emplace_back(address, listenerID);
    }
    // Removal happens only when this function is called; dropping it uncalled does not unregister
    // the listeners.
    return [removeAll, registered = std::move(registered)] { removeAll(registered); };
}

// Expands to one address per selector, all with the same scope and element, and keeps their order.
CancelObservation AudioProperties::observe(const std::vector<std::uint32_t>& selectors, std::uint32_t scope,
                                           std::uint32_t element, std::shared_ptr<concurrencykit::Executor> queue,
                                           PropertyHandler handler) const {
    std::vector<Address> addresses;
    for (auto selector : selectors) addresses.push_back({selector, scope, element});
    return observe(addresses, std::move(queue), std::move(handler));
}

CancelObservation AudioProperties::observe(std::uint32_t selector, std::shared_ptr<concurrencykit::Executor> queue,
                                           PropertyHandler handler, std::uint32_t scope, std::uint32_t element) const {
    return observe(std::vector<Address>{{selector, scope, element}}, std::move(queue), std::move(handler));
}

// The main element wins when it has a volume, and elements 1 and 2 are then not consulted.
// Otherwise the result is whichever of the two has one, possibly neither.
std::vector<std::uint32_t> AudioProperties::volumeElements(std::uint32_t scope) const {
    if (hasProperty(kPropertyVolumeScalar, scope, 0)) return {0};
    std::vector<std::uint32_t> elements;
    for (std::uint32_t element : {1U, 2U})
        if (hasProperty(kPropertyVolumeScalar, scope, element)) elements.push_back(element);
    return elements;
}

// Averages the elements that could be read: 0.4 and 0.6 give 0.5, and if the second fails the
// result is 0.4. No volume element at all gives nullopt, which is distinct from a failed read.
std::optional<float> AudioProperties::volume(std::uint32_t scope) const {
    const auto elements = volumeElements(scope);
    if (elements.empty()) return std::nullopt;
    double sum = 0;
    int read = 0;
    std::optional<AudioPropertyError> last;
    for (auto element : elements) {
        try {
            sum += value<float>(kPropertyVolumeScalar, scope, element);
            ++read;
        } catch (const AudioPropertyError& error) {
            last = error;
        }
    }
    // last is set here: elements is not empty, and each of them failed with an AudioPropertyError.
    if (read == 0) throw *last;
    return static_cast<float>(sum / read);
}

bool AudioProperties::setVolume(float value, std::uint32_t scope) const {
    const auto elements = volumeElements(scope);
    if (elements.empty()) return false;
    // NaN is handled first because std::clamp would return it unchanged. Other values are limited,
    // so 1.5 is written as 1.0.
    const float clamped = std::isnan(value) ? 0.0F : std::clamp(value, 0.0F, 1.0F);
    bool wrote = false;
    std::optional<AudioPropertyError> last;
    for (auto element : elements) {
        try {
            setValue(kPropertyVolumeScalar, clamped, scope, element);
            // One successful write is enough for true; a failure on the other element is then not
            // reported.
            wrote = true;
        } catch (const AudioPropertyError& error) {
            last = error;
        }
    }
    if (!wrote) throw *last;
    return true;
}

// The first settable element settles the answer, even after an earlier query failed. If none is
// settable, a failed query is thrown instead of returning false, because the answer for that
// element is unknown.
bool AudioProperties::isVolumeSettable(std::uint32_t scope) const {
    std::optional<AudioPropertyError> last;
    for (auto element : volumeElements(scope)) {
        try {
            if (isSettable(kPropertyVolumeScalar, scope, element)) return true;
        } catch (const AudioPropertyError& error) {
            last = error;
        }
    }
    if (last) throw *last;
    return false;
}

// Listens to the elements that have a volume at the time of the call; the set is not recomputed
// later. The null queue means the handler runs on the hardware's notification thread. A failed
// registration throws, whereas nullopt means there is nothing to observe.
std::optional<CancelObservation> AudioProperties::observeVolume(std::uint32_t scope, PropertyHandler handler) const {
    const auto elements = volumeElements(scope);
    if (elements.empty()) return std::nullopt;
    std::vector<Address> addresses;
    for (auto element : elements) addresses.push_back({kPropertyVolumeScalar, scope, element});
    return observe(addresses, nullptr, std::move(handler));
}

}  // namespace lumora::audioutils
