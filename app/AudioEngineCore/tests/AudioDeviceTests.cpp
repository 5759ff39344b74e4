/*
 * Pins down how audio devices are stored, classified and compared, and how microphone permission
 * is read and requested. The device tests work on plain values. The permission test swaps the
 * source that the permission functions consult, which is shared state, and so has to put the
 * default back when it ends.
 */
#include "AudioEngineCore/AudioDevice.h"

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Audio/AudioTypes.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Foundation/JSONCoding.h"

using namespace lumora::audioenginecore;
using lumora::platform::audio::fourCC;
using Kind = AudioDevice::Kind;

TEST(AudioDevice, CodedFormIsStrict) {
    const AudioDevice mic{"usb-1", "Desk Mic", Kind::usb, true};
    const nlohmann::json coded = mic;
    // Compares the exact text. The keys come out alphabetically because nlohmann's default object
    // type sorts them, not in the order of the struct's fields.
    EXPECT_EQ(coded.dump(), R"({"id":"usb-1","isDefault":true,"kind":"usb","name":"Desk Mic"})");
    EXPECT_EQ(coded.get<AudioDevice>(), mic);
    EXPECT_EQ(nlohmann::json({{"id", "a"}, {"name", "b"}, {"kind", "headset"}, {"isDefault", false}}).get<AudioDevice>().kind,
              Kind::headset);
    // The stored word and the enumerator differ here, since `virtual` is a reserved word in C++.
    EXPECT_EQ(nlohmann::json({{"id", "a"}, {"name", "b"}, {"kind", "virtual"}, {"isDefault", false}}).get<AudioDevice>().kind,
              Kind::virtualDevice);
    // In turn: an unknown kind, a missing `isDefault`, a number where `id` needs a string, and an
    // array in place of an object.
    const nlohmann::json bad[] = {
        {{"id", "a"}, {"name", "b"}, {"kind", "speaker"}, {"isDefault", false}},
        {{"id", "a"}, {"name", "b"}, {"kind", "usb"}},
        {{"id", 3}, {"name", "b"}, {"kind", "usb"}, {"isDefault", false}},
        nlohmann::json::array(),
    };
    // The exception type matters: code that decodes stored devices catches DecodingError, and one
    // of nlohmann's own exceptions would slip past it.
    for (const auto& json : bad) EXPECT_THROW(json.get<AudioDevice>(), lumora::platform::DecodingError) << json.dump();
}

TEST(AudioDevice, KindFollowsTheTransportType) {
    // Several codes share a kind, and both unlisted transports and a missing one end as `unknown`.
    // Codes are four characters long, hence the trailing space in "usb " and "pci ".
    const std::pair<std::optional<std::uint32_t>, Kind> cases[] = {
        {fourCC("bltn"), Kind::builtIn}, {fourCC("hdmi"), Kind::display}, {fourCC("dprt"), Kind::display},
        {fourCC("blea"), Kind::bluetooth}, {fourCC("blue"), Kind::bluetooth}, {fourCC("usb "), Kind::usb},
        {fourCC("airp"), Kind::airPlay}, {fourCC("grup"), Kind::virtualDevice}, {fourCC("virt"), Kind::virtualDevice},
        {fourCC("thun"), Kind::unknown}, {fourCC("pci "), Kind::unknown}, {std::nullopt, Kind::unknown},
    };
    for (const auto& [transport, kind] : cases) EXPECT_EQ(AudioDevice::kindForTransport(transport), kind);
}

TEST(DeviceState, PreferredPortsAndOrderMatter) {
    const AudioDevice a{"a", "A", Kind::builtIn, false}, b{"b", "B", Kind::usb, false};
    DeviceState state{{a, b}, {a}, std::nullopt, std::nullopt};
    // `b` is not among the outputs, which hold just `a`; a preference is stored without being
    // checked against the list.
    state.preferred(AudioPort::output) = b;
    EXPECT_EQ(state.preferredOutput, b);
    EXPECT_FALSE(state.preferredInput);
    EXPECT_EQ(state.devices(AudioPort::input).size(), 2U);
    DeviceState reordered = state;
    // The same devices in another order make a different state, so a reordering counts as a
    // change.
    reordered.inputs = {b, a};
    EXPECT_NE(state, reordered);
}

TEST(MicrophonePermission, StatusMappingAndRequest) {
    // Restores in a destructor so that it happens on every way out of the test. Later tests would
    // otherwise call lambdas that refer to locals of this one.
    struct Restore {
        ~Restore() { setMicrophonePermissionSource(defaultMicrophonePermissionSource()); }
    } restore;
    EXPECT_EQ(microphonepermission::current(), MicrophonePermission::granted);

    int prompts = 0;
    // There is no separate permission value for `restricted`; it reads as denied.
    CaptureAuthorization status = CaptureAuthorization::restricted;
    setMicrophonePermissionSource({[&] { return status; }, [&](std::function<void(bool)> done) {
                                       ++prompts;
                                       // Answers from another thread, as a system prompt may.
                                       // `done` is copied into the thread, which is detached and
                                       // must not refer to the enclosing call.
                                       std::thread([done] { done(false); }).detach();
                                   }});
    EXPECT_EQ(microphonepermission::current(), MicrophonePermission::denied);
    status = CaptureAuthorization::notDetermined;
    EXPECT_EQ(microphonepermission::current(), MicrophonePermission::undetermined);

    using lumora::concurrencykit::runBlocking;
    // The status passed in decides, not the source, which reports `notDetermined` at this point. A
    // settled status is answered without a prompt, so the count stays at 0.
    EXPECT_FALSE(runBlocking(microphonepermission::request(MicrophonePermission::denied)));
    EXPECT_TRUE(runBlocking(microphonepermission::request(MicrophonePermission::granted)));
    EXPECT_EQ(prompts, 0);
    // An undetermined status prompts once and returns the answer given, here a refusal.
    EXPECT_FALSE(runBlocking(microphonepermission::request(MicrophonePermission::undetermined)));
    EXPECT_EQ(prompts, 1);
}
