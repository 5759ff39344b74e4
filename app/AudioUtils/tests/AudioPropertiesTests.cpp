/*
 * Exercises AudioProperties against an in-memory hardware double. Each test defines properties on
 * one device object, injects status codes for chosen operations, and then checks the returned
 * values, the stored values or the thrown AudioPropertyError. Volume gets the most attention
 * because it may be spread over several elements, of which some can fail while the call as a whole
 * succeeds. Every test builds its own hardware, so injected failures do not leak from one to the
 * next.
 */
#include "AudioUtils/AudioProperties.h"

#include <cstring>

#include <gtest/gtest.h>

#include "Audio/InMemoryAudioHardware.h"
#include "ConcurrencyKit/Executor.h"

using namespace lumora::audioutils;
using namespace lumora::platform::audio;
using Op = InMemoryAudioHardware::Operation;

namespace {

constexpr AudioObjectID kDevice = 42;

// Member order matters: device is initialised from hardware, so hardware has to be declared first.
struct Fixture {
    std::shared_ptr<InMemoryAudioHardware> hardware = std::make_shared<InMemoryAudioHardware>();
    AudioProperties device{hardware, AudioObject{kDevice}};
    PropertyAddress volume(std::uint32_t element, std::uint32_t scope = kScopeOutput) {
        return {kPropertyVolumeScalar, scope, element};
    }
};

}  // namespace

TEST(AudioPropertyError, DescriptionNamesOperationSelectorAndStatus) {
    EXPECT_EQ(AudioPropertyError(fourCC("volm"), -50, AudioPropertyError::Operation::read).description(),
              "read 'volm' failed: -50");
    // A selector of 8 is printed as a plain number, unlike the quoted four-character codes around
    // it.
    EXPECT_EQ(AudioPropertyError(8, 1, AudioPropertyError::Operation::write).description(), "write 8 failed: 1");
    EXPECT_EQ(AudioPropertyError(fourCC("slay"), 7, AudioPropertyError::Operation::observe).description(),
              "observe 'slay' failed: 7");
}

TEST(AudioProperties, ValuesArraysAndFailuresCarryTheSelector) {
    Fixture f;
    f.hardware->define<double>(kDevice, {fourCC("nsrt")}, 48000.0);
    EXPECT_EQ(f.device.value<double>(fourCC("nsrt")), 48000.0);
    const std::uint32_t ids[] = {3, 4, 5};
    // The array is defined as raw bytes: three 32-bit ids make the 12 bytes that array() must
    // split up again.
    f.hardware->defineBytes(kDevice, {fourCC("dev#")}, std::vector<std::byte>(reinterpret_cast<const std::byte*>(ids),
                                                                              reinterpret_cast<const std::byte*>(ids) + 12));
    EXPECT_EQ(f.device.array<std::uint32_t>(fourCC("dev#")), (std::vector<std::uint32_t>{3, 4, 5}));
    // The failure is injected into the size query, and the error must name that step rather than
    // the read.
    f.hardware->inject(kDevice, {fourCC("dev#")}, Op::size, 9);
    EXPECT_EQ(
        [&] {
            try {
                f.device.array<std::uint32_t>(fourCC("dev#"));
            } catch (const AudioPropertyError& e) {
                return e;
            }
            // Returned when nothing is thrown; it differs from the expected error, so a missing
            // exception fails the comparison.
            return AudioPropertyError(0, 0, AudioPropertyError::Operation::read);
        }(),
        AudioPropertyError(fourCC("dev#"), 9, AudioPropertyError::Operation::size));
    f.hardware->defineObject(kDevice, {fourCC("uid ")}, std::string("usb-mic"));
    EXPECT_EQ(f.device.string(fourCC("uid ")), "usb-mic");
    // Asking for a list where a single string is stored gives an empty list, not an exception.
    EXPECT_TRUE(f.device.strings(fourCC("uid ")).empty());
    EXPECT_THROW(f.device.value<float>(fourCC("none")), AudioPropertyError);
}

TEST(AudioProperties, ChannelCountAddsTheStreamConfigurationsBuffers) {
    Fixture f;
    // Two buffers with 2 and 1 channels must add up to 3; the output scope below has an empty
    // configuration and must count as 0.
    f.hardware->defineStreamConfiguration(kDevice, kScopeInput, {2, 1});
    f.hardware->defineBytes(kDevice, {kPropertyStreamConfiguration, kScopeOutput}, {});
    EXPECT_EQ(f.device.channelCount(kScopeInput), 3U);
    EXPECT_EQ(f.device.channelCount(kScopeOutput), 0U);
}

TEST(AudioProperties, VolumeOverElementsWithPartialFailures) {
    // The three vectors run in parallel: entry i of each describes the same element.
    struct Case {
        const char* name;
        std::vector<std::uint32_t> elements;
        std::vector<float> values;
        std::vector<OSStatus> readStatus;
        std::optional<float> expected;
        bool throws;
    };
    // Elements that can be read are averaged, so 0.2 and 0.6 give 0.4, and a failing one is left
    // out instead of counting as zero. An exception is due when elements exist and all of them
    // fail; having no element is an empty result, not an error.
    const Case cases[] = {
        {"main element", {0}, {0.25F}, {0}, 0.25F, false},
        {"left fails, right 0.5", {1, 2}, {0.9F, 0.5F}, {-50, 0}, 0.5F, false},
        {"both read", {1, 2}, {0.2F, 0.6F}, {0, 0}, 0.4F, false},
        {"all fail", {1, 2}, {0.2F, 0.6F}, {-50, -51}, std::nullopt, true},
        {"no element", {}, {}, {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        for (std::size_t i = 0; i < c.elements.size(); ++i) {
            f.hardware->define(kDevice, f.volume(c.elements[i]), c.values[i]);
            // A status of 0 stands for success, so rows without failures can go through the same
            // injection.
            f.hardware->inject(kDevice, f.volume(c.elements[i]), Op::read, c.readStatus[i]);
        }
        if (c.throws) {
            try {
                f.device.volume(kScopeOutput);
                ADD_FAILURE();
            } catch (const AudioPropertyError& e) {
                // Of the two failures, -50 and -51, the one from the last element is reported.
                EXPECT_EQ(e.status(), -51);
                EXPECT_EQ(e.operation(), AudioPropertyError::Operation::read);
            }
        } else {
            auto volume = f.device.volume(kScopeOutput);
            // Asserted rather than expected, because the next line dereferences both optionals.
            ASSERT_EQ(volume.has_value(), c.expected.has_value());
            if (volume) EXPECT_FLOAT_EQ(*volume, *c.expected);
        }
    }
}

TEST(AudioProperties, SetVolumeClampsAndToleratesPartialFailure) {
    Fixture f;
    // Nothing is defined yet: a device without volume answers with false or an empty result and
    // does not throw.
    EXPECT_FALSE(f.device.setVolume(0.5F, kScopeOutput));
    EXPECT_FALSE(f.device.observeVolume(kScopeOutput, [](auto, auto) {}));
    EXPECT_FALSE(f.device.isVolumeSettable(kScopeOutput));

    f.hardware->define(kDevice, f.volume(1), 0.1F);
    f.hardware->define(kDevice, f.volume(2), 0.1F);
    // Values outside 0 to 1 are clamped before being stored: 1.7 becomes 1 and -0.2 becomes 0,
    // while 0.3 passes unchanged.
    for (auto [given, stored] : {std::pair{1.7F, 1.0F}, {-0.2F, 0.0F}, {0.3F, 0.3F}}) {
        EXPECT_TRUE(f.device.setVolume(given, kScopeOutput));
        EXPECT_EQ(f.hardware->stored<float>(kDevice, f.volume(2)), stored);
    }
    // Element 1 now refuses writes, yet the call still succeeds because element 2 accepts the
    // value.
    f.hardware->inject(kDevice, f.volume(1), Op::write, -1);
    EXPECT_TRUE(f.device.setVolume(0.8F, kScopeOutput));
    EXPECT_EQ(f.hardware->stored<float>(kDevice, f.volume(2)), 0.8F);
    // The failure on element 1 still stands, so now no element can be written and the call has to
    // throw.
    f.hardware->inject(kDevice, f.volume(2), Op::write, -2);
    EXPECT_THROW(f.device.setVolume(0.8F, kScopeOutput), AudioPropertyError);

    // One failed query is tolerated as long as another element reports that it is settable.
    f.hardware->inject(kDevice, f.volume(1), Op::settable, -3);
    EXPECT_TRUE(f.device.isVolumeSettable(kScopeOutput));
    // Element 2 is now defined as not settable. With no positive answer left, the failure on
    // element 1 surfaces as an exception instead of a plain false.
    f.hardware->define(kDevice, f.volume(2), 0.1F, false);
    EXPECT_THROW(f.device.isVolumeSettable(kScopeOutput), AudioPropertyError);
}

TEST(AudioProperties, ObserveRegistersAllOrNone) {
    Fixture f;
    const std::vector<PropertyAddress> addresses = {{fourCC("aaaa")}, {fourCC("bbbb")}, {fourCC("cccc")}};
    // The failure sits on the middle address, so a listener registered for the first one would
    // have to be taken back.
    f.hardware->inject(kDevice, addresses[1], Op::observe, -7);
    try {
        f.device.observe(addresses, nullptr, [](auto, auto) {});
        ADD_FAILURE();
    } catch (const AudioPropertyError& e) {
        EXPECT_EQ(e, AudioPropertyError(fourCC("bbbb"), -7, AudioPropertyError::Operation::observe));
    }
    // A count of zero shows that no listener from the failed attempt was left behind.
    EXPECT_EQ(f.hardware->listenerCount(), 0U);

    // Status 0 lifts the injected failure, so the same three addresses can now be registered.
    f.hardware->inject(kDevice, addresses[1], Op::observe, 0);
    // This executor runs its work when told to, which lets the test look at the state between
    // notification and delivery.
    auto queue = std::make_shared<lumora::concurrencykit::ManualExecutor>();
    std::vector<FourCharCode> seen;
    auto cancel = f.device.observe(addresses, queue, [&](std::uint32_t count, const PropertyAddress* changed) {
        for (std::uint32_t i = 0; i < count; ++i) seen.push_back(changed[i].selector);
    });
    EXPECT_EQ(f.hardware->listenerCount(), 3U);
    f.hardware->notify(kDevice, addresses[2]);
    EXPECT_TRUE(seen.empty());  // delivered on the queue
    queue->runUntilIdle();
    // Only the address that changed is delivered, not all three that are observed.
    EXPECT_EQ(seen, std::vector<FourCharCode>{fourCC("cccc")});
    // One cancel call must remove all three listeners.
    cancel();
    EXPECT_EQ(f.hardware->listenerCount(), 0U);
}
