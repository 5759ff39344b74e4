// One 10 ms capture callback at 48 kHz: the gain, two consumers (one converting
// to 16 kHz mono) and the tap stream's write. The goal is well under 50 µs.
#include <benchmark/benchmark.h>

#include <chrono>

#include "Audio/InMemoryAudioUnit.h"
#include "AudioEngineBackendMacOS/CaptureChain.h"
#include "AudioEngineCore/EngineModel.h"
#include "AudioUtils/AudioThread.h"

using namespace lumora::audioenginebackend;
using namespace lumora::platform::audio;

namespace {

// Needs no hardware: the unit is prepared and filled before the chain opens it, and each iteration
// calls the installed callback directly on this thread.
void CaptureCallback(benchmark::State& state) {
    HardwareDevice device;
    device.id = 5;
    device.device = {"mic", "Mic", AudioDevice::Kind::usb, false};
    device.inputChannels = 2;
    device.canBeDefaultInput = true;
    device.sampleRate = 48000;
    // 480 frames at 48000 Hz are the 10 ms of one callback; the captured samples and the count
    // given to `runCallback` have to match it.
    device.bufferFrames = 480;
    device.maximumFrames = 19200;
    InMemoryAudioUnitProvider units;
    auto& unit = units.prepare();
    // Output scope of element 1 is where the application reads captured audio, so the format is
    // defined there.
    unit.define(kUnitPropertyStreamFormat, kUnitScopeOutput, 1, device.format(AudioPort::input)->streamDescription());
    unit.setCapturedSamples({std::vector<float>(480, 0.25F), std::vector<float>(480, -0.25F)});
    auto thread = std::make_shared<lumora::audioutils::AudioThread>("audio.tap");
    Consumers consumers = {
        std::make_shared<lumora::audioenginecore::Consumer>("meter", std::nullopt, [](const auto& view) {
            benchmark::DoNotOptimize(view.frameCount);
        }),
        std::make_shared<lumora::audioenginecore::Consumer>(
            "speech", AudioFormat(CommonFormat::float32, 16000, 1, false),
            [](const auto& view) { benchmark::DoNotOptimize(view.frameCount); }),
    };
    Taps taps = {std::make_shared<lumora::audioenginecore::Tap>("recorder", std::nullopt, [](const auto&, const auto&) {})};
    // At 48 kHz a 100 ms tap block is 4800 frames, so ten callbacks fill one.
    CaptureChain chain(device, consumers, taps, TapBlock(std::chrono::milliseconds(100)), thread, units,
                       lumora::audioenginecore::loggers::engine());
    chain.render().setVolume(0.8F);
    auto* made = units.made().front();
    AudioTimeStamp time;
    time.flags = kTimeStampHostTimeValid;
    for (auto _ : state) {
        // Host time is in nanoseconds: 10'000'000 is exactly the length of 480 frames, so the
        // stamps follow on without a gap.
        time.hostTime += 10'000'000;
        benchmark::DoNotOptimize(made->runCallback(480, nullptr, &time));
    }
}
BENCHMARK(CaptureCallback)->Unit(benchmark::kMicrosecond);

}  // namespace
